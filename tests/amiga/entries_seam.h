#pragma once
// The base of the dos tests' seams: the host's entries as dos sees them, replaced for as long as
// the seam lives. Its entries start as the host's own, which the seam's own calls go on to.
#include "amiga/hle.h"
#include "amiga/host_entries.h"
#include "amiga/machine.h"

namespace hle_dos_test {

class EntriesSeam {
public:
    explicit EntriesSeam(amiga::Machine& m) : m_(m), before_(m.hle->host_entries) {
        entries = own;
        m_.hle->host_entries = &entries;
    }
    ~EntriesSeam() { m_.hle->host_entries = before_; }
    EntriesSeam(const EntriesSeam&) = delete;
    EntriesSeam& operator=(const EntriesSeam&) = delete;

protected:
    const amiga::HostEntries& own = amiga::HostEntries::host();
    amiga::HostEntries entries;

private:
    amiga::Machine& m_;
    const amiga::HostEntries* before_;
};

}  // namespace hle_dos_test
