/*
 * Builds and recognises slot file names purely as text, never touching the disk; a hidden
 * temporary is recognised by stripping its wrapping and putting the rest through the same slot
 * test.
 */
#include "amiga/state_files.h"

#include <cctype>
#include <string_view>

namespace amiga {

namespace {

constexpr std::string_view kStem = kStateStem, kExtension = ".sav";
// The random part of a save's hidden temporary.
constexpr size_t kTempTail = 6;

// "state" + a decimal number, a negative one included, + ".sav".
bool is_slot_name(std::string_view name) {
    // Leaves at least one character for the number, so front() below is valid; "state.sav" is
    // refused here.
    if (name.size() <= kStem.size() + kExtension.size()) return false;
    if (!same_ignoring_case(name.substr(0, kStem.size()), kStem) ||
        !same_ignoring_case(name.substr(name.size() - kExtension.size()), kExtension))
        return false;
    std::string_view number = name.substr(kStem.size(), name.size() - kStem.size() - kExtension.size());
    // Only one minus is dropped: "state-.sav" then fails as empty, "state--3.sav" on its second
    // minus.
    if (number.front() == '-') number.remove_prefix(1);
    if (number.empty()) return false;
    for (char c : number)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

bool same_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string state_file(const std::string& save_dir, const std::string& number) {
    return save_dir + "/" + std::string(kStem) + number + std::string(kExtension);
}

bool is_state_file_name(const std::string& name) {
    if (is_slot_name(name)) return true;
    const std::string_view n = name;
    // The size test comes first so the unsigned subtractions cannot wrap. For
    // ".state3.sav.Ab12Cd", 18 characters, the second dot is at 11 and substr(1, 10) gives
    // "state3.sav".
    return n.size() > 2 + kTempTail && n.front() == '.' && n[n.size() - kTempTail - 1] == '.' &&
           is_slot_name(n.substr(1, n.size() - kTempTail - 2));
}

}  // namespace amiga
