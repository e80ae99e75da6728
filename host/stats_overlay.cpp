// The overlay's lines, read afresh from the running game's memory every frame.
#include "host/stats_overlay.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "m68k/bus.h"
#include "native/game.h"
#include "native/records.h"

namespace stats_overlay {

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

constexpr uint32_t kYellow = 0xFFFFD040, kWhite = 0xFFFFFFFF, kCyan = 0xFF60D0FF, kGreen = 0xFF60FF60,
                   kRed = 0xFFFF6060, kGrey = 0xFFB0B0B0;

struct Mem {
    m68k::Bus& m;
    int sb(uint32_t a) const { return int8_t(m.read8(a)); }
    unsigned ub(uint32_t a) const { return m.read8(a); }
    int sw(uint32_t a) const { return int16_t(m.read16(a)); }
    unsigned uw(uint32_t a) const { return m.read16(a); }
    int32_t sl(uint32_t a) const { return int32_t(m.read32(a)); }
};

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
    const Mem m{memory};
    std::vector<Line> lines;
    if (m.ub(g::in_flight_flag.addr) == 0) return lines;

    const int view_offset = m.sw(g::view_object_offset.addr);
    const uint32_t v = uint32_t(int32_t(g::object_table) + view_offset);

    lines.push_back(
        {fmt("MISSION %d  enemy level %d  spawned %d/%d  kills %d  result %d  frame %d", m.sb(g::current_mission.addr),
             m.sb(g::pilot_rank.addr), m.sb(g::spawned_count.addr), m.sb(g::spawn_limit.addr), m.sb(g::kill_count.addr),
             m.sb(g::mission_outcome.addr), m.sw(g::frame_word.addr)),
         kYellow});
    lines.push_back(
        {fmt("PLAYER slot %d  pos %d,%d,%d  cell %d,%d", view_offset / int(g::object_record_size), m.sl(v + obj::pos_x),
             m.sl(v + obj::pos_y), m.sl(v + obj::pos_z), m.sw(v + obj::cell_x), m.sw(v + obj::cell_z)),
         kWhite});
    const unsigned ground_bits = m.ub(v + obj::flags3);
    lines.push_back({fmt("  alt %d ft  speed %d kt  fuel %d lb  throttle %d%s%s", feet(m.sl(v + obj::pos_y)),
                         knots(m.sw(v + obj::speed_derived)), m.sl(v + obj::fuel) >> 8, m.sb(v + obj::throttle),
                         (ground_bits & 0x80) ? "  on ground" : "", (ground_bits & 0x08) ? "  AB" : ""),
                     kWhite});
    lines.push_back({fmt("  heading %.1f  pitch %.1f  roll %.1f", m.sw(v + obj::heading) / 80.0,
                         m.sw(v + obj::pitch) / 80.0, m.sw(v + obj::bank) / 80.0),
                     kWhite});
    const unsigned missiles = m.ub(v + obj::missiles);
    lines.push_back({fmt("  AIM-9 %d  AIM-120 %d  gun %d  flares %d  chaff %d", int(missiles >> 4), int(missiles & 15),
                         m.sw(v + obj::gun_rounds), m.sb(g::flares_5ab45.addr), m.sb(g::chaff_5ab44.addr)),
                     kCyan});
    const int state = int(m.ub(v + obj::state) & 15);
    const bool fatal = (m.ub(v + obj::flags32) & 0x02) != 0;
    lines.push_back({fmt("  damage: %s  state %d  flags %04x/%04x", fatal ? "FATAL HIT" : "none", state,
                         m.uw(v + obj::flags0), m.uw(v + obj::flags2)),
                     (state == 0 && !fatal) ? kGreen : kRed});
    const uint32_t log = g::get(m.m, g::pilot_log);
    if (log != 0) {
        lines.push_back(
            {fmt("  log: gun %d/%d  AIM-120 %d/%d  AIM-9 %d/%d  crashes %d  missile hits %d",
                 m.sw(log + pilot_log::kGun), m.sw(log + pilot_log::kGun + 2), m.sw(log + pilot_log::kAim120),
                 m.sw(log + pilot_log::kAim120 + 2), m.sw(log + pilot_log::kAim9), m.sw(log + pilot_log::kAim9 + 2),
                 m.sw(log + pilot_log::kCrashes), m.sw(log + pilot_log::kMissileHits)),
             kGrey});
    }

    int effects = 0;
    for (uint32_t i = 0; i < effect_slot::kSlots; ++i)
        effects += (m.ub(effect_slot::slot(i) + effect_slot::kState) & 1) != 0;

    std::vector<Line> objects;
    int enemies = 0;
    for (uint32_t n = 0; n < obj::kSlots; ++n) {
        const uint32_t r = obj::record(n);
        const unsigned flags1 = m.ub(r + obj::flags1);
        if (!(flags1 & 0x40)) continue;
        const bool viewed = r == v;
        const unsigned kind = m.ub(r + obj::kind);
        const bool enemy = !viewed && (kind & 0xF0) == 0x10 && !(flags1 & 0x08);
        enemies += enemy;
        const double dx = double(int32_t(uint32_t(m.sl(r + obj::pos_x)) - uint32_t(m.sl(v + obj::pos_x))));
        const double dy = double(int32_t(uint32_t(m.sl(r + obj::pos_y)) - uint32_t(m.sl(v + obj::pos_y))));
        const double dz = double(int32_t(uint32_t(m.sl(r + obj::pos_z)) - uint32_t(m.sl(v + obj::pos_z))));
        const double nm = std::sqrt(dx * dx + dy * dy + dz * dz) * 5 / 1024 / 6076;
        const unsigned target = m.ub(r + obj::target);
        const std::string target_text = target == 0xFF  ? std::string("route")
                                        : target < 0x80 ? std::string("-")
                                                        : fmt("#%d", int(target - 0x80));
        objects.push_back(
            {fmt("%2d %02x %-9s %6.1f %6d %5d %4.0f %3d %5d %-5s%s", int(n), kind, viewed ? "player" : kind_name(kind),
                 nm, feet(m.sl(r + obj::pos_y)), knots(m.sw(r + obj::speed_derived)), m.sw(r + obj::heading) / 80.0,
                 int(m.ub(r + obj::state) & 15), m.sw(r + obj::record_state), target_text.c_str(),
                 (m.ub(r + obj::flags0) & 0x80) ? " hidden" : ""),
             viewed  ? kWhite
             : enemy ? kRed
                     : kGrey});
    }

    lines.push_back({fmt("OBJECTS %zu  enemies %d  effects %d/10", objects.size(), enemies, effects), kYellow});
    lines.push_back({" #  k  type       nm     alt ft    kt  hdg st   +76 tgt", kGrey});
    lines.insert(lines.end(), objects.begin(), objects.end());
    return lines;
}

}  // namespace stats_overlay
