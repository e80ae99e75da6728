#pragma once
// The list program of a model: the words after the selection word that lead the object renderer
// to the model's op lists, and how each of them names its list. The renderer's walk and the mesh
// viewer's decoder both read the program through these, so the two cannot read it apart.
//
//   header H (bit 15 set)   $FFFF: the end, nothing drawn
//                           bit 13: one op list, then the walk ends
//                           else a table of lists; bit 14: the last header
//                           bit 12: the address is the long behind H, else base + (H & $0FFF)
//   table entry T           bit 15: the last entry; bit 12 and the low 12 bits as for H
//   test node N (bit 15 clear)   N, the test word F, the test's data, the true and false offsets
//
//   uint32_t at = a5 + 2;                       // behind the header word
//   uint32_t table = list_program::address(h, base, at, read_long);   // `at` passes a long
//
// The distant renderer's op lists, read by the same two, precede an op group with a condition
// whose layout is below.
//
// Nothing here touches memory: the caller's reader does, so one text serves the machine and the
// mesh viewer's private memory.
#include <cstdint>

namespace native::list_program {

enum class Word { End, Table, Single, Node };

constexpr uint32_t kHeader = 0x8000;  // a header, else a test node
constexpr uint32_t kEnd = 0xFFFF;
constexpr uint32_t kLastHeader = 0x4000;   // table header: the walk ends after its table
constexpr uint32_t kSingle = 0x2000;       // header: one op list
constexpr uint32_t kLongAddress = 0x1000;  // header or entry: the address is the long behind it
constexpr uint32_t kOffset = 0x0FFF;       // else the offset from the model base
constexpr uint32_t kLastEntry = 0x8000;    // table entry: the table's last

constexpr Word kind(uint32_t word) {
    if (!(word & kHeader)) return Word::Node;
    if ((word & 0xFFFF) == kEnd) return Word::End;
    return (word & kSingle) ? Word::Single : Word::Table;
}
constexpr bool last_header(uint32_t h) { return (h & kLastHeader) != 0; }
constexpr bool last_entry(uint32_t t) { return (t & kLastEntry) != 0; }
constexpr bool long_address(uint32_t word) { return (word & kLongAddress) != 0; }
constexpr uint32_t offset(uint32_t word) { return word & kOffset; }

// The list or table a header or entry names. `at` is the position right behind the word; a long
// address is read there with `read_long` and `at` moves past it.
template <class ReadLong>
uint32_t address(uint32_t word, uint32_t base, uint32_t& at, ReadLong&& read_long) {
    if (!long_address(word)) return base + offset(word);
    const uint32_t a = read_long(at);
    at += 4;
    return a;
}

// The test of a node, chosen by its test word F.
enum class Test { Always, Extent, Plane, Triangle };

constexpr Test test(uint32_t f) {
    if ((f & 0xFC00) == 0xFC00) return Test::Always;
    if (f & 0x0C00) return Test::Extent;
    if (f & 0x2000) return Test::Plane;
    return Test::Triangle;
}
// Bytes of the test's data between F and the two offset words: six plane words, or the two
// further vertex offsets of the triangle.
constexpr uint32_t data_bytes(Test t) { return t == Test::Plane ? 12 : t == Test::Triangle ? 4 : 0; }

// The distant renderer's op-list conditions: C; unless C = $7FFF, T2; when T2 >= 0, a long link;
// then the op group. A condition met at C passes over T2 and, with T2 >= 0, the link as well.
constexpr uint32_t kDistantSkipT2 = 2;
constexpr uint32_t kDistantSkipT2AndLink = 6;  // six, not four: T2's own word as well as the link

}  // namespace native::list_program
