// The overlay's lines, read afresh from the running game's memory every frame.
#include "host/stats_overlay.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "m68k/bus.h"
#include "native/access.h"
#include "native/alu68k.h"
#include "native/game.h"
#include "native/records.h"

namespace stats_overlay {

// Text beyond 255 characters is cut off by vsnprintf. The arguments must match the format exactly,
// as with printf.
std::string fmt(const char* format, ...) {
    char buf[256];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    return buf;
}

namespace {

namespace g = native::game;
namespace obj = native::obj;
namespace pilot_log = native::pilot_log;
namespace effect_slot = native::effect_slot;

// Colours are 0xAARRGGBB with full alpha, the layout of the ARGB8888 overlay texture.
constexpr uint32_t kYellow = 0xFFFFD040, kWhite = 0xFFFFFFFF, kCyan = 0xFF60D0FF, kGreen = 0xFF60FF60,
                   kRed = 0xFFFF6060, kGrey = 0xFFB0B0B0;

// Exact kinds come first, then the high four bits give a general name: 0x17 is "aircraft", while
// 0x02 matches neither and gives "?". Names have to stay within 9 characters to fit the type
// column.
const char* kind_name(unsigned kind) {
    switch (kind) {
    case 0x00: return "AIM-9";
    case 0x01: return "AIM-120";
    case 0x10: return "fighter";
    case 0x12:
    case 0x13: return "hostile";
    case 0x14: return "airliner";
    case 0x15: return "cruise";
    case 0x16: return "AF One";
    case 0x20: return "carrier";
    case 0x32: return "parachute";
    default: break;
    }
    switch (kind & 0xF0) {
    case 0x10: return "aircraft";
    case 0x20: return "ship";
    case 0x30: return "object";
    default: return "?";
    }
}

// Speed words count in twelfths of a knot; the sign is the direction of travel.
int knots(int speed_word) { return std::abs(speed_word) / 12; }
// Altitude longs: 1024 units are 5 feet.
int feet(int32_t y) { return (y >> 10) * 5; }

}  // namespace

std::vector<Line> build(m68k::Bus& memory) {
    // The game's memory read as the natives read it; the overlay shows every game byte signed.
    native::BusView m{memory};
    using native::alu68k::sext_b;
    std::vector<Line> lines;
    // Outside a flight the list stays empty, which present takes as nothing to show.
    if (m.get(g::in_flight_flag) == 0) return lines;

    // A byte offset into the object table; dividing it by the record size gives the slot number
    // printed below.
    const int view_offset = m.get(g::view_object_offset);
    const uint32_t v = obj::viewed_record(m);

    lines.push_back(
        {fmt("MISSION %d  enemy level %d  spawned %d/%d  kills %d  result %d  frame %d", m.get(g::current_mission),
             m.get(g::pilot_rank), sext_b(m.get(g::spawned_count)), sext_b(m.get(g::spawn_limit)),
             sext_b(m.get(g::kill_count)), sext_b(m.get(g::mission_outcome)), m.get(g::frame_word)),
         kYellow});
    lines.push_back({fmt("PLAYER slot %d  pos %d,%d,%d  cell %d,%d", view_offset / int(g::object_record_size),
                         m.s32(v + obj::pos_x), m.s32(v + obj::pos_y), m.s32(v + obj::pos_z), m.s16(v + obj::cell_x),
                         m.s16(v + obj::cell_z)),
                     kWhite});
    const uint32_t ground_bits = m.u8(v + obj::flags3);
    // Fuel is held in 256ths of a pound, so 1792000 prints as 7000.
    lines.push_back(
        {fmt("  alt %d ft  speed %d kt  fuel %d lb  throttle %d%s%s", feet(m.s32(v + obj::pos_y)),
             knots(m.s16(v + obj::speed_derived)), m.s32(v + obj::fuel) >> 8, m.s8(v + obj::throttle),
             (ground_bits & obj::kOnGround) ? "  on ground" : "", (ground_bits & obj::kAfterburner) ? "  AB" : ""),
         kWhite});
    // Angles count 80 units to the degree: 7200 prints as 90.0.
    lines.push_back({fmt("  heading %.1f  pitch %.1f  roll %.1f", m.s16(v + obj::heading) / 80.0,
                         m.s16(v + obj::pitch) / 80.0, m.s16(v + obj::bank) / 80.0),
                     kWhite});
    // Two counts share one byte, AIM-9 in the high four bits and AIM-120 in the low four: 0x24 is
    // 2 and 4.
    const uint32_t missiles = m.u8(v + obj::missiles);
    lines.push_back({fmt("  AIM-9 %d  AIM-120 %d  gun %d  flares %d  chaff %d", int(missiles >> 4), int(missiles & 15),
                         m.s16(v + obj::gun_rounds), m.get(g::flares_left), m.get(g::chaff_left)),
                     kCyan});
    const int state = int(m.u8(v + obj::state) & obj::kVariant);
    const bool fatal = (m.u8(v + obj::flags32) & obj::kFatalHit) != 0;
    // The text follows the fatal-hit bit alone, but the colour also turns red for any nonzero
    // state.
    lines.push_back({fmt("  damage: %s  state %d  flags %04x/%04x", fatal ? "FATAL HIT" : "none", state,
                         m.u16(v + obj::flags01), m.u16(v + obj::flags23)),
                     (state == 0 && !fatal) ? kGreen : kRed});
    const uint32_t log = m.get(g::pilot_log);
    // A zero address means there is no log, and its line is left out. Each pair printed with a
    // slash is two neighbouring 16-bit words.
    if (log != 0) {
        lines.push_back(
            {fmt("  log: gun %d/%d  AIM-120 %d/%d  AIM-9 %d/%d  crashes %d  missile hits %d",
                 m.s16(log + pilot_log::gun), m.s16(log + pilot_log::gun + 2), m.s16(log + pilot_log::aim120),
                 m.s16(log + pilot_log::aim120 + 2), m.s16(log + pilot_log::aim9), m.s16(log + pilot_log::aim9 + 2),
                 m.s16(log + pilot_log::crashes), m.s16(log + pilot_log::missile_hits)),
             kGrey});
    }

    int effects = 0;
    for (uint32_t i = 0; i < effect_slot::kSlots; ++i)
        effects += (m.u8(effect_slot::slot(i) + effect_slot::state) & effect_slot::kInUse) != 0;

    // Rows are collected apart because the heading above them needs the totals, known only after
    // the loop.
    std::vector<Line> objects;
    int enemies = 0;
    for (uint32_t n = 0; n < obj::kSlots; ++n) {
        const uint32_t r = obj::record(n);
        const uint32_t flags1 = m.u8(r + obj::flags1);
        // Inactive slots are passed over, so the row numbers can have gaps. The viewed object gets
        // a row and counts in the total.
        if (!(flags1 & obj::kActive)) continue;
        const bool viewed = r == v;
        const uint32_t kind = m.u8(r + obj::kind);
        // An enemy is any object of kinds 0x10 to 0x1F, other than the viewed one, whose 0x08 bit
        // in flags1 is clear.
        const bool enemy = !viewed && (kind & 0xF0) == 0x10 && !(flags1 & 0x08);
        enemies += enemy;
        // Subtracting unsigned and then reading the result as signed gives the right difference
        // even across the wrap: 0x10 - 0xFFFFFFF0 is 0x20, or 32. The doubles keep the squares
        // below from overflowing.
        const double dx = double(int32_t(m.u32(r + obj::pos_x) - m.u32(v + obj::pos_x)));
        const double dy = double(int32_t(m.u32(r + obj::pos_y) - m.u32(v + obj::pos_y)));
        const double dz = double(int32_t(m.u32(r + obj::pos_z) - m.u32(v + obj::pos_z)));
        // 1024 units are 5 feet and a nautical mile is 6076 feet, so one mile is about 1244365
        // units.
        const double nm = std::sqrt(dx * dx + dy * dy + dz * dz) * 5 / 1024 / 6076;
        const uint32_t target = m.u8(r + obj::target);
        // 0xFF has to be tested first, or it would print as #127. Below 0x80 there is no target
        // slot; from 0x80 up the rest is the slot number, so 0x83 prints #3.
        const std::string target_text = target == 0xFF  ? std::string("route")
                                        : target < 0x80 ? std::string("-")
                                                        : fmt("#%d", int(target - 0x80));
        // The field widths here line up with the column titles added after the loop; change both
        // together.
        objects.push_back(
            {fmt("%2d %02x %-9s %6.1f %6d %5d %4.0f %3d %5d %-5s%s", int(n), kind, viewed ? "player" : kind_name(kind),
                 nm, feet(m.s32(r + obj::pos_y)), knots(m.s16(r + obj::speed_derived)), m.s16(r + obj::heading) / 80.0,
                 int(m.u8(r + obj::state) & obj::kVariant), m.s16(r + obj::record_state), target_text.c_str(),
                 (m.u8(r + obj::flags0) & obj::kHidden) ? " hidden" : ""),
             viewed  ? kWhite
             : enemy ? kRed
                     : kGrey});
    }

    lines.push_back({fmt("OBJECTS %zu  enemies %d  effects %d/10", objects.size(), enemies, effects), kYellow});
    // The st column holds the kVariant bits of the state byte, and +76 the record_state word.
    lines.push_back({" #  k  type       nm     alt ft    kt  hdg st   +76 tgt", kGrey});
    lines.insert(lines.end(), objects.begin(), objects.end());
    return lines;
}

}  // namespace stats_overlay
