// The viewer frame: selection wrapping, palettes and the information lines.
#include <gtest/gtest.h>

#include "mesh_viewer/model.h"
#include "native/game.h"

using namespace mesh_viewer;

namespace {

namespace g = native::game;

// One call of the text callback, as the frame made it.
struct Text {
    int x, y;
    std::string text;
    int scale;
    uint32_t colour;
};
std::vector<Text> g_texts;

// Stands in for the text drawing callback. It leaves the picture alone and stores each line in
// g_texts, in drawing order; a test that reads the list clears it before rendering.
void record(std::vector<uint32_t>&, int, int, int x, int y, const std::string& text, int scale, uint32_t colour) {
    g_texts.push_back({x, y, text, scale, colour});
}

// Builds a model without any executable. Level i gets distance 100 * i and mesh 0x30000 + 0x100 *
// i, so the text on screen tells which level was chosen: level 2 shows dist 200 and mesh $30200.
Model model(std::vector<int32_t> types, int levels, bool ground = false) {
    Model m;
    m.types = std::move(types);
    m.ground = ground;
    m.fn = ground ? g::entry_32d64 : g::entry_31d64;
    for (int i = 0; i < levels; ++i) {
        Lod l;
        l.dist = 100 * i;
        l.mesh = 0x30000 + 0x100 * uint32_t(i);
        l.verts = 8;
        Prim p;
        p.kind = Prim::Kind::Polygon;
        p.colour = 1;
        p.mask = 15;
        p.points = {{0, 0, 0}, {100, 0, 0}, {0, 100, 0}};
        // Two polygons and one dot, so that swapped counters would show in the information line.
        l.prims = {p, p};
        Prim d;
        d.kind = Prim::Kind::Dot;
        d.points = {{0, 0, 0}};
        l.prims.push_back(d);
        m.lods.push_back(l);
    }
    return m;
}

}  // namespace

TEST(Frame, NoModelsSaysSo) {
    std::vector<uint32_t> px(64 * 64, 0);
    ViewState st;
    g_texts.clear();
    render_frame(px, 64, 64, {}, st, nullptr, record);
    ASSERT_EQ(g_texts.size(), 1u);
    EXPECT_EQ(g_texts[0].text, "No models decoded");
    EXPECT_EQ(g_texts[0].x, 16);
    EXPECT_EQ(g_texts[0].scale, 2);
    EXPECT_EQ(g_texts[0].colour, 0xFFFF6060u);
    // The background is painted even when there is no model to draw.
    EXPECT_EQ(px[0], 0xFF181820u);
    render_frame(px, 64, 64, {}, st, nullptr, nullptr);  // no text callback: no crash
}

TEST(Frame, SelectionWrapsTheModelAndClampsTheLevel) {
    // The models have 1, 3 and 2 levels, so the level limit depends on which model is selected.
    const std::vector<Model> models = {model({3}, 1), model({-2, 17}, 3), model({40}, 2, true)};
    std::vector<uint32_t> px(320 * 200);
    struct Case {
        int model, lod, want_model, want_lod;
    };
    // The model index wraps around the three models, also from more than one round away: -4 % 3 is
    // -1 in C++, and adding 3 gives 2. The level does not wrap: 99 stops at 2 and -5 at 0.
    for (const Case& c :
         {Case{-1, 0, 2, 0}, Case{3, 0, 0, 0}, Case{1, 99, 1, 2}, Case{1, -5, 1, 0}, Case{-4, 1, 2, 1}}) {
        ViewState st;
        st.model = c.model;
        st.lod = c.lod;
        render_frame(px, 320, 200, models, st, nullptr, nullptr);
        // The corrected values are written back to the view state, so the next key press starts
        // from a valid selection.
        EXPECT_EQ(st.model, c.want_model) << c.model;
        EXPECT_EQ(st.lod, c.want_lod) << c.lod;
    }
}

TEST(Frame, TheInformationLinesAndTheirScale) {
    std::vector<Model> models = {model({3}, 1), model({-2, 17}, 3), model({40}, 2, true)};
    // Two notes, of which only the first is shown; a second note line would make eight texts
    // instead of seven.
    models[1].lods[2].notes = {"op word $c13a", "bad polygon size"};
    struct Case {
        int w, scale;
    };
    // The scale is the number of whole 320-pixel widths in the picture: 639 gives 1, 640 gives 2
    // and 1000 gives 3.
    for (const Case& c : {Case{639, 1}, Case{640, 2}, Case{1000, 3}}) {
        std::vector<uint32_t> px(size_t(c.w) * 400);
        ViewState st;
        st.model = 1;
        st.lod = 2;
        g_texts.clear();
        render_frame(px, c.w, 400, models, st, nullptr, record);
        ASSERT_EQ(g_texts.size(), 7u);
        const int s = c.scale;
        EXPECT_EQ(g_texts[0].text, "MODEL 2/3  type S2,17  (scenario object)");
        EXPECT_EQ(g_texts[0].colour, 0xFFFFD040u);
        EXPECT_EQ(g_texts[1].text, "LOD 3/3  dist 200  mesh $30200  8 verts");
        EXPECT_EQ(g_texts[2].text, "2 polygons  0 lines  1 points");
        EXPECT_EQ(g_texts[3].text, "note: op word $c13a");
        EXPECT_EQ(g_texts[3].colour, 0xFFFF8060u);
        EXPECT_EQ(g_texts[4].text, "Left/Right model  Up/Down LOD");
        EXPECT_EQ(g_texts[5].text, "WASD/stick orbit  +/- zoom");
        EXPECT_EQ(g_texts[6].text, "Tab outline  P palette (flight)  Esc/B close");
        // The upper lines start at 8 * s and step by 12 * s. The three help lines are measured
        // from the bottom edge, so at scale 2 they lie at 320, 344 and 368 in a picture 400 high.
        const int ys[] = {8 * s, 20 * s, 32 * s, 44 * s, 400 - 40 * s, 400 - 28 * s, 400 - 16 * s};
        for (int i = 0; i < 7; ++i) {
            EXPECT_EQ(g_texts[size_t(i)].x, 8 * s) << c.w;
            EXPECT_EQ(g_texts[size_t(i)].y, ys[i]) << c.w << " line " << i;
            EXPECT_EQ(g_texts[size_t(i)].scale, s) << c.w;
        }
    }
    // A ground model without notes: its tag, and no note line.
    std::vector<uint32_t> px(320 * 200);
    ViewState st;
    st.model = 2;
    g_texts.clear();
    render_frame(px, 320, 200, models, st, nullptr, record);
    // Three information lines and three help lines.
    ASSERT_EQ(g_texts.size(), 6u);
    EXPECT_EQ(g_texts[0].text, "MODEL 3/3  type 40  (ground)");
}

TEST(Frame, EveryKeyHelpWordFitsThePicture) {
    // 6 x 12 font pixels a character, each a scale x scale block: a line shows whole only when it
    // ends inside the picture.
    const std::vector<Model> models = {model({3}, 1)};
    for (const int w : {320, 639, 640, 960, 1000, 2560}) {
        const int h = w * 200 / 320;
        std::vector<uint32_t> px(size_t(w) * size_t(h));
        // The palette name is part of a help line and changes its length, so both are measured.
        for (bool live : {false, true}) {
            ViewState st;
            st.live_palette = live;
            g_texts.clear();
            render_frame(px, w, h, models, st, nullptr, record);
            int help = 0;
            for (const Text& t : g_texts) {
                // The help lines are recognised by their colour; the information lines use others
                // and are skipped.
                if (t.colour != 0xFF808090u) continue;
                ++help;
                // For example, the 44 characters of the flight palette line at width 320 end at 8
                // + 6 * 44 = 272.
                EXPECT_LE(t.x + 6 * t.scale * int(t.text.size()), w) << w << ": " << t.text;
                EXPECT_LE(t.y + 12 * t.scale, h) << w << ": " << t.text;
            }
            // Without this count the test would pass unnoticed if the help colour changed and no
            // line were measured.
            EXPECT_EQ(help, 3) << w;
        }
    }
}

TEST(Frame, TheLivePaletteIsUsedOnlyWhenGiven) {
    const std::vector<Model> models = {model({3}, 1)};
    // Sixteen colours of four bits per channel. Each digit is doubled on the way to the picture,
    // so 0xF00 becomes 0xFFFF0000.
    uint16_t live[16] = {};
    live[5] = 0xF00;  // the background entry
    std::vector<uint32_t> px(320 * 200);
    ViewState st;
    st.live_palette = true;
    g_texts.clear();
    render_frame(px, 320, 200, models, st, nullptr, record);
    // The live palette is chosen but none is passed, so the flight colours are used, while the
    // help line still names the choice.
    EXPECT_EQ(px[0], 0xFF444477u);  // flight palette's background
    EXPECT_EQ(g_texts.back().text, "Tab outline  P palette (live)  Esc/B close");
    render_frame(px, 320, 200, models, st, live, nullptr);
    EXPECT_EQ(px[0], 0xFFFF0000u);
    // The reverse case: a palette is passed but not chosen, and it must be ignored.
    st.live_palette = false;
    render_frame(px, 320, 200, models, st, live, nullptr);
    EXPECT_EQ(px[0], 0xFF444477u);
}

TEST(Frame, TypeListsNameScenarioObjectsWithAnS) {
    // The sign becomes the letter S before the magnitude, so -3 reads S3. The order of the list is
    // kept, and 0 counts as an ordinary type.
    EXPECT_EQ(type_list(model({-3, 17}, 1)), "S3,17");
    EXPECT_EQ(type_list(model({0}, 1)), "0");
    EXPECT_EQ(type_list(model({-16, -1, 159}, 1)), "S16,S1,159");
}
