// The model decoder on synthetic model memory: level selection, op words, polygon sizes, the
// coordinate shift, remarks, colours, generated vertices, the ground path and the LOD loop.
#include <gtest/gtest.h>

#include "mesh_viewer/decoder.h"
#include "native/game.h"
#include "tests/fixtures/model_image.h"

using namespace mesh_viewer;
using model_builder::selection;
namespace g = native::game;

namespace {

constexpr uint32_t kEntry = native::game::object_type_table + 20 * 5;
constexpr uint16_t kColour = 0x0007;

// One decoding run of the object at kEntry, as the extraction prepares it.
struct Decoding {
    std::vector<uint8_t> image;
    Lod lod;
    std::string error;
    explicit Decoding(const fixtures::ModelImage& img, int32_t dist, int32_t type = 5) : image(img.memory()) {
        Decoder dec(image);
        dec.lod = &lod;
        dec.env.mem = image;
        lod.dist = dist;
        emu::set_env(&dec.env);
        try {
            dec.run(kEntry, type, dist);
        } catch (const emu::DecodeError& e) {
            error = e.what();
        }
        emu::set_env(nullptr);
    }
};

// A model whose level table the test writes, with three meshes of one triangle each (x = 10, 20,
// 30 tell them apart) and one op list drawing it.
struct Levels {
    fixtures::ModelImage img;
    model_builder::Model m{0x40000};
    uint32_t mesh[3] = {};
    uint32_t list = 0;
    uint16_t polygon = 0;
    Levels() {
        polygon = img.op(0x32FFA);
        for (int i = 0; i < 3; ++i) {
            const int16_t x = int16_t(10 * (i + 1));
            mesh[i] = m.mesh({}, {{0, 0, 0}, {x, 0, 0}, {0, x, 0}});
        }
        list = m.here();
        m.op(polygon, {3, 0, 6, 12, kColour}, true);
    }
    uint16_t header() const { return uint16_t(0xA000 | list); }
    void place(uint32_t lod_off) {
        img.put(m);
        img.type(5, g::entry_31d64, m.base(), m.addr(lod_off));
    }
};

int first_x(const Lod& lod) { return lod.prims.empty() ? -1 : lod.prims[0].points[1].x; }

}  // namespace

TEST(Decoder, TheLevelTableChoosesByThresholdAboveTheDistance) {
    Levels t;
    const uint32_t lod = t.m.here();
    t.m.chain_short(100, selection(t.mesh[0]), t.header());
    const uint32_t link = t.m.chain_long(200, 0, selection(t.mesh[1]));
    t.m.w(t.header());
    t.m.set_w(link, uint16_t(t.m.here()));
    t.m.chain_end(selection(t.mesh[2]));
    t.m.w(t.header());
    t.place(lod);
    struct Case {
        int dist, x;
    };
    for (const Case& c : {Case{0, 10}, Case{99, 10}, Case{100, 20}, Case{199, 20}, Case{200, 30}, Case{9999, 30}}) {
        Decoding r(t.img, c.dist);
        EXPECT_EQ(r.error, "") << c.dist;
        EXPECT_EQ(first_x(r.lod), c.x) << c.dist;
        ASSERT_EQ(r.lod.prims.size(), 1u);  // the second pass only
        EXPECT_EQ(r.lod.prims[0].points[0], (Vec3{0, 0, 0}));
        EXPECT_EQ(r.lod.verts, 3);
    }
}

TEST(Decoder, NothingIsDecodedBehindAnEndWordOrAMissingLink) {
    {
        Levels t;
        const uint32_t lod = t.m.here();
        t.m.chain_none();
        t.place(lod);
        Decoding r(t.img, 0);
        EXPECT_EQ(r.error, "");
        EXPECT_EQ(r.lod.mesh, 0u);
        EXPECT_TRUE(r.lod.prims.empty());
    }
    {
        Levels t;
        const uint32_t lod = t.m.here();
        t.m.chain_long(100, 0x8000, selection(t.mesh[0]));
        t.m.w(t.header());
        t.place(lod);
        EXPECT_EQ(first_x(Decoding(t.img, 50).lod), 10);
        Decoding far(t.img, 100);
        EXPECT_EQ(far.lod.mesh, 0u);
        EXPECT_TRUE(far.lod.prims.empty());
    }
}

TEST(Decoder, ALevelTableThatLinksToItselfIsALodLoop) {
    Levels t;
    const uint32_t lod = t.m.here();
    t.m.chain_long(10, uint16_t(lod), selection(t.mesh[0]));
    t.m.w(t.header());
    t.place(lod);
    EXPECT_EQ(Decoding(t.img, 0).lod.prims.size(), 1u);
    EXPECT_EQ(Decoding(t.img, 50).error, "LOD loop");
}

TEST(Decoder, BadOpWordsAndPolygonSizesAreRemarkedOnceAndDrawNothing) {
    // Offsets of the op table in order of first use: polygon 0, end 4, a table entry that names
    // no handler of its own 8.
    constexpr uint16_t kPolygon = 0x8000 | 0, kEnd = 0xC000 | 4, kUnknown = 0x8000 | 8;
    auto polygon = [](int n) {
        // The handler takes three vertex offsets at least, whatever the count says.
        std::vector<uint16_t> w = {kPolygon, uint16_t(n)};
        for (int i = 0; i < std::max(n, 3); ++i) w.push_back(uint16_t(6 * (i % 3)));
        w.push_back(kColour);
        return w;
    };
    auto cat = [](std::vector<std::vector<uint16_t>> parts) {
        std::vector<uint16_t> out;
        for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    struct Case {
        std::vector<uint16_t> list;
        std::vector<std::string> notes;
        size_t prims;
    };
    const std::vector<Case> cases = {
        {cat({{uint16_t(0x8000 | 312)}, polygon(3)}), {"op word $8138"}, 0},
        {cat({{0x8002}, polygon(3)}), {"op word $8002"}, 0},
        {cat({{kUnknown}, polygon(3)}), {"op $346a8"}, 0},
        {cat({{0xFFFF}, polygon(3)}), {"op $ffff in list"}, 0},
        // one point, then 41, twice: the handler fills the buffer, the hook refuses it, once
        {cat({polygon(1), polygon(41), polygon(1), polygon(3), {kEnd}, polygon(3)}), {"bad polygon size"}, 1},
        {cat({polygon(3), {kEnd}, polygon(3)}), {}, 1},
    };
    for (const Case& c : cases) {
        fixtures::ModelImage img;
        img.op(0x32FFA);
        img.op(0x33B5C);
        img.op(0x346A8);
        model_builder::Model m(0x40000);
        const uint32_t mesh = m.mesh({}, {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}});
        const uint32_t list = m.here();
        for (uint16_t w : c.list) m.w(w);
        const uint32_t lod = m.here();
        m.chain_end(selection(mesh));
        m.w(uint16_t(0xA000 | list));
        img.put(m);
        img.type(5, g::entry_31d64, m.base(), m.addr(lod));
        Decoding r(img, 0);
        EXPECT_EQ(r.error, "");
        EXPECT_EQ(r.lod.notes, c.notes) << c.notes[0];
        EXPECT_EQ(r.lod.prims.size(), c.prims) << c.list.size();
    }
}

TEST(Decoder, TheShiftKeepsTheWordsInSixteenBitsAndIsUndoneOnTheWayOut) {
    struct Case {
        int16_t big;
        int shift;
    };
    for (const Case& c : {Case{8000, 0}, Case{8001, 1}, Case{-16001, 1}, Case{16002, 2}, Case{32767, 3}}) {
        fixtures::ModelImage img;
        model_builder::Model m(0x40000);
        const uint32_t mesh = m.mesh({}, {{0, 0, 0}, {c.big, 0, 0}, {0, 100, 0}});
        const uint32_t lod = m.here();
        m.chain_end(selection(mesh));
        m.header_single_here();
        m.op(img.op(0x32FFA), {3, 0, 6, 12, kColour}, true);
        img.put(m);
        img.type(5, g::entry_31d64, m.base(), m.addr(lod));
        Decoding r(img, 0);
        ASSERT_EQ(r.lod.prims.size(), 1u) << c.big;
        const int32_t k = 1 << c.shift;
        EXPECT_EQ(r.lod.prims[0].points[1].x, (c.big >> c.shift) * k) << c.big;
        EXPECT_EQ(r.lod.prims[0].points[2].y, (100 >> c.shift) * k) << c.big;
        EXPECT_EQ(r.lod.prims[0].points[0].z, 0) << c.big;
    }
}

TEST(Decoder, RemarksAreKeptOnceAndOnlyFromTheRecordingPass) {
    std::vector<uint8_t> image(0x70000, 0);
    Decoder dec(image);
    Lod lod;
    dec.lod = &lod;
    dec.note("first pass");
    dec.recording = true;
    dec.note("op word $8002");
    dec.note("op word $8002");
    dec.note("bad polygon size");
    EXPECT_EQ(lod.notes, (std::vector<std::string>{"op word $8002", "bad polygon size"}));
}

TEST(Decoder, EmitTakesItsColoursFromTheDrawingState) {
    struct Case {
        uint16_t w0, w1, w2, w3;
        uint8_t colour_byte;
        bool forced;
        uint8_t colour, mask, xr;
    };
    const std::vector<Case> cases = {
        {0x000F, 0xFFFF, 0, 0, 0x06, false, 6, 15, 0},   // the reset state: draw_colour
        {0x0003, 0x8000, 1, 0, 0x06, false, 0, 3, 3},    // W2 bit 0: complement
        {0x000F, 0x0005, 0, 9, 0x0C, false, 12, 15, 0},  // W3 set: all planes in draw_colour
        {0x000F, 0x000D, 0x0006, 0, 0, false, 9, 15, 6},
        {0x0006, 0x0003, 0, 0, 0x0F, true, 2, 6, 0},   // lines and dots: W1's low byte
        {0x000F, 0x8000, 1, 0, 0x05, true, 5, 15, 0},  // ... or draw_colour, never complemented
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> image(0x70000, 0);
        Decoder dec(image);
        dec.env.mem = image;
        Lod lod;
        dec.lod = &lod;
        dec.recording = true;
        emu::set_env(&dec.env);
        emu::EnvAccess m;
        m.w16(g::draw_state, c.w0);
        m.w16(0x5A9E0, c.w1);
        m.w16(0x5A9E2, c.w2);
        m.w16(0x5A9E4, c.w3);
        m.w8(0x5AC4D, c.colour_byte);
        dec.emit(Prim::Kind::Line, {{1, 2, 3}, {4, 5, 6}}, c.forced);
        emu::set_env(nullptr);
        ASSERT_EQ(lod.prims.size(), 1u);
        EXPECT_EQ(lod.prims[0].colour, c.colour) << c.w1;
        EXPECT_EQ(lod.prims[0].mask, c.mask) << c.w1;
        EXPECT_EQ(lod.prims[0].xor_bits, c.xr) << c.w1;
    }
}

TEST(Decoder, StripsFillTheSlotsBetweenTheirEnds) {
    std::vector<uint8_t> image(0x70000, 0);
    Decoder dec(image);
    dec.env.mem = image;
    emu::set_env(&dec.env);
    emu::EnvAccess m;
    // One group: a run of one step of 4 (three interpolated slots), then the end.
    const uint32_t data = 0x50000, slot = g::screen_vertices + 6 * 2;
    const uint16_t words[] = {1, 0, 0, 0, 400, 80, uint16_t(-40), 4, 0, 0};
    for (size_t i = 0; i < std::size(words); ++i) m.w16(data + 2 * uint32_t(i), words[i]);
    dec.extra_runs_3d(data, slot);
    auto word = [&](uint32_t a) { return int16_t(m.u16(a)); };
    const int want[5][3] = {{0, 0, 12000}, {100, 20, 11990}, {200, 40, 11980}, {300, 60, 11970}, {400, 80, 11960}};
    // The first slot, then every other slot of the group's row: 12 bytes a step.
    for (int i = 0; i < 5; ++i)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(word(slot + 12 * uint32_t(i) + 2 * uint32_t(k)), want[i][k]) << i << " " << k;
    emu::set_env(nullptr);
}

TEST(Decoder, AGroundModelTakesItsEntryAtAThresholdAtLeastTheDistance) {
    fixtures::ModelImage img;
    model_builder::Model m(0x40000);
    const uint32_t near_mesh = m.distant_mesh({{0, 0}, {50, 0}, {0, 50}});
    const uint32_t far_mesh = m.distant_mesh({{0, 0}, {90, 0}, {0, 90}});
    const uint32_t lod = m.here();
    const uint32_t next = m.distant_entry(300, 0, m.addr(near_mesh));
    m.op(img.op(0x32FFA), {3, 0, 6, 12, kColour}, true);
    m.set_l(next, m.addr(m.here()));
    m.distant_end(m.addr(far_mesh));
    m.op(img.op(0x32FFA), {3, 0, 6, 12, kColour}, true);
    img.put(m);
    img.put_template(kEntry, g::entry_32d64, m.base(), m.addr(lod));
    for (int dist : {0, 300, 301}) {
        Decoding r(img, dist);
        EXPECT_EQ(r.error, "");
        ASSERT_EQ(r.lod.prims.size(), 1u) << dist;
        EXPECT_EQ(r.lod.prims[0].points[1].x, dist <= 300 ? 50 : 90) << dist;
        EXPECT_EQ(r.lod.prims[0].points[2].z, dist <= 300 ? 50 : 90) << dist;
        EXPECT_EQ(r.lod.flags, 2);
        EXPECT_EQ(r.lod.verts, 3);
    }
}

TEST(Decoder, TheDirectoryGathersEveryReachableListOnce) {
    std::vector<uint8_t> image(0x70000, 0);
    Decoder dec(image);
    dec.env.mem = image;
    dec.base = 0x40000;
    emu::set_env(&dec.env);
    emu::EnvAccess m;
    // A table of two lists (the second with a long address), then a single list, then the end.
    const uint16_t stream[] = {0x8100, 0xA200, 0xFFFF};
    for (size_t i = 0; i < std::size(stream); ++i) m.w16(0x40000 + 2 * uint32_t(i), stream[i]);
    m.w16(0x40100, 0x0300);
    m.w16(0x40102, 0x9000);
    m.w32(0x40104, 0x45678);
    std::vector<uint32_t> lists;
    dec.collect_lists(0x40000, lists);
    EXPECT_EQ(lists, (std::vector<uint32_t>{0x40300, 0x45678, 0x40200}));
    emu::set_env(nullptr);
}

// The ground stream's conditions, as the distant renderer reads them: the condition word C, then
// T2, then a long link only when T2 >= 0. A met C passes over T2 (and the link); C < d <= T2
// goes on at the link, where a T2 of $7FFF is the group itself. The distance is 100.
TEST(Decoder, GroundStreamConditionsAndTheirLinks) {
    enum class AtLink { Nothing, TestGoesOn, Group };
    struct Case {
        const char* what;
        uint16_t c, t2;
        bool linked;
        AtLink at_link;
        std::vector<uint8_t> colours;  // of the polygons drawn: 1 after the condition, 2 at the link
    } cases[] = {
        {"C >= d, T2 < 0: the group after T2", 200, 0xFFFF, false, AtLink::Nothing, {1}},
        {"C >= d, T2 >= 0: the group after the link", 200, 50, true, AtLink::Nothing, {1}},
        {"C < d, T2 < 0: the stream ends", 50, 0xFFFF, false, AtLink::Nothing, {}},
        {"C < d <= T2: on at the link", 50, 150, true, AtLink::TestGoesOn, {2}},
        {"C < d, T2 < d: the stream ends", 50, 60, true, AtLink::Group, {}},
        {"T2 = $7FFF: the group at the link", 50, 0x7FFF, true, AtLink::Group, {2}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        fixtures::ModelImage img;
        const uint16_t polygon = img.op(0x32FFA);
        // The link's low word is 0, so a group read 4 bytes behind T2 would find no vertex count
        // and the wrong op word.
        model_builder::Model m(0x4FE00);
        const uint32_t mesh = m.distant_mesh({{0, 0}, {50, 0}, {0, 50}});
        const uint32_t lod = m.here();
        m.distant_end(m.addr(mesh));
        const uint32_t link = m.addr(0x200);
        if (k.linked) m.distant_cond_link(k.c, k.t2, link);
        else m.distant_cond(k.c, k.t2);
        m.op(polygon, {3, 0, 6, 12, 1}, true);
        m.pad_to(0x200);
        if (k.at_link == AtLink::TestGoesOn) m.w(0xFFFF);  // the continued test's T2: negative, the group follows
        if (k.at_link != AtLink::Nothing) {
            m.w(0);  // no transform
            m.op(polygon, {3, 0, 6, 12, 2}, true);
        }
        img.put(m);
        img.put_template(kEntry, g::entry_32d64, m.base(), m.addr(lod));
        Decoding r(img, 100);
        EXPECT_EQ(r.error, "");
        std::vector<uint8_t> colours;
        for (const Prim& p : r.lod.prims) colours.push_back(p.colour);
        EXPECT_EQ(colours, k.colours);
    }
}
