// The disk image's entries as open files read them: one copy in memory per entry, shared by
// every handle on it and bounded in all, read through a stream of each handle's own.
#include "amiga/image_stream.h"

#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "amiga/adf.h"
#include "amiga/machine.h"

namespace amiga {

namespace {

struct ImageCursor {
    std::shared_ptr<const Hle::ImageCopy> copy;
    int64_t pos = 0;
};

ssize_t cursor_read(void* cookie, char* buf, size_t size) {
    auto* c = static_cast<ImageCursor*>(cookie);
    const std::vector<uint8_t>& bytes = c->copy->bytes;
    if (c->pos >= int64_t(bytes.size())) return 0;
    const size_t n = std::min(size, size_t(int64_t(bytes.size()) - c->pos));
    std::memcpy(buf, bytes.data() + c->pos, n);
    c->pos += int64_t(n);
    return ssize_t(n);
}

int cursor_seek(void* cookie, off64_t* offset, int whence) {
    auto* c = static_cast<ImageCursor*>(cookie);
    const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? c->pos : int64_t(c->copy->bytes.size());
    // As on a regular file: anywhere from the start on, past the end included.
    if ((*offset > 0 && base > INT64_MAX - *offset) || base + *offset < 0) {
        errno = EINVAL;
        return -1;
    }
    c->pos = base + *offset;
    *offset = c->pos;
    return 0;
}

int cursor_close(void* cookie) {
    delete static_cast<ImageCursor*>(cookie);
    return 0;
}

}  // namespace

FILE* image_stream(std::shared_ptr<const Hle::ImageCopy> copy) {
    auto* cursor = new ImageCursor{std::move(copy), 0};
    cookie_io_functions_t io{};
    io.read = cursor_read;
    io.seek = cursor_seek;
    io.close = cursor_close;
    FILE* fp = fopencookie(cursor, "rb", io);
    if (!fp) delete cursor;
    return fp;
}

int64_t Hle::image_copy_bytes() const {
    std::set<const ImageCopy*> counted;
    int64_t total = 0;
    for (const auto& entry : files) {
        const ImageCopy* c = entry.second.image.get();
        if (c && counted.insert(c).second) total += int64_t(c->bytes.size());
    }
    return total;
}

FILE* Hle::open_image(const std::string& name, std::shared_ptr<ImageCopy>& copy) {
    const std::string entry = Adf::fold(name);
    std::shared_ptr<ImageCopy> c;
    for (const auto& kv : files)
        if (kv.second.image && kv.second.image->entry == entry) c = kv.second.image;
    if (!c) {
        // What the run holds in copies is bounded: a damaged image whose many names share one
        // chain of blocks would otherwise cost a whole copy per name.
        if (image_copy_bytes() + std::max(machine.disk_size(name), 0) > kMaxImageCopyBytes) {
            errno = ENOMEM;
            return nullptr;
        }
        c = std::make_shared<ImageCopy>();
        c->entry = entry;
        c->bytes = machine.disk_read(name);
    }
    FILE* fp = image_stream(c);
    if (fp) copy = std::move(c);
    return fp;
}

}  // namespace amiga
