#pragma once
// The save-state serialiser: one sequence of calls both writes a state (appending each object's
// bytes) and reads it back (filling each object from the buffer). The layout is the call order:
// no tags, no padding, host byte order, element counts before containers.
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

namespace amiga {

class Ser {
public:
    // Largest element count a state may hold; larger ones mark the data as damaged.
    static constexpr uint32_t kMaxCount = 0x10000000;

    explicit Ser(bool reading) : loading(reading) {}

    // True when reading a state, false when writing one.
    const bool loading;
    // Cleared by a read past the end of the buffer or an impossible count; never set again.
    bool ok = true;
    std::vector<uint8_t> buffer;
    // Read position (reading only).
    uint32_t pos = 0;

    // Bytes left to read.
    size_t left() const { return pos < buffer.size() ? buffer.size() - pos : 0; }

    // n bytes of an object. A short read zero-fills the object, clears `ok` and leaves `pos`.
    void bytes(void* p, uint32_t n);
    // An element count. Reading: `elem_bytes` is the least number of file bytes one element
    // takes, so a count that the bytes left cannot hold is refused before anything is sized by
    // it; a refused or short count clears `ok` and gives 0.
    uint32_t count(uint32_t n, uint32_t elem_bytes = 0);
    void str(std::string& s);

    // A plain object as it lies in memory.
    template <class T> void pod(T& v) {
        static_assert(std::is_trivially_copyable_v<T> && !std::is_same_v<T, bool>,
                      "plain objects only; flags go through flag()");
        bytes(&v, uint32_t(sizeof v));
    }
    // A flag as one byte, 0 or 1; any other stored value marks the data as damaged (and reads
    // as false), since a bool may hold no other value.
    void flag(bool& b);

    template <class T> void vec(std::vector<T>& v) {
        static_assert(std::is_trivially_copyable_v<T> && !std::is_same_v<T, bool>);
        const uint32_t n = count(uint32_t(v.size()), uint32_t(sizeof(T)));
        if (loading) {
            v.assign(n, T{});
            if (n) bytes(v.data(), uint32_t(n * sizeof(T)));
        } else if (n) {
            bytes(v.data(), uint32_t(n * sizeof(T)));
        }
    }

    template <class T> void dq(std::deque<T>& d) {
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

    template <class K, class V> void map_pod(std::map<K, V>& m) {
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
};

}  // namespace amiga
