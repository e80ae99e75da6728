// Booting a game: find its executable on the disk image or in a folder of unpacked files, lay
// the hunks out as the AmigaOS loader does, relocate, trap the delay routine, seed the free
// list, install the natives and let the operating-system emulation start the program. Also the
// readers of the loaded image's files and the executable-offset to address mapping.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "amiga/adf.h"
#include "amiga/hle.h"
#include "amiga/hunk.h"
#include "amiga/machine.h"
#include "amiga/read_file.h"

namespace amiga {

namespace {

// Offset of the game's delay routine in its executable.
constexpr uint32_t kDelayOffset = 0x8DA;
constexpr uint16_t kDelayTrap = 0xAF02;
// Free RAM the loaded program must leave above itself: the game allocates its buffers there.
constexpr uint64_t kMinFree = 0x10000;

// Reads a whole executable; `why` says what stood in the way. Only a regular file that could
// fit the machine's RAM is read at all: a device, a pipe or a huge file would hang the reader or
// exhaust memory first.
bool read_whole(const std::string& path, std::vector<uint8_t>& out, std::string& why) {
    const FileRead r = read_regular_file(path, Machine::kRamSize, out);
    switch (r.status) {
    case FileRead::ok: return true;
    case FileRead::folder:
    case FileRead::not_regular: why = " (not a regular file)"; break;
    case FileRead::too_large:
        why = " (larger than the machine's " + std::to_string(Machine::kRamSize) + " bytes of RAM)";
        break;
    default: why.clear(); break;
    }
    return false;
}

std::string unplaceable(const HunkFile& exe) {
    return exe.unplaceable(Machine::kLoadBase, Machine::kRamSize, kMinFree);
}

}  // namespace

bool Machine::boot(const std::string& path) {
    data_path = path;
    from_image = false;
    adf.reset();
    struct stat st {};
    const bool exists = ::stat(path.c_str(), &st) == 0;
    const int stat_errno = errno;
    const bool is_file = exists && S_ISREG(st.st_mode);
    if (save_dir.empty()) save_dir = is_file ? "." : path;
    // Only a disk image or a folder of unpacked files can hold the game.
    if (!exists) {
        log("cannot open %s: %s\n", path.c_str(), std::strerror(stat_errno));
        return false;
    }
    if (!is_file && !S_ISDIR(st.st_mode)) {
        log("cannot open %s: not a regular file or a folder\n", path.c_str());
        return false;
    }

    HunkFile exe;
    if (is_file) {
        adf = std::make_unique<Adf>();
        std::string why;
        if (!adf->load(path, &why)) {
            log("cannot open ADF %s (%s)\n", path.c_str(), why.c_str());
            adf.reset();
            return false;
        }
        const std::vector<uint8_t> bytes = disk_read(kExeName);
        if (bytes.empty()) {
            log("ADF %s has no '%s' executable\n", path.c_str(), kExeName);
            adf.reset();
            return false;
        }
        if (!exe.parse(bytes, &why) || !(why = unplaceable(exe)).empty()) {
            log("ADF executable is not a valid hunk file (%s)\n", why.c_str());
            adf.reset();
            return false;
        }
        from_image = true;
        log("loaded executable from ADF %s (%zu bytes)\n", path.c_str(), bytes.size());
    } else {
        const std::string file = path + "/" + kExeName;
        std::vector<uint8_t> bytes;
        std::string why;
        if (!read_whole(file, bytes, why)) {
            log("cannot load %s%s\n", file.c_str(), why.c_str());
            return false;
        }
        if (!exe.parse(bytes, &why) || !(why = unplaceable(exe)).empty()) {
            log("cannot load %s (%s)\n", file.c_str(), why.c_str());
            return false;
        }
    }

    // What a save state records of the executable: the one laid out now, not whatever the disk
    // or folder holds at the first save.
    exe_id = exe.identity();
    exe_id_known = true;

    // Segment list: an 8-byte header (length, BPTR to the next segment) before every hunk.
    uint64_t end = 0;
    hunk_addrs = exe.layout(kLoadBase, &end);
    hunk_sizes.clear();
    for (const Hunk& h : exe.hunks) hunk_sizes.push_back(h.size);
    const uint32_t cursor = uint32_t(end);
    for (size_t k = 0; k < exe.hunks.size(); ++k) {
        const Hunk& h = exe.hunks[k];
        const uint32_t addr = hunk_addrs[k];
        const size_t n = std::min<size_t>(h.data.size(), h.size);
        if (n) std::copy_n(h.data.begin(), n, memory.begin() + addr);
        write32(addr - 8, h.size + 8);
        write32(addr - 4, k + 1 < hunk_addrs.size() ? (hunk_addrs[k + 1] - 4) / 4 : 0);
        for (const auto& [target, offsets] : h.relocs)
            for (uint32_t o : offsets) write32(addr + o, read32(addr + o) + hunk_addrs[target]);
    }
    const uint32_t load_end = (cursor + 0xFFF) & ~uint32_t(0xFFF);

    if (!coverage_path.empty()) {
        coverage.assign(load_end, 0);
        load_image.assign(memory.begin(), memory.begin() + load_end);
    }

    // The trap replaces the delay routine's first word, which must lie whole inside one hunk.
    const uint32_t delay = patch_address(kDelayOffset);
    if (delay != 0 && patch_address(kDelayOffset + 1) == delay + 1) write16(delay, kDelayTrap);
    else log("executable ends before offset 0x%x: no delay trap written\n", kDelayOffset);

    free_list.clear();
    free_list[load_end] = kRamSize - load_end;
    ram_top = load_end;
    setup_recomp(load_end);
    setup_native();
    hle->boot(hunk_addrs[0], (hunk_addrs[0] - 4) / 4);
    return true;
}

bool Machine::disk_has(const std::string& amiga_path) const {
    return adf && adf->entries.count(Adf::fold(amiga_path)) != 0;
}

std::vector<uint8_t> Machine::disk_read(const std::string& amiga_path) const {
    if (!adf) return {};
    const auto it = adf->entries.find(Adf::fold(amiga_path));
    if (it == adf->entries.end() || it->second.size < 0) return {};
    return adf->read_file(it->second.block);
}

int Machine::disk_size(const std::string& amiga_path) const {
    if (!adf) return -1;
    const auto it = adf->entries.find(Adf::fold(amiga_path));
    if (it == adf->entries.end() || it->second.size < 0) return -1;
    // A damaged header may claim more than the image holds; no read can give more than that.
    return int(std::min<uint64_t>(uint64_t(it->second.size), adf->image.size()));
}

uint32_t Machine::patch_address(uint32_t offset) const {
    for (size_t i = 0; i < hunk_addrs.size() && i < hunk_sizes.size(); ++i) {
        if (offset < hunk_sizes[i]) return hunk_addrs[i] + offset;
        offset -= hunk_sizes[i];
    }
    return 0;
}

}  // namespace amiga
