// Model extraction: the executable laid out in a private model memory, its objects found through
// the game's two template tables, each decoded at the distances of its level table, and objects
// of identical geometry merged.
#include <algorithm>
#include <set>

#include "amiga/hunk.h"
#include "mesh_viewer/decoder.h"
#include "native/game.h"

namespace mesh_viewer {

namespace {

namespace g = native::game;

// Both the image and the decoder's working copy have this size; bytes that no hunk covers stay
// zero.
constexpr uint32_t kMemorySize = 0x70000;
// The decoder's frame and the handlers' stack live above this.
constexpr uint64_t kLayoutEnd = 0x6EF00;
// The stride of both template tables. The decoding here uses the first three longs: routine, base
// address and level table.
constexpr uint32_t kTemplateSize = 20;

// A template counts as a model only when its first long is one of these. The same test skips
// scenario slots and ends the scan of the type table.
constexpr uint32_t kModelRoutines[] = {g::entry_31c8c, g::sky_object_31c98, g::entry_31c9c,
                                       g::entry_31d64, g::entry_32d64,      g::entry_32d72,
                                       g::draw_369cc,  g::draw_36a26,       g::draw_36ac6};

bool model_routine(uint32_t fn) {
    return std::find(std::begin(kModelRoutines), std::end(kModelRoutines), fn) != std::end(kModelRoutines);
}

// Big-endian and without a bounds check, so a + 3 must lie inside m. It needs no installed
// environment, unlike rw.
uint32_t long_at(const std::vector<uint8_t>& m, uint32_t a) {
    return uint32_t(m[a]) << 24 | uint32_t(m[a + 1]) << 16 | uint32_t(m[a + 2]) << 8 | m[a + 3];
}

// The relocated image, or empty when the file cannot be laid out below the decoder's frame.
std::vector<uint8_t> lay_out(const std::vector<uint8_t>& bytes) {
    amiga::HunkFile exe;
    if (!exe.parse(bytes) || exe.hunks.empty() || !exe.bad_relocation().empty()) return {};
    uint64_t end = 0;
    const std::vector<uint32_t> addrs = exe.layout(g::load_base, &end);
    // Tested before anything is copied, because the memory has a fixed size and the top 0x1100
    // bytes must stay free of hunks.
    if (end > kLayoutEnd) return {};
    std::vector<uint8_t> mem(kMemorySize, 0);
    for (size_t k = 0; k < exe.hunks.size(); ++k) {
        const amiga::Hunk& h = exe.hunks[k];
        // A hunk may carry less data than its size; the remainder keeps the zeros of the fresh
        // memory.
        std::copy_n(h.data.begin(), std::min<size_t>(h.data.size(), h.size), mem.begin() + addrs[k]);
    }
    // Relocation follows the copy because it adds to the long already stored: 0x10 aimed at a hunk
    // laid out at 0x20000 becomes 0x20010.
    for (size_t k = 0; k < exe.hunks.size(); ++k)
        for (const auto& [target, offsets] : exe.hunks[k].relocs)
            for (uint32_t o : offsets) {
                const uint32_t at = addrs[k] + o;
                const uint32_t v = long_at(mem, at) + addrs[target];
                for (int i = 0; i < 4; ++i) mem[at + uint32_t(i)] = uint8_t(v >> (24 - 8 * i));
            }
    return mem;
}

// Reads the installed environment's memory and throws DecodeError outside it, which is how
// distances stops on a bad table.
uint32_t rw(uint32_t a) { return emu::rd16(a); }

// The distances that reach each level of the table: 0 and every entry's threshold (one more for
// ground tables, whose entries take a distance equal to their threshold).
std::set<int32_t> distances(const Model& model) {
    std::set<int32_t> out = {0};
    // A read outside the memory ends the walk, and the distances gathered so far are kept.
    try {
        uint32_t u = model.lod_table;
        // The bound ends the walk of a table whose links form a loop.
        for (int i = 0; i < 32; ++i) {
            const uint32_t w = rw(u);
            if (w & 0x8000) break;
            if (model.ground) {
                out.insert(int32_t((w + 1) & 0xFFFF));
                const uint32_t next = emu::rd32(u + 2);
                if (next & 0x80000000u) break;
                u = next;
            } else {
                // The low 14 bits are the threshold and 0x4000 says that the next entry follows 6
                // bytes on: 0x4123 gives distance 0x123 and moves u to u + 6. Without that bit the
                // next word is an offset from the model's base.
                out.insert(int32_t(w & 0x3FFF));
                if (w & 0x4000) {
                    u += 6;
                    continue;
                }
                const uint32_t link = rw(u + 2);
                if (link & 0x8000) break;
                u = model.base + link;
            }
        }
    } catch (const emu::DecodeError&) {
    }
    return out;
}

// Ids, routine, op list, flags and notes may differ. Levels are compared in order, by distance,
// mesh address and primitives.
bool same_geometry(const Model& a, const Model& b) {
    if (a.ground != b.ground || a.lods.size() != b.lods.size()) return false;
    for (size_t i = 0; i < a.lods.size(); ++i)
        if (a.lods[i].dist != b.lods[i].dist || a.lods[i].mesh != b.lods[i].mesh || a.lods[i].prims != b.lods[i].prims)
            return false;
    return true;
}

// One decoder serves all templates. The image is held by reference, so it must outlive this
// object.
struct Extraction {
    const std::vector<uint8_t>& image;
    Decoder dec;
    std::vector<Model> models;

    // Runs write into the model memory, so each starts from a fresh copy of the image; otherwise
    // one level's vertices could leak into the next.
    void fresh_memory() {
        dec.env.mem.resize(image.size());
        std::copy(image.begin(), image.end(), dec.env.mem.begin());
    }

    // `type` is handed to the run, while `id` is what the model lists; they differ for scenario
    // objects.
    void decode(uint32_t entry, int32_t type, int32_t id) {
        Model model;
        model.types = {id};
        model.fn = long_at(image, entry);
        model.base = long_at(image, entry + 4);
        model.lod_table = long_at(image, entry + 8);
        model.ground = ground_routine(model.fn);

        fresh_memory();
        emu::set_env(&dec.env);
        const std::set<int32_t> dists = distances(model);
        emu::set_env(nullptr);

        for (int32_t d : dists) {
            Lod lod;
            lod.dist = d;
            dec.lod = &lod;
            // A run that threw may have left these set, and the decoder is reused.
            dec.recording = false;
            dec.current_op = 0;
            dec.flattened.clear();
            fresh_memory();
            emu::set_env(&dec.env);
            try {
                dec.run(entry, type, d);
            } catch (const emu::DecodeError& e) {
                // The level is not dropped on an error: whatever was recorded before it stays,
                // with the error text as the last note.
                lod.notes.push_back(e.what());
            }
            emu::set_env(nullptr);
            dec.lod = nullptr;
            dec.recording = false;
            if (lod.mesh == 0 && lod.prims.empty()) continue;
            // Several distances can reach the same mesh and op list. The set is in ascending
            // order, so the level kept is the one with the smallest distance.
            const bool repeated = std::any_of(model.lods.begin(), model.lods.end(),
                                              [&](const Lod& l) { return l.mesh == lod.mesh && l.ops == lod.ops; });
            if (!repeated) model.lods.push_back(std::move(lod));
        }
        // Every model stored therefore has at least one level, which render_frame relies on when
        // it clamps its index.
        if (model.lods.empty()) return;
        for (Model& m : models)
            if (same_geometry(m, model)) {
                m.types.push_back(id);
                return;
            }
        models.push_back(std::move(model));
    }
};

}  // namespace

std::vector<Model> load_models(const std::vector<uint8_t>& bytes) {
    const std::vector<uint8_t> image = lay_out(bytes);
    if (image.empty()) return {};
    // Decoder cannot be copied, so it is built in place as the member.
    Extraction x{image, Decoder(image), {}};
    for (uint32_t n = 0; n < 16; ++n) {
        const uint32_t entry = g::scenario_object_table + kTemplateSize * n;
        // Slots without a model routine are skipped, not taken as the end. Ids run from -1 to -16,
        // since 0 is an object type.
        if (model_routine(long_at(image, entry))) x.decode(entry, 1, -int32_t(n + 1));
    }
    bool found = false;
    for (uint32_t t = 0; t < 160; ++t) {
        const uint32_t entry = g::object_type_table + kTemplateSize * t;
        const uint32_t fn = long_at(image, entry);
        // Null entries are passed over only before the first model. After it, a null routine fails
        // the next test and ends the table, as any other foreign routine does.
        if (fn == 0 && !found) continue;
        if (!model_routine(fn)) break;
        x.decode(entry, int32_t(t), int32_t(t));
        found = true;
    }
    // A member is not moved implicitly on return; without std::move all models would be copied.
    return std::move(x.models);
}

}  // namespace mesh_viewer
