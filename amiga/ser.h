#pragma once
// The save-state serialiser: one sequence of calls both writes a state (appending each object's
// bytes) and reads it back (filling each object from the buffer). The layout is the call order:
// no tags, no padding, host byte order, element counts before containers.
//
// `io` takes any stored value and picks its encoding by type, so a record is one list of its
// fields for both directions:
//
//   void ser_fields(Ser& s, Hle::KeyEv& e) { s.io(e.code, e.down, e.qualifiers); }
//
// (found by argument-dependent lookup; `ser_least_bytes(const T*)` beside it gives the fewest
// bytes one stored record takes, so a damaged count is refused before anything is sized by it).
//
// A container or string that a run holds to a bound goes through `bounded`: a count past it is
// refused where it is read or written, before anything is made of it, and `why` says so:
//
//   s.io(bounded(h.timer_reqs, Hle::kMaxTimerReqs, "timer requests"));
//   s.io(bounded(f.name, Hle::kMaxNameLength, "bytes in an open file's name"));
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace amiga {

class Ser;

// The most elements a run holds in one stored container, and what they are called in the
// refusal of a count past it; the default bounds nothing beyond what a state may count at all.
struct Limit {
    uint32_t most = UINT32_MAX;
    std::string what;
};

// A stored container or string held to `all`; for a map of containers or strings, each of its
// values held to `each`.
template <class C>
struct Bounded {
    C& c;
    Limit all;
    Limit each;
};

template <class C>
Bounded<C> bounded(C& c, size_t most, std::string what, Limit each = {}) {
    return {c, {uint32_t(most), std::move(what)}, std::move(each)};
}

namespace ser_detail {
template <class T>
struct Seq : std::false_type {};
template <class T, class A>
struct Seq<std::vector<T, A>> : std::true_type {};
template <class T, class A>
struct Seq<std::deque<T, A>> : std::true_type {};
template <class T>
struct SetOf : std::false_type {};
template <class T, class C, class A>
struct SetOf<std::set<T, C, A>> : std::true_type {};
template <class T>
struct MapOf : std::false_type {};
template <class K, class V, class C, class A>
struct MapOf<std::map<K, V, C, A>> : std::true_type {};
template <class T>
concept Record = requires(Ser& s, T& v) {
    ser_fields(s, v);
};
template <class T>
concept Sized = requires(const T* p) {
    ser_least_bytes(p);
};
}  // namespace ser_detail

class Ser {
public:
    // Largest element count a state may hold; larger ones mark the data as damaged.
    static constexpr uint32_t kMaxCount = 0x10000000;

    explicit Ser(bool reading) : loading(reading) {}

    // True when reading a state, false when writing one.
    const bool loading;
    // Cleared by a read past the end of the buffer or an impossible count; never set again.
    bool ok = true;
    // Why `ok` was first cleared, when by a count past what a run may hold of its container, as a
    // save's or a load's status says it ("the state holds N timer requests, more than ..."); empty
    // for any other cause.
    std::string why;
    std::vector<uint8_t> buffer;
    // Read position (reading only).
    uint32_t pos = 0;

    // Bytes left to read.
    size_t left() const { return pos < buffer.size() ? buffer.size() - pos : 0; }

    // n bytes of an object. A short read zero-fills the object, clears `ok` and leaves `pos`.
    void bytes(void* p, uint32_t n);
    // An element count. Reading: `elem_bytes` is the least number of file bytes one element
    // takes, so a count that the bytes left cannot hold is refused before anything is sized by
    // it; a refused or short count clears `ok` and gives 0. A count past the bound of a bounded
    // container is refused the same way, reading or writing, and `why` names it.
    uint32_t count(uint32_t n, uint32_t elem_bytes = 0);
    void str(std::string& s);

    // A plain object as it lies in memory.
    template <class T>
    void pod(T& v) {
        static_assert(std::is_trivially_copyable_v<T> && !std::is_same_v<T, bool>,
                      "plain objects only; flags go through flag()");
        bytes(&v, uint32_t(sizeof v));
    }
    // A flag as one byte, 0 or 1; any other stored value marks the data as damaged (and reads
    // as false), since a bool may hold no other value.
    void flag(bool& b);

    // Stored as its bytes alone.
    template <class E>
    static constexpr bool plain() {
        return std::is_trivially_copyable_v<E> && !std::is_same_v<E, bool> && !ser_detail::Record<E> &&
               !std::is_array_v<E>;
    }
    // A vector or deque: plain elements of a vector in one run of bytes, others one by one.
    template <class C>
    void seq(C& c) {
        using E = typename C::value_type;
        if constexpr (plain<E>() && std::is_same_v<C, std::vector<E>>) {
            vec(c);
        } else {
            const uint32_t n = count(uint32_t(c.size()), least_bytes<E>());
            if (loading) {
                c.clear();
                for (uint32_t i = 0; i < n; ++i) {
                    E e{};
                    io(e);
                    c.push_back(std::move(e));
                }
            } else {
                for (auto& e : c) {
                    E copy = e;
                    io(copy);
                }
            }
        }
    }

    template <class T>
    void vec(std::vector<T>& v) {
        static_assert(std::is_trivially_copyable_v<T> && !std::is_same_v<T, bool>);
        const uint32_t n = count(uint32_t(v.size()), uint32_t(sizeof(T)));
        if (loading) {
            v.assign(n, T{});
            if (n) bytes(v.data(), uint32_t(n * sizeof(T)));
        } else if (n) {
            bytes(v.data(), uint32_t(n * sizeof(T)));
        }
    }

    template <class T>
    void dq(std::deque<T>& d) {
        static_assert(std::is_trivially_copyable_v<T> && !std::is_same_v<T, bool>);
        const uint32_t n = count(uint32_t(d.size()), uint32_t(sizeof(T)));
        if (loading) {
            d.clear();
            for (uint32_t i = 0; i < n; ++i) {
                T e{};
                pod(e);
                d.push_back(e);
            }
        } else {
            for (T& e : d) pod(e);
        }
    }

    // The format version being written or read; record functions consult it for the fields
    // later versions added.
    uint32_t version = 1;

    // Fewest bytes one stored T takes.
    template <class T>
    static constexpr uint32_t least_bytes() {
        using namespace ser_detail;
        if constexpr (Sized<T>) return ser_least_bytes(static_cast<const T*>(nullptr));
        else if constexpr (std::is_same_v<T, bool>) return 1;
        else if constexpr (std::is_same_v<T, std::string> || Seq<T>::value || SetOf<T>::value || MapOf<T>::value)
            return 4;
        else if constexpr (Record<T>) return 1;
        else return uint32_t(sizeof(T));
    }

    // One stored value of any kind: a flag, a string, a vector, deque, set or map of stored
    // values (a count, then the elements; emptied and rebuilt on reading), an array of them, a
    // record with ser_fields, or a plain object as its bytes.
    template <class T>
    void io(T& v) {
        using namespace ser_detail;
        if constexpr (std::is_same_v<T, bool>) {
            flag(v);
        } else if constexpr (std::is_same_v<T, std::string>) {
            str(v);
        } else if constexpr (Record<T>) {
            ser_fields(*this, v);
        } else if constexpr (std::is_array_v<T>) {
            using E = std::remove_extent_t<T>;
            if constexpr (plain<E>()) bytes(v, uint32_t(sizeof v));
            else
                for (auto& e : v) io(e);
        } else if constexpr (Seq<T>::value) {
            seq(v);
        } else if constexpr (SetOf<T>::value) {
            using E = typename T::value_type;
            const uint32_t n = count(uint32_t(v.size()), least_bytes<E>());
            if (loading) {
                v.clear();
                for (uint32_t i = 0; i < n; ++i) {
                    E e{};
                    io(e);
                    v.insert(std::move(e));
                }
            } else {
                for (E e : v) io(e);
            }
        } else if constexpr (MapOf<T>::value) {
            using K = typename T::key_type;
            using V = typename T::mapped_type;
            const uint32_t n = count(uint32_t(v.size()), least_bytes<K>() + least_bytes<V>());
            const Limit each = std::exchange(each_, Limit{});
            if (loading) {
                v.clear();
                for (uint32_t i = 0; i < n; ++i) {
                    K k{};
                    V e{};
                    io(k);
                    value(e, each);
                    v[k] = std::move(e);
                }
            } else {
                for (auto& [key, e] : v) {
                    K k = key;
                    io(k);
                    value(e, each);
                }
            }
        } else {
            pod(v);
        }
    }
    // A container or string held to a bound: its own count (and for a map, each value's) is
    // judged by it.
    template <class C>
    void io(Bounded<C> b) {
        using namespace ser_detail;
        static_assert(Seq<C>::value || SetOf<C>::value || MapOf<C>::value || std::is_same_v<C, std::string>,
                      "only a container or a string has a count to bound");
        next_ = std::move(b.all);
        each_ = std::move(b.each);
        io(b.c);
        // Bounds of a container that no count used up hold for nothing after it.
        next_ = each_ = Limit{};
    }
    // Several values, in order.
    template <class T, class U, class... R>
    void io(T&& a, U&& b, R&&... rest) {
        io(std::forward<T>(a));
        io(std::forward<U>(b), std::forward<R>(rest)...);
    }

    template <class K, class V>
    void map_pod(std::map<K, V>& m) {
        static_assert(std::is_trivially_copyable_v<K> && std::is_trivially_copyable_v<V>);
        const uint32_t n = count(uint32_t(m.size()), uint32_t(sizeof(K) + sizeof(V)));
        if (loading) {
            m.clear();
            for (uint32_t i = 0; i < n; ++i) {
                K k{};
                V v{};
                pod(k);
                pod(v);
                m[k] = v;
            }
        } else {
            for (auto& [k, v] : m) {
                K key = k;
                pod(key);
                pod(v);
            }
        }
    }

private:
    // A map's value, its count (where it has one) judged by `each`, which holds for it alone.
    template <class V>
    void value(V& e, const Limit& each) {
        next_ = each;
        io(e);
        next_ = Limit{};
    }
    // The bound of the next count read or written (a bounded container's own), and of each value
    // of the bounded map being read or written; each holds for one count alone.
    Limit next_, each_;
    // Clears `ok` for a count of n past `limit`, saying why unless something was refused before.
    void refuse_count(uint32_t n, const Limit& limit);
};

}  // namespace amiga
