#pragma once
// The expected checksums of the three start-up pictures. They are constants of the game's own
// picture check in its boot-check routine, so they are read from that routine's code at run
// time: a CMPI.W #k against the checksum word, or a MOVE.W of that word into Dn followed at once
// by CMPI.W #k,Dn or CMP.W #k,Dn.
#include <cstdint>
#include <optional>

namespace native {

// The constant the game compares the checksum word at `checksum_word` with (one of the three
// words of picture_checksums); none when the routine holds no such compare.
std::optional<uint16_t> picture_check_constant(uint32_t checksum_word);

// Whether the checksum word holds the game's constant. A constant that cannot be found is logged
// once per call and the check passes: a wrong constant would stop the game at its start.
bool picture_check_passes(uint32_t checksum_word);

}  // namespace native
