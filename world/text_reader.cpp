// Reading "vorn-world 1" text back into a world. Lenient in layout (white space, comments, section
// order), strict in content: the first faulty line ends the reading with "line N: message".
// Numbers are parsed here, never by the C library's lenient converters, so a field that is not
// wholly a number in range fails its line instead of reading as 0 or wrapping.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "amiga/read_file.h"
#include "world/internal.h"
#include "world/world.h"

namespace world {

namespace {

// std::isspace takes an int that must be EOF or fit an unsigned char, so a byte above 0x7F has to
// lose its sign first; passed as a negative char it would be undefined behaviour.
bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Longest leading decimal number of `s` (optional sign, digits) whose magnitude stays below 2^33;
// returns the number of characters taken, 0 when there is none or it is too large.
size_t scan_decimal(std::string_view s, int64_t& value) {
    size_t i = 0;
    bool negative = false;
    // The sign is taken before the digits are counted, so a lone "+" or "-" leaves i equal to
    // digits and ends as no number.
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    const size_t digits = i;
    int64_t v = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        v = v * 10 + (s[i] - '0');
        // Tested after every digit, so v is at most 2^33 when it is multiplied by ten and a run of
        // digits of any length ends here long before int64_t could overflow.
        if (v > (int64_t(1) << 33)) return 0;
        ++i;
    }
    if (i == digits) return 0;
    value = negative ? -v : v;
    return i;
}

// Longest leading hexadecimal number (optional 0x or 0X) that fits 32 bits; 0 when none.
size_t scan_hex(std::string_view s, uint32_t& value) {
    size_t i = 0;
    // The prefix counts only when a hex digit follows it. "0x1F" takes 4 characters and gives 31,
    // while "0x" alone takes just the "0", which whole_hex then refuses because one of two
    // characters is not the whole word.
    if (s.size() >= 3 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X') && hex_digit(s[2]) >= 0) i = 2;
    const size_t digits = i;
    uint64_t v = 0;
    while (i < s.size() && hex_digit(s[i]) >= 0) {
        v = v * 16 + uint64_t(hex_digit(s[i]));
        if (v > 0xFFFFFFFFu) return 0;
        ++i;
    }
    if (i == digits) return 0;
    value = uint32_t(v);
    return i;
}

// A whole word as a decimal number within [lo, hi].
bool whole_decimal(std::string_view word, int64_t lo, int64_t hi, int64_t& value) {
    // The scan must have used every character: "12a" scans 2 of 3 and fails. The empty test comes
    // first because a failed scan returns 0, which would equal the size of an empty word and let
    // an unset value through to the range test.
    return !word.empty() && scan_decimal(word, value) == word.size() && value >= lo && value <= hi;
}

// A whole word as a hexadecimal number within [0, hi].
bool whole_hex(std::string_view word, uint32_t hi, uint32_t& value) {
    return !word.empty() && scan_hex(word, value) == word.size() && value <= hi;
}

// Fields of one line, read left to right.
class Fields {
public:
    // Only a view is kept, so the text of the line must outlive this object and every word taken
    // from it.
    explicit Fields(std::string_view line) : rest_(line) {}

    // The characters up to the next white space; empty when the line is used up.
    std::string_view word() {
        skip();
        size_t n = 0;
        while (n < rest_.size() && !is_space(rest_[n])) ++n;
        const std::string_view w = rest_.substr(0, n);
        rest_.remove_prefix(n);
        return w;
    }
    // A number field: its longest leading number, the rest left for the next field.
    bool signed32(int32_t& v) { return decimal(INT32_MIN, INT32_MAX, v); }
    // Goes through a 32-bit value so that the range is tested before narrowing; v keeps its old
    // value when the field fails.
    bool signed16(int16_t& v) {
        int32_t x;
        if (!decimal(-32768, 32767, x)) return false;
        v = int16_t(x);
        return true;
    }
    // A leading minus sign wraps around, as formatted extraction into an unsigned type does.
    bool unsigned32(uint32_t& v) {
        skip();
        int64_t x;
        const size_t n = scan_decimal(rest_, x);
        // Both bounds are 2^32 - 1, so the conversion below is modulo 2^32: "-1" becomes
        // 4294967295. Callers with an upper limit, such as pos with its index of at most 59,
        // refuse that value through the limit.
        if (n == 0 || x > int64_t(UINT32_MAX) || x < -int64_t(UINT32_MAX)) return false;
        rest_.remove_prefix(n);
        v = uint32_t(x);
        return true;
    }
    bool hex32(uint32_t& v) {
        skip();
        const size_t n = scan_hex(rest_, v);
        if (n == 0) return false;
        rest_.remove_prefix(n);
        return true;
    }

private:
    void skip() {
        while (!rest_.empty() && is_space(rest_.front())) rest_.remove_prefix(1);
    }
    // Shared by the signed fields. On failure neither v nor the position after the white space
    // moves, and on success only the number is taken, so "5-3" yields 5 and then -3 without a
    // space between them.
    bool decimal(int64_t lo, int64_t hi, int32_t& v) {
        skip();
        int64_t x;
        const size_t n = scan_decimal(rest_, x);
        if (n == 0 || x < lo || x > hi) return false;
        rest_.remove_prefix(n);
        v = int32_t(x);
        return true;
    }
    std::string_view rest_;
};

// substr shortens the count to what is there, so an s shorter than p compares unequal instead of
// being read past its end.
bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// A word of the text as a message shows it: at most 40 characters, "..." after when there were
// more, control bytes as \xNN escapes, so that a huge word or a NUL cannot flood or cut the message.
std::string quoted(std::string_view word) {
    constexpr int kShown = 40;
    std::string out = "'";
    int characters = 0, trailing = 0;
    size_t i = 0;
    for (; i < word.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(word[i]);
        // Up to three UTF-8 continuation bytes belong to the character before them.
        if ((c & 0xC0) == 0x80 && trailing < 3) {
            ++trailing;
        } else {
            trailing = 0;
            // Stops at the start of the 41st character, so the continuation bytes of the 40th are
            // still copied. A word of exactly 40 characters runs to its end and gets no dots,
            // since i then equals the size.
            if (characters++ == kShown) break;
        }
        if (c < 0x20 || c == 0x7F) {
            // Backslash, x, two hex digits and the closing NUL make exactly five bytes.
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02x", c);
            out += escape;
        } else {
            out += char(c);
        }
    }
    out += '\'';
    if (i < word.size()) out += "...";
    return out;
}

// Turns lines into records of the world it was given, one keyword per line. What a line may follow
// is kept between calls: the section, the current map, cell and script table, and the vector that
// spawn lines go to. Each handler returns an empty string or its complaint, and from_text stops at
// the first complaint, so a handler need not undo what it has already stored.
class Reader {
public:
    explicit Reader(World& w) : w_(w) {}

    // Empty on success, else the message for the line.
    std::string line(std::string_view text) {
        Fields f(text);
        const std::string_view key = f.word();
        // Blank lines pass even before the heading, and so do comment lines, because from_text has
        // already cut them down to nothing.
        if (key.empty()) return {};
        if (!magic_) {
            int32_t version;
            // The order of the tests matters: version is set only once signed32 has succeeded, so
            // it must not be compared before that.
            if (key != "vorn-world" || !f.signed32(version) || version != 1) return "expected 'vorn-world 1'";
            magic_ = true;
            return {};
        }
        if (key == "map") return map(f);
        if (key == "cell") return cell(f);
        if (key == "objc") return objc(f);
        if (key == "obj") return obj(f);
        if (key == "scripts") return scripts(f);
        if (key == "script") return script(f);
        if (key == "mission") return mission(f);
        if (key == "spawns") return spawns(f);
        if (key == "spawn") return spawn(f);
        if (key == "pos") return pos(f);
        if (key == "wp") return wp(f);
        if (key == "zone") return zone(f);
        if (key == "newspawn") return newspawn(f);
        if (key == "template") return templ(f);
        return "unknown keyword " + quoted(key);
    }

    // Lets from_text tell a text of nothing but blank lines and comments, which raises no
    // complaint line by line, from one that really began.
    bool magic_seen() const { return magic_; }
    // The number of the line being read; the records it adds keep it.
    void at_line(int number) { line_.value = number; }

private:
    // Map admits cell lines, Scripts admits script lines, and List and Zone both admit spawn
    // lines. Records that stand alone set None, so a spawn line after a wp line, for example, is
    // refused rather than joined to an older list.
    enum class Section { None, Map, Scripts, List, Zone };

    std::string map(Fields& f) {
        const std::string_view name = f.word();
        int id = -1;
        for (int m = 0; m < kMapCount; ++m)
            if (name == kMapName[m]) id = m;
        if (id < 0) return "unknown map " + quoted(name);
        if (w_.have_map[id]) return "map '" + std::string(name) + "' given twice";
        w_.have_map[id] = true;
        map_ = id;
        // Forgets the cell of the map before, so that an object line ahead of this map's first
        // cell line is refused instead of using an index that belongs to another vector.
        cell_ = -1;
        section_ = Section::Map;
        return {};
    }

    std::string cell(Fields& f) {
        if (section_ != Section::Map) return "'cell' outside a map";
        int32_t x, z;
        if (!f.signed32(x) || !f.signed32(z) || x < 0 || x > 127 || z < 0 || z > 127) return "bad cell coordinates";
        // Two cells with the same coordinates are accepted here. The sort at the end of from_text
        // puts them side by side, where validate finds and reports them.
        w_.maps[map_].push_back(Cell{x, z, {}, line_});
        // An index and not a pointer, since the next cell line may make the vector move its
        // elements.
        cell_ = int(w_.maps[map_].size()) - 1;
        return {};
    }

    // Accepts every type that fits seven bits; the narrower rule that types 0 to 15 are scenario
    // slots is left to validate.
    bool type_field(Fields& f, uint8_t& type) {
        int32_t t;
        if (!f.signed32(t) || t < 0 || t > 127) return false;
        type = uint8_t(t);
        return true;
    }

    // The compact form names its subcell and position code directly, so both are stored as given
    // and no conversion from units takes place.
    std::string objc(Fields& f) {
        if (cell_ < 0) return "object outside a cell";
        Object o;
        if (!type_field(f, o.type)) return "bad type";
        int32_t sub, pos;
        if (!f.signed32(sub) || !f.signed32(pos) || sub < 0 || sub > 15 || pos < 0 || pos > 15)
            return "objc needs TYPE SUBCELL POS (0..15)";
        o.compact = true;
        o.subcell = uint8_t(sub);
        o.hi = uint8_t(pos);
        o.line = line_;
        w_.maps[map_][size_t(cell_)].objects.push_back(o);
        return {};
    }

    // X and Z are absolute. Without sub= the subcell and offsets are worked out from the position
    // by object_from_units; with sub= the subcell is fixed by the text and only the offsets from
    // its origin are worked out, which lets an object lie outside the subcell it is filed under.
    std::string obj(Fields& f) {
        if (cell_ < 0) return "object outside a cell";
        Object o;
        o.line = line_;
        if (!type_field(f, o.type)) return "bad type";
        int32_t x, z;
        if (!f.signed32(x) || !f.signed32(z)) return "obj needs TYPE X Z";
        int64_t sub = -1;
        // Options may come in any order, and a repeated one replaces the value before it. An empty
        // word marks the end of the line.
        for (std::string_view opt = f.word(); !opt.empty(); opt = f.word()) {
            if (starts_with(opt, "sub=")) {
                if (!whole_decimal(opt.substr(4), INT32_MIN, INT32_MAX, sub)) return "bad sub=";
            } else if (opt.size() >= 3 && starts_with(opt, "hi=")) {
                int64_t hi;
                if (!whole_decimal(opt.substr(3), 0, 15, hi)) return "bad hi=";
                o.hi = uint8_t(hi);
            } else {
                return "unknown option " + quoted(opt);
            }
        }
        const Cell& cell = w_.maps[map_][size_t(cell_)];
        std::string error;
        if (sub < 0) {
            if (!object_from_units(MapId(map_), cell.x, cell.z, x, z, o, error)) return error;
        } else {
            if (sub > 15) return "bad sub=";
            o.subcell = uint8_t(sub);
            // A copy with zero offsets gives the absolute position of the subcell's own origin, so
            // the difference from X and Z is the offset to store. It is taken in 64 bits, where
            // the difference cannot overflow.
            Object origin = o;
            origin.dx = origin.dz = 0;
            int64_t x0, z0;
            object_units64(MapId(map_), cell, origin, x0, z0);
            int64_t dx = int64_t(x) - x0, dz = int64_t(z) - z0;
            // Far maps store offsets in steps of 4 units: a difference of 40 is stored as 10, and
            // one of 42 is refused because it would be rounded.
            if (map_ != Near) {
                if (dx % 4 != 0 || dz % 4 != 0) return "far map positions must be multiples of 4 units";
                dx /= 4;
                dz /= 4;
            }
            // Tested after the division, so a far map reaches four times as many units from the
            // origin as the near map does.
            if (dx < -32768 || dx > 32767 || dz < -32768 || dz > 32767) return "position out of range";
            o.dx = int16_t(dx);
            o.dz = int16_t(dz);
        }
        w_.maps[map_][size_t(cell_)].objects.push_back(o);
        return {};
    }

    std::string scripts(Fields& f) {
        uint32_t base = 0;
        // Stays -1 both when the word is not a hex number and when it matches no known base, so
        // one message serves both cases.
        int table = -1;
        if (whole_hex(f.word(), 0xFFFFFF, base))
            for (int t = 0; t < kScriptTables; ++t)
                if (base == kScriptBase[t]) table = t;
        if (table < 0) return "unknown script table";
        if (w_.have_scripts[table]) return "script table given twice";
        w_.have_scripts[table] = true;
        w_.scripts[table].base = base;
        w_.scripts[table].line = line_;
        table_ = table;
        section_ = Section::Scripts;
        return {};
    }

    std::string script(Fields& f) {
        if (section_ != Section::Scripts) return "'script' outside a script table";
        auto& scripts = w_.scripts[table_].scripts;
        uint32_t n;
        // The number places nothing; it only has to equal the count of scripts read so far. The
        // first must be 0, the next 1, and a gap or a repeat fails at once.
        if (!f.unsigned32(n) || n != scripts.size()) return "script index out of order";
        std::vector<ScriptStep> steps;
        for (std::string_view word = f.word(); !word.empty(); word = f.word()) {
            const size_t colon = word.find(':');
            if (colon == std::string_view::npos) return "script step must be N:SUBCELLS";
            int64_t neighbour;
            if (!whole_decimal(word.substr(0, colon), 0, 20, neighbour)) return "neighbour must be 0..20";
            ScriptStep step;
            step.neighbour = uint8_t(neighbour);
            step.line = line_;
            for (char c : word.substr(colon + 1)) {
                // A dash adds no subcell, so "3:-" is a step to neighbour 3 with an empty list,
                // the form the writer uses for it. "3:a0" gives subcells 10 and 0, in that order.
                if (c == '-') continue;
                const int d = hex_digit(c);
                if (d < 0) return "bad subcell digit";
                step.subcells.push_back(uint8_t(d));
            }
            steps.push_back(std::move(step));
        }
        scripts.push_back(std::move(steps));
        return {};
    }

    std::string mission(Fields& f) {
        static const char* const form = "mission M V list=ADDR max=N levels=a,b,c,d";
        section_ = Section::None;
        MissionEntry e;
        e.line = line_;
        if (!f.signed32(e.mission) || !f.signed32(e.variant)) return form;
        // Declarators are initialised from left to right, so the three words are taken in the
        // order of the line, and the prefixes must come in that same order.
        const std::string_view list = f.word(), max = f.word(), levels = f.word();
        if (!starts_with(list, "list=") || !starts_with(max, "max=") || !starts_with(levels, "levels=")) return form;
        int64_t m;
        if (!whole_hex(list.substr(5), 0xFFFFFF, e.list) || !whole_decimal(max.substr(4), -32768, 32767, m))
            return form;
        e.max = int16_t(m);
        std::string_view rest = levels.substr(7);
        // The first three fields need a comma after them and the fourth must have none: "1,2,3"
        // fails at the third field and "1,2,3,4,5" at the fourth. An empty field, as in "1,,3,4",
        // fails as a number instead.
        for (int l = 0; l < 4; ++l) {
            const size_t comma = rest.find(',');
            const std::string_view field = rest.substr(0, comma);
            if (l < 3 && comma == std::string_view::npos) return "need 4 level offsets";
            if (l == 3 && comma != std::string_view::npos) return "need 4 level offsets";
            int64_t v;
            if (!whole_decimal(field, -32768, 32767, v)) return form;
            e.levels[l] = int16_t(v);
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        }
        w_.missions.push_back(e);
        return {};
    }

    std::string spawns(Fields& f) {
        SpawnList l;
        l.line = line_;
        if (!whole_hex(f.word(), 0xFFFFFF, l.address)) return "spawns ADDR";
        w_.spawn_lists.push_back(std::move(l));
        // Taken after the push, which may have moved every list; the spawn lines that follow are
        // added straight into the stored list.
        target_ = &w_.spawn_lists.back().spawns;
        section_ = Section::List;
        return {};
    }

    // Reads up to 32 bits and then tests the width, so "12345" is refused as a whole and not split
    // or cut to 16 bits.
    static bool hex_word(Fields& f, uint16_t& v) {
        uint32_t x;
        if (!f.hex32(x) || x > 0xFFFF) return false;
        v = uint16_t(x);
        return true;
    }

    std::string spawn(Fields& f) {
        if (section_ != Section::List && section_ != Section::Zone) return "'spawn' outside a list or zone";
        Spawn s;
        s.line = line_;
        if (!hex_word(f, s.tmpl) || !hex_word(f, s.kind) || !hex_word(f, s.slot) || !hex_word(f, s.pos) ||
            !hex_word(f, s.flags))
            return "spawn needs 5 hex words";
        target_->push_back(s);
        return {};
    }

    std::string pos(Fields& f) {
        section_ = Section::None;
        uint32_t index, offset;
        // The limit on the index also bounds the resize below to 60 entries, whatever number the
        // line holds.
        if (!f.unsigned32(index) || !f.unsigned32(offset) || index > 59 || offset > 32767) return "pos INDEX OFFSET";
        // Entries skipped over are filled with 0xFFFF, which no line can give because offsets end
        // at 32767. "pos 5 8" on an empty table makes six entries, the first five of them 0xFFFF.
        if (w_.positions.size() <= index) w_.positions.resize(index + 1, 0xFFFF);
        // A later line for the entry overwrites an earlier one, and its line is the one named.
        w_.positions[index] = uint16_t(offset);
        std::vector<int>& lines = w_.position_lines.value;
        if (lines.size() <= index) lines.resize(index + 1, 0);
        lines[index] = line_.value;
        return {};
    }

    std::string wp(Fields& f) {
        section_ = Section::None;
        uint32_t offset;
        Waypoint p;
        p.line = line_;
        if (!f.unsigned32(offset) || !f.signed16(p.cx) || !f.signed16(p.cz) || !f.signed16(p.ox) || !f.signed16(p.oz) ||
            !f.signed16(p.h) || offset > 32767)
            return "wp OFFSET CX CZ OX OZ H";
        p.offset = uint16_t(offset);
        w_.waypoints.push_back(p);
        return {};
    }

    // A zone takes over as the target of the spawn lines, just as a spawns line does, so its
    // spawns must follow it before any other record.
    std::string zone(Fields& f) {
        Zone z;
        z.line = line_;
        if (!whole_hex(f.word(), 0xFFFFFF, z.address) || !f.signed16(z.x1) || !f.signed16(z.x2) || !f.signed16(z.z1) ||
            !f.signed16(z.z2))
            return "zone ADDR X1 X2 Z1 Z2";
        w_.zones.push_back(std::move(z));
        target_ = &w_.zones.back().spawns;
        section_ = Section::Zone;
        return {};
    }

    std::string newspawn(Fields& f) {
        section_ = Section::None;
        ExtraSpawn e;
        if (!f.signed32(e.mission)) return "newspawn MISSION TMPL KIND SLOT FLAGS CX CZ OX OZ H";
        if (!hex_word(f, e.tmpl) || !hex_word(f, e.kind) || !hex_word(f, e.slot) || !hex_word(f, e.flags))
            return "newspawn: TMPL KIND SLOT FLAGS are hex words";
        if (!f.signed16(e.cx) || !f.signed16(e.cz) || !f.signed16(e.ox) || !f.signed16(e.oz) || !f.signed16(e.h))
            return "newspawn: position CX CZ OX OZ H";
        // The template is an offset in steps of 20, so 300 is the highest accepted. The slot test
        // looks at bits 4 to 6 only: 0x0203 passes, with 3 in its low bits and the high byte free,
        // and 0x0010 fails.
        if (e.mission < 0 || e.mission > 127 || e.tmpl % 20 != 0 || e.tmpl > 319 || (e.slot & 0x70) != 0 || e.cx < 0)
            return "newspawn: bad mission, template (0..15 x 20), slot (0..15) or position";
        w_.extras.push_back(e);
        return {};
    }

    // The index must be a number but does not place the template; templates are kept in the order
    // of their lines.
    std::string templ(Fields& f) {
        section_ = Section::None;
        uint32_t j;
        Template t;
        if (!f.unsigned32(j)) return "bad template line";
        for (uint32_t* v : {&t.draw, &t.model, &t.lod, &t.lod2, &t.lod3})
            if (!whole_hex(f.word(), 0xFFFFFFFFu, *v)) return "bad template line";
        w_.templates.push_back(t);
        return {};
    }

    World& w_;
    SourceLine line_;
    bool magic_ = false;
    Section section_ = Section::None;
    int map_ = 0;
    // Index of the current cell in the current map; -1 for none.
    int cell_ = -1;
    int table_ = 0;
    // Spawns of the latest spawn list or zone; each is the last of its vector, so it stays put
    // until the next spawns or zone line replaces it.
    std::vector<Spawn>* target_ = nullptr;
};

}  // namespace

// The world is emptied first and filled as lines are read, so after a failure it holds whatever
// came before the faulty line and must not be used as a whole world.
bool from_text(const std::string& text, World& world, std::string& error) {
    world = World{};
    Reader reader(world);
    int number = 0;
    for (size_t at = 0; at < text.size();) {
        // CR, LF and CRLF all end a line.
        size_t end = text.find_first_of("\r\n", at);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + at, end - at);
        // Skipping both bytes of CRLF keeps it from counting as two lines. At the end of a text
        // without a final line break, end equals the size, which compare allows, and at moves past
        // it and ends the loop.
        at = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
        reader.at_line(++number);
        // A '#' begins a comment wherever it stands, even inside a word; without one, find returns
        // npos and the whole line is kept.
        line = line.substr(0, line.find('#'));
        const std::string message = reader.line(line);
        if (!message.empty()) {
            error = "line " + std::to_string(number) + ": " + message;
            return false;
        }
    }
    if (!reader.magic_seen()) {
        error = "empty world file";
        return false;
    }
    // Sorted by z, then x, and only now, because the reader's cell index would point at another
    // cell if the vectors were reordered while lines still came in. Stable, so of two equal cells
    // the later line stays second and is the one validate names.
    for (auto& cells : world.maps)
        std::stable_sort(cells.begin(), cells.end(),
                         [](const Cell& a, const Cell& b) { return a.z != b.z ? a.z < b.z : a.x < b.x; });
    return true;
}

bool load_file(const std::string& path, World& world, std::string& error) {
    std::vector<uint8_t> bytes;
    const amiga::FileRead r = amiga::read_regular_file(path, kMaxWorldFile, bytes);
    if (!r) {
        const bool plain = r.status == amiga::FileRead::cannot_open || r.status == amiga::FileRead::folder;
        error = "cannot open " + path + (plain ? "" : ": " + r.reason);
        return false;
    }
    if (!from_text(std::string(bytes.begin(), bytes.end()), world, error)) {
        error = path + ": " + error;
        return false;
    }
    // Set last, since from_text replaces the whole world and would wipe it.
    world.file.value = path;
    return true;
}

}  // namespace world
