#pragma once
// The game disks the real program's end-to-end tests boot: any executable under the game's name,
// and the game that only loops.
#include <cstdint>
#include <string>
#include <vector>

#include "run_program.h"
#include "tests/fixtures/adf_writer.h"
#include "tests/fixtures/hunk_writer.h"

namespace testrun {

// bra.s * at the entry. The hunk is long enough for the delay trap boot writes at offset 0x8DA.
inline std::vector<uint8_t> busy_loop_exe() {
    std::vector<uint8_t> code(0x900, 0);
    code[0] = 0x60;
    code[1] = 0xFE;
    return fixtures::hunk_file({fixtures::HunkSpec(fixtures::HunkSpec::code, code)});
}

// A disk holding `exe` as the game, as "game.adf" in `tmp`; its path.
inline std::string game_disk(const TempDir& tmp, const std::vector<uint8_t>& exe) {
    fixtures::AdfWriter w(fixtures::AdfWriter::ffs_disk);
    w.add_file("Torvane Skylance", exe);
    const std::vector<uint8_t> image = w.build();
    const std::string adf = tmp / "game.adf";
    write_file(adf, std::string(image.begin(), image.end()));
    return adf;
}

}  // namespace testrun
