// The overlay's lines, read afresh from the running game's memory every frame.
#include "host/stats_overlay.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "amiga/machine.h"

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

// Game variables.
constexpr uint32_t kInFlightFlag = 0x5AA8D;
constexpr uint32_t kViewObjectOffset = 0x5ABD6;
constexpr uint32_t kPilotLog = 0x2D03C;
constexpr uint32_t kCurrentMission = 0x5AB9E;
constexpr uint32_t kPilotRank = 0x5AB9F;
constexpr uint32_t kSpawnedCount = 0x5ABA1;
constexpr uint32_t kSpawnLimit = 0x5ABA2;
constexpr uint32_t kKillCount = 0x5ABA3;
constexpr uint32_t kMissionOutcome = 0x5AA90;
constexpr uint32_t kFrameWord = 0x5ABD2;
constexpr uint32_t kFlares = 0x5AB45;
constexpr uint32_t kChaff = 0x5AB44;
constexpr uint32_t kObjectTable = 0x5B47C;
constexpr uint32_t kObjectSize = 512;
constexpr uint32_t kEffectSlots = 0x5AF6A;
constexpr uint32_t kEffectSize = 128;

constexpr uint32_t kYellow = 0xFFFFD040, kWhite = 0xFFFFFFFF, kCyan = 0xFF60D0FF, kGreen = 0xFF60FF60,
                   kRed = 0xFFFF6060, kGrey = 0xFFB0B0B0;

struct Mem {
    amiga::Machine& m;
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

std::vector<Line> build(amiga::Machine& machine) {
    const Mem m{machine};
    std::vector<Line> lines;
    if (m.ub(kInFlightFlag) == 0) return lines;

    const int view_offset = m.sw(kViewObjectOffset);
    const uint32_t v = uint32_t(int32_t(kObjectTable) + view_offset);

    lines.push_back({fmt("MISSION %d  enemy level %d  spawned %d/%d  kills %d  result %d  frame %d",
                         m.sb(kCurrentMission), m.sb(kPilotRank), m.sb(kSpawnedCount), m.sb(kSpawnLimit),
                         m.sb(kKillCount), m.sb(kMissionOutcome), m.sw(kFrameWord)),
                     kYellow});
    lines.push_back({fmt("PLAYER slot %d  pos %d,%d,%d  cell %d,%d", view_offset / 512, m.sl(v + 20), m.sl(v + 24),
                         m.sl(v + 28), m.sw(v + 6), m.sw(v + 8)),
                     kWhite});
    const unsigned ground_bits = m.ub(v + 3);
    lines.push_back({fmt("  alt %d ft  speed %d kt  fuel %d lb  throttle %d%s%s", feet(m.sl(v + 24)),
                         knots(m.sw(v + 110)), m.sl(v + 114) >> 8, m.sb(v + 43),
                         (ground_bits & 0x80) ? "  on ground" : "", (ground_bits & 0x08) ? "  AB" : ""),
                     kWhite});
    lines.push_back({fmt("  heading %.1f  pitch %.1f  roll %.1f", m.sw(v + 104) / 80.0, m.sw(v + 102) / 80.0,
                         m.sw(v + 106) / 80.0),
                     kWhite});
    const unsigned missiles = m.ub(v + 95);
    lines.push_back({fmt("  AIM-9 %d  AIM-120 %d  gun %d  flares %d  chaff %d", int(missiles >> 4),
                         int(missiles & 15), m.sw(v + 96), m.sb(kFlares), m.sb(kChaff)),
                     kCyan});
    const int state = int(m.ub(v + 124) & 15);
    const bool fatal = (m.ub(v + 32) & 0x02) != 0;
    lines.push_back({fmt("  damage: %s  state %d  flags %04x/%04x", fatal ? "FATAL HIT" : "none", state, m.uw(v + 0),
                         m.uw(v + 2)),
                     (state == 0 && !fatal) ? kGreen : kRed});
    const uint32_t log = m.m.read32(kPilotLog);
    if (log != 0) {
        lines.push_back({fmt("  log: gun %d/%d  AIM-120 %d/%d  AIM-9 %d/%d  crashes %d  missile hits %d",
                             m.sw(log + 58), m.sw(log + 60), m.sw(log + 62), m.sw(log + 64), m.sw(log + 66),
                             m.sw(log + 68), m.sw(log + 70), m.sw(log + 72)),
                         kGrey});
    }

    int effects = 0;
    for (uint32_t i = 0; i < 10; ++i) effects += (m.ub(kEffectSlots + kEffectSize * i + 39) & 1) != 0;

    std::vector<Line> objects;
    int enemies = 0;
    for (uint32_t n = 0; n < 16; ++n) {
        const uint32_t r = kObjectTable + kObjectSize * n;
        const unsigned flags1 = m.ub(r + 1);
        if (!(flags1 & 0x40)) continue;
        const bool viewed = r == v;
        const unsigned kind = m.ub(r + 98);
        const bool enemy = !viewed && (kind & 0xF0) == 0x10 && !(flags1 & 0x08);
        enemies += enemy;
        const double dx = double(int32_t(uint32_t(m.sl(r + 20)) - uint32_t(m.sl(v + 20))));
        const double dy = double(int32_t(uint32_t(m.sl(r + 24)) - uint32_t(m.sl(v + 24))));
        const double dz = double(int32_t(uint32_t(m.sl(r + 28)) - uint32_t(m.sl(v + 28))));
        const double nm = std::sqrt(dx * dx + dy * dy + dz * dz) * 5 / 1024 / 6076;
        const unsigned target = m.ub(r + 56);
        const std::string target_text =
            target == 0xFF ? std::string("route") : target < 0x80 ? std::string("-") : fmt("#%d", int(target - 0x80));
        objects.push_back({fmt("%2d %02x %-9s %6.1f %6d %5d %4.0f %3d %5d %-5s%s", int(n), kind,
                               viewed ? "player" : kind_name(kind), nm, feet(m.sl(r + 24)), knots(m.sw(r + 110)),
                               m.sw(r + 104) / 80.0, int(m.ub(r + 124) & 15), m.sw(r + 76), target_text.c_str(),
                               (m.ub(r + 0) & 0x80) ? " hidden" : ""),
                           viewed ? kWhite : enemy ? kRed : kGrey});
    }

    lines.push_back({fmt("OBJECTS %zu  enemies %d  effects %d/10", objects.size(), enemies, effects), kYellow});
    lines.push_back({" #  k  type       nm     alt ft    kt  hdg st   +76 tgt", kGrey});
    lines.insert(lines.end(), objects.begin(), objects.end());
    return lines;
}

}  // namespace stats_overlay
