// The save-state serialiser: one call sequence writes and reads; damaged data reads as zeros and
// empty containers and clears `ok`, and no count the bytes cannot hold is believed.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "amiga/ser.h"

namespace {

using amiga::bounded;
using amiga::Ser;

// One member for each kind of item the serialiser handles directly: plain values, a flag, a
// string, a vector, a deque and a map. The round-trip test uses it to show that a single member
// list serves both directions.
struct Items {
    uint32_t a = 0;
    int64_t b = 0;
    uint8_t c = 0;
    bool f = false;
    std::string s;
    std::vector<uint32_t> v;
    std::deque<uint32_t> q;
    std::map<uint32_t, uint32_t> m;

    // The order of these calls is the byte layout. Nothing in the buffer names a member, so moving
    // a line here shifts every later offset that the round-trip test checks.
    void ser(Ser& z) {
        z.pod(a);
        z.pod(b);
        z.pod(c);
        z.flag(f);
        z.str(s);
        z.vec(v);
        z.dq(q);
        z.map_pod(m);
    }
};

Items sample() {
    Items x;
    x.a = 0xDEADBEEF;
    x.b = -5;
    x.c = 0x7F;
    x.f = true;
    x.s = "dh0:save";
    x.v = {1, 2, 3};
    x.q = {9, 8};
    x.m = {{30, 300}, {10, 100}};
    return x;
}

// Takes its argument by value because `ser` also serves reading and so needs a modifiable object,
// even when it only writes.
std::vector<uint8_t> written(Items x) {
    Ser w(false);
    x.ser(w);
    return w.buffer;
}

// Copies the bytes out because the offsets asked for, such as 14 and 26, are not aligned for a
// 32-bit load. The result is in host order, as the serialiser wrote it.
uint32_t u32(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

TEST(Ser, WritesHostOrderWithCountsAndReadsBackTheSameSequence) {
    const std::vector<uint8_t> bytes = written(sample());
    // 4 + 8 + 1 + 1, string 4 + 8, vector 4 + 12, deque 4 + 8, map 4 + 16.
    ASSERT_EQ(bytes.size(), 74u);
    EXPECT_EQ(u32(bytes, 0), 0xDEADBEEFu);
    // The low byte of 0xDEADBEEF comes first, so this line holds on a little-endian host only.
    EXPECT_EQ(bytes[0], 0xEF);
    // The offsets follow from the sizes above: the flag is at 4 + 8 + 1 = 13, the string's count
    // at 14 and its text at 18, the vector's count at 18 + 8 = 26, and the map's count at 26 + 4 +
    // 12 + 4 + 8 = 54.
    EXPECT_EQ(bytes[13], 1);
    EXPECT_EQ(u32(bytes, 14), 8u);
    EXPECT_EQ(std::string(bytes.begin() + 18, bytes.begin() + 26), "dh0:save");
    EXPECT_EQ(u32(bytes, 26), 3u);
    // The map in ascending key order.
    EXPECT_EQ(u32(bytes, 54), 2u);
    EXPECT_EQ(u32(bytes, 58), 10u);
    EXPECT_EQ(u32(bytes, 62), 100u);
    EXPECT_EQ(u32(bytes, 66), 30u);

    Ser r(true);
    r.buffer = bytes;
    // Bytes after the last item mean nothing.
    r.buffer.insert(r.buffer.end(), {1, 2, 3});
    Items y;
    // The target starts with contents of its own, a longer vector and a key that the sample lacks,
    // so a read that added to a container instead of replacing it would fail the comparisons
    // below.
    y.v = {7, 7, 7, 7, 7};
    y.m = {{1, 1}};
    y.ser(r);
    EXPECT_TRUE(r.ok);
    const Items x = sample();
    EXPECT_EQ(y.a, x.a);
    EXPECT_EQ(y.b, x.b);
    EXPECT_EQ(y.c, x.c);
    EXPECT_EQ(y.f, x.f);
    EXPECT_EQ(y.s, x.s);
    EXPECT_EQ(y.v, x.v);
    EXPECT_EQ(y.q, x.q);
    EXPECT_EQ(y.m, x.m);
}

TEST(Ser, AnEmptyStringIsACountOfZero) {
    Ser w(false);
    std::string s;
    w.str(s);
    EXPECT_EQ(w.buffer, (std::vector<uint8_t>{0, 0, 0, 0}));
}

TEST(Ser, AShortReadZeroesTheObjectAndKeepsThePosition) {
    Ser r(true);
    // Three bytes cannot fill a four-byte value, so the read takes none of them. The one-byte read
    // that follows still gets 0xAA from position 0, but `ok` stays false: a later success does not
    // clear an earlier failure.
    r.buffer = {0xAA, 0xBB, 0xCC};
    uint32_t v = 0x12345678;
    r.pod(v);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(v, 0u);
    EXPECT_EQ(r.pos, 0u);
    uint8_t b = 0;
    r.pod(b);
    EXPECT_EQ(b, 0xAA);
    EXPECT_EQ(r.pos, 1u);
    EXPECT_FALSE(r.ok);
}

// A buffer that opens with the count `n` in host order, followed by `tail` zero bytes, whether or
// not they are enough for that count.
std::vector<uint8_t> count_then(uint32_t n, size_t tail) {
    std::vector<uint8_t> b(4 + tail, 0);
    std::memcpy(b.data(), &n, 4);
    return b;
}

TEST(Ser, CountsBeyondTheLimitOrTheBytesLeftAreRefused) {
    // `elem` is the least size of one element in bytes, and `tail` is what follows the count. Four
    // elements of 4 bytes need 16, so a tail of 12 refuses them while three fit exactly. With
    // `elem` 0 only the fixed limit of 0x10000000 applies.
    struct Case {
        const char* name;
        uint32_t n;
        uint32_t elem;
        size_t tail;
        bool ok;
        uint32_t got;
    } cases[] = {
        {"at the limit", 0x10000000, 0, 0, true, 0x10000000},
        {"above the limit", 0x10000001, 0, 0, false, 0},
        {"fits the bytes left", 3, 4, 12, true, 3},
        {"one element too many", 4, 4, 12, false, 0},
        {"zero", 0, 4, 0, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Ser r(true);
        r.buffer = count_then(c.n, c.tail);
        EXPECT_EQ(r.count(0, c.elem), c.got);
        EXPECT_EQ(r.ok, c.ok);
    }
    Ser r(true);
    // Two bytes are too few for the count itself. The result is 0 and not the 5 passed in, so a
    // failed read never hands the caller's argument back as a count.
    r.buffer = {1, 0};
    EXPECT_EQ(r.count(5), 0u);
    EXPECT_FALSE(r.ok);
}

TEST(Ser, ContainersWhoseCountsTheBytesCannotHoldReadEmpty) {
    for (int which = 0; which < 4; ++which) {
        SCOPED_TRACE(which);
        Ser r(true);
        // Eight bytes follow; the count promises far more.
        r.buffer = count_then(0x01000000, 8);
        // Each container starts with something in it, so finding it empty afterwards proves that
        // the refused read cleared it.
        std::vector<uint32_t> v = {5};
        std::string s = "x";
        std::map<uint32_t, uint32_t> m = {{1, 2}};
        std::deque<uint32_t> q = {3};
        if (which == 0) r.vec(v);
        if (which == 1) r.str(s);
        if (which == 2) r.map_pod(m);
        if (which == 3) r.dq(q);
        EXPECT_FALSE(r.ok);
        // Each line reads as "if this was the container read, it is empty"; the other three were
        // not touched and still hold their first contents.
        EXPECT_TRUE(which != 0 || v.empty());
        EXPECT_TRUE(which != 1 || s.empty());
        EXPECT_TRUE(which != 2 || m.empty());
        EXPECT_TRUE(which != 3 || q.empty());
        // The refused count is consumed; what follows still reads.
        uint32_t next = 1;
        // `next` starts at 1 so that the zero must come from the read. Position 8 is 4 bytes of
        // refused count plus these 4, which tells a real read of the zero tail from a short one,
        // which would also give zero but not advance.
        r.pod(next);
        EXPECT_EQ(next, 0u);
        EXPECT_EQ(r.pos, 8u);
    }
}

TEST(Ser, AFlagByteOtherThanZeroOrOneIsDamage) {
    for (uint8_t stored : {0, 1, 2, 0xFF}) {
        SCOPED_TRACE(int(stored));
        Ser r(true);
        r.buffer = {stored};
        // For the two valid bytes the flag starts as the opposite of what is stored, so the read
        // has to change it. For 2 and 0xFF it must end false.
        bool f = stored == 0;
        r.flag(f);
        EXPECT_EQ(r.ok, stored <= 1);
        EXPECT_EQ(f, stored == 1);
    }
}

TEST(Ser, ADuplicateMapKeyKeepsTheLaterValue) {
    Ser r(true);
    // A count of 2, then the pairs 7 to 1 and 7 to 2. A repeated key is not damage: `ok` stays
    // true and the map ends with one entry.
    const uint32_t words[] = {2, 7, 1, 7, 2};
    r.buffer.resize(sizeof words);
    std::memcpy(r.buffer.data(), words, sizeof words);
    std::map<uint32_t, uint32_t> m;
    r.map_pod(m);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(m, (std::map<uint32_t, uint32_t>{{7, 2}}));
}

// A container as the serialiser writes it with no bound of its own.
template <class C>
std::vector<uint8_t> unbounded(C c) {
    Ser w(false);
    w.io(c);
    return w.buffer;
}

// A vector, a deque and a set of four elements are each held to a bound of 4 and of 3.
template <class C>
void held_to_its_bound() {
    // The values are distinct and ascending, so a set holds the same four elements in the same
    // order as a vector or deque.
    const C four{1, 2, 3, 4};
    {
        SCOPED_TRACE("written at the bound");
        Ser w(false);
        C c = four;
        w.io(bounded(c, 4, "things"));
        EXPECT_TRUE(w.ok);
        // A bound adds no bytes of its own, so bounded and unbounded forms can read each other's
        // output.
        EXPECT_EQ(w.buffer, unbounded(four));
    }
    {
        SCOPED_TRACE("written past it");
        Ser w(false);
        C c = four;
        w.io(bounded(c, 3, "things"));
        EXPECT_FALSE(w.ok);
        EXPECT_EQ(w.why, "the running machine holds 4 things, more than the 3 a run may have");
    }
    {
        SCOPED_TRACE("read at the bound; the next count has none");
        Ser r(true);
        r.buffer = unbounded(four);
        const C six{1, 2, 3, 4, 5, 6};
        const std::vector<uint8_t> next = unbounded(six);
        r.buffer.insert(r.buffer.end(), next.begin(), next.end());
        // `after` holds six elements, more than the bound of 4 on `c`, so it reads whole only if
        // that bound ends with its own container.
        C c{9}, after;
        r.io(bounded(c, 4, "things"), after);
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(c, four);
        EXPECT_EQ(after, six);
    }
    {
        SCOPED_TRACE("read past it: refused at its count");
        Ser r(true);
        r.buffer = unbounded(four);
        C c{9};
        r.io(bounded(c, 3, "things"));
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.why, "the state holds 4 things, more than the 3 a run may have");
        EXPECT_TRUE(c.empty());
        EXPECT_EQ(r.pos, 4u) << "nothing of it read";
    }
}

TEST(Ser, ABoundedContainerIsHeldToItsBoundWhereItsCountIsReadOrWritten) {
    held_to_its_bound<std::vector<uint32_t>>();
    held_to_its_bound<std::deque<uint32_t>>();
    held_to_its_bound<std::set<uint32_t>>();
    // A map's values held to a bound of their own.
    using Lists = std::map<uint32_t, std::vector<uint32_t>>;
    const Lists lists = {{7, {1, 2, 3}}, {8, {1, 2, 3, 4}}};
    // `most` bounds the number of lists in the map and `each` the length of every list. With
    // `each` 3 the list under key 8, four long, is the one refused; with `most` 1 the map is
    // refused at its own count of 2.
    struct Case {
        const char* name;
        uint32_t most, each;
        std::string why;
    } cases[] = {
        {"at both bounds", 2, 4, ""},
        {"a value past its bound", 2, 3, "holds 4 moves of one list, more than the 3 a run may have"},
        {"the map past its bound", 1, 4, "holds 2 lists, more than the 1 a run may have"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ser w(false);
        Lists out = lists;
        w.io(bounded(out, c.most, "lists", {c.each, "moves of one list"}));
        EXPECT_EQ(w.ok, c.why.empty());
        EXPECT_EQ(w.why, c.why.empty() ? "" : "the running machine " + c.why);
        Ser r(true);
        // The bytes come from an unbounded writer because a bounded one refuses the same lists,
        // and the reader has to meet the excess itself.
        r.buffer = unbounded(lists);
        Lists in;
        r.io(bounded(in, c.most, "lists", {c.each, "moves of one list"}));
        EXPECT_EQ(r.ok, c.why.empty());
        EXPECT_EQ(r.why, c.why.empty() ? "" : "the state " + c.why);
        if (c.why.empty()) {
            EXPECT_EQ(in, lists);
        }
    }
}

TEST(Ser, OnlyTheFirstRefusalSaysWhy) {
    const std::vector<uint32_t> four{1, 2, 3, 4};
    const std::vector<uint8_t> bytes = unbounded(four);
    {
        SCOPED_TRACE("damage before the count");
        Ser r(true);
        // A flag byte of 2 is damage that clears `ok` without giving a reason. The count of 4 past
        // its bound of 3 comes later, so it must not supply one.
        r.buffer = {2};
        r.buffer.insert(r.buffer.end(), bytes.begin(), bytes.end());
        bool flag = false;
        std::vector<uint32_t> v;
        r.io(flag, bounded(v, 3, "things"));
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.why, "");
    }
    {
        SCOPED_TRACE("two counts past their bounds");
        // The second count follows the first, which consumes its count alone.
        Ser r(true);
        // The first count promises 4 elements with none behind it. It is refused at once, so the
        // next count is read at position 4 and leaves the position at 8. That one breaks its bound
        // too, yet the message remains the first one's.
        r.buffer = count_then(4, 0);
        r.buffer.insert(r.buffer.end(), bytes.begin(), bytes.end());
        std::vector<uint32_t> a, b;
        r.io(bounded(a, 3, "things"), bounded(b, 2, "others"));
        EXPECT_TRUE(b.empty());
        EXPECT_EQ(r.pos, 8u);
        EXPECT_EQ(r.why, "the state holds 4 things, more than the 3 a run may have");
    }
}

// Writes `values` through `run`, then reads what they are without bounds back through it: both
// are refused, saying `why` ("holds ..."), or, where `why` is empty, kept and read back whole.
template <class Run, class... C>
void both_ways(const std::string& why, Run run, C... values) {
    Ser w(false);
    std::tuple<C...> out{values...};
    // Unpacks the tuple so that `run` gets each value as a modifiable reference, in the order
    // given; the same `run` is used for writing and reading.
    std::apply([&](auto&... v) { run(w, v...); }, out);
    EXPECT_EQ(w.ok, why.empty());
    EXPECT_EQ(w.why, why.empty() ? "" : "the running machine " + why);
    Ser plain(false);
    // Writes the values one after another, left to right, with no bounds, which is the layout
    // `run` must then read.
    std::apply([&](auto&... v) { (plain.io(v), ...); }, out);
    Ser r(true);
    r.buffer = plain.buffer;
    std::tuple<C...> in;
    std::apply([&](auto&... v) { run(r, v...); }, in);
    EXPECT_EQ(r.ok, why.empty());
    EXPECT_EQ(r.why, why.empty() ? "" : "the state " + why);
    if (why.empty()) {
        EXPECT_EQ(in, std::make_tuple(values...));
        // Ending at the last byte shows that nothing was left over, which equal values alone would
        // not.
        EXPECT_EQ(r.pos, r.buffer.size());
    }
}

const amiga::Limit kEach{3, "moves of one list"};
// Only the shared part of the message: `both_ways` puts "the running machine" or "the state"
// before it.
const std::string kPast = "holds 4 moves of one list, more than the 3 a run may have";

TEST(Ser, AMapsBoundOfEachValueHoldsForThatMapAlone) {
    using Lists = std::map<uint32_t, std::vector<uint32_t>>;
    // `three` just fits the limit of 3 for each value, and `four` breaks it. Placing `four` second
    // shows whether the first map's limit reaches past that map.
    const Lists three = {{7, {1, 2, 3}}}, four = {{8, {1, 2, 3, 4}}};
    {
        SCOPED_TRACE("a map after it with no bound");
        both_ways(
            "", [](Ser& s, Lists& a, Lists& b) { s.io(bounded(a, 1, "lists", kEach), b); }, three, four);
    }
    {
        SCOPED_TRACE("a map after it with a bound of its own count alone");
        both_ways(
            "", [](Ser& s, Lists& a, Lists& b) { s.io(bounded(a, 1, "lists", kEach), bounded(b, 1, "others")); },
            three, four);
    }
    {
        // An empty map has no value to apply the limit to, so a limit merely held for the next
        // count would still be waiting when `four` is handled.
        SCOPED_TRACE("an empty map before one with no bound");
        both_ways(
            "", [](Ser& s, Lists& a, Lists& b) { s.io(bounded(a, 1, "lists", kEach), b); }, Lists{}, four);
    }
    {
        // Here the values are plain numbers without counts, so again nothing in the map uses the
        // limit, and the list of 4 after it must not be measured against it.
        SCOPED_TRACE("a list after a map whose values have no count");
        using Plain = std::map<uint32_t, uint32_t>;
        using List = std::vector<uint32_t>;
        both_ways(
            "", [](Ser& s, Plain& a, List& b) { s.io(bounded(a, 1, "values", kEach), b); }, Plain{{7, 9}},
            List{1, 2, 3, 4});
    }
    {
        SCOPED_TRACE("a map after a list given a bound for each value");
        using List = std::vector<uint32_t>;
        both_ways(
            "", [](Ser& s, List& a, Lists& b) { s.io(bounded(a, 1, "things", kEach), b); }, List{1}, four);
    }
    {
        // The first map allows 5 for each value and passes with 4; the second allows 3 and is
        // refused. The words "moves of one list" in the message show that the second map's own
        // limit was applied.
        SCOPED_TRACE("a map after it with a bound of its own for each value");
        both_ways(
            kPast,
            [](Ser& s, Lists& a, Lists& b) {
                s.io(bounded(a, 1, "lists", {5, "things"}), bounded(b, 1, "lists", kEach));
            },
            four, four);
    }
}

TEST(Ser, AMapsBoundOfEachValueIsNotOneOfItsKeys) {
    using Named = std::map<std::string, std::vector<uint32_t>>;
    using Keyed = std::map<std::vector<uint32_t>, std::vector<uint32_t>>;
    auto named = [](Ser& s, Named& a) { s.io(bounded(a, 2, "lists", kEach)); };
    auto keyed = [](Ser& s, Keyed& a) { s.io(bounded(a, 2, "lists", kEach)); };
    {
        SCOPED_TRACE("names longer than the bound");
        // Strings are written with a count as well, so the names of 6 and 4 characters would be
        // refused if the limit of 3 were applied to keys.
        both_ways("", named, Named{{"abcdef", {1, 2, 3}}, {"abcd", {}}});
    }
    {
        SCOPED_TRACE("names longer than the bound over values with no count");
        using Plain = std::map<std::string, uint32_t>;
        both_ways(
            "", [](Ser& s, Plain& a) { s.io(bounded(a, 2, "values", kEach)); }, Plain{{"abcdef", 1}, {"abcdefg", 2}});
    }
    {
        SCOPED_TRACE("a value past the bound under a short name");
        // The opposite case: a name of 2 characters fits the limit, and the list of 4 behind it
        // must still be refused, so the key may not use the limit up.
        both_ways(kPast, named, Named{{"ab", {1, 2, 3, 4}}});
    }
    {
        SCOPED_TRACE("keys longer than the bound");
        // Keys and values have the same type here, so only their place in the pair can tell which
        // of them the limit is for.
        both_ways("", keyed, Keyed{{{1, 2, 3, 4, 5}, {1, 2, 3}}, {{1, 2, 3, 4}, {9}}});
    }
    {
        SCOPED_TRACE("a value past the bound under a short key");
        both_ways(kPast, keyed, Keyed{{{1}, {1, 2, 3, 4}}});
    }
}

}  // namespace
