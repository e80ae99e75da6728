/*
 * Takes Amiga names apart into components and turns host errno values into AmigaDOS codes; the
 * functions keep no state, and names_state_file expects the component list that split_name fills.
 */
#include "amiga/amiga_name.h"

#include <cerrno>

#include "amiga/os_layout.h"
#include "amiga/state_files.h"

namespace amiga {

using namespace os;

bool split_name(const std::string& name, std::vector<std::string>& comps) {
    comps.clear();
    const size_t colon = name.find(':');
    const std::string rest = colon == std::string::npos ? name : name.substr(colon + 1);
    // A bare prefix such as "df0:" names the volume itself and succeeds with no components; past
    // this point an empty component means failure.
    if (rest.empty()) return true;
    size_t start = 0;
    for (;;) {
        const size_t slash = rest.find('/', start);
        const std::string c = rest.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (c.empty() || c == "." || c == ".." || c.find_first_of("\\:") != std::string::npos ||
            c.find('\0') != std::string::npos)
            return false;
        comps.push_back(c);
        if (slash == std::string::npos) break;
        // After a trailing slash start equals the length, so "a/" yields an empty component and is
        // refused with "a" left in comps.
        start = slash + 1;
    }
    return true;
}

bool names_state_file(const std::vector<std::string>& comps) {
    return !comps.empty() && is_state_file_name(comps.front());
}

int32_t amigados_code(int host_errno, bool writing) {
    switch (host_errno) {
    case EMFILE:
    case ENFILE:
    case ENOMEM: return kErrorNoFreeStore;
    case ENOSPC:
    case EFBIG:
    case EDQUOT: return kErrorDiskFull;
    case EROFS: return kErrorDiskWriteProtected;
    case EACCES:
    case EPERM: return writing ? kErrorWriteProtected : kErrorReadProtected;
    default: return kErrorObjectNotFound;
    }
}

}  // namespace amiga
