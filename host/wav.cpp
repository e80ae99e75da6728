/*
 * Streams 16-bit stereo samples into a WAV file whose length is not known until the end. open()
 * reserves 44 bytes, write() appends whole frames and counts them in bytes_, and finish() seeks
 * back to fill in the header built from that count. write() returns nothing, so its first failure
 * stays in write_errno_, blocks later writes and is reported by finish().
 */
#include "host/wav.h"

#include <bit>
#include <cerrno>
#include <cstring>
#include <vector>

namespace host {

namespace {

void put32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

void put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

}  // namespace

std::array<uint8_t, 44> wav_header(uint64_t data_bytes) {
    if (data_bytes > kWavMaxData) data_bytes = kWavMaxData;
    const uint32_t data = uint32_t(data_bytes);
    std::array<uint8_t, 44> h{};
    std::memcpy(&h[0], "RIFF", 4);
    // The RIFF size leaves out its own tag and size field, 8 of the 44 header bytes: 1000 data
    // bytes give 1036.
    put32(&h[4], data + 36);
    std::memcpy(&h[8], "WAVEfmt ", 8);
    put32(&h[16], 16);
    put16(&h[20], 1);
    put16(&h[22], 2);
    put32(&h[24], 48000);
    put32(&h[28], 192000);
    put16(&h[32], 4);
    put16(&h[34], 16);
    std::memcpy(&h[36], "data", 4);
    put32(&h[40], data);
    return h;
}

uint64_t wav_room(uint64_t written, uint64_t n) {
    if (written >= kWavMaxData) return 0;
    const uint64_t left = kWavMaxData - written;
    // With 8 bytes left, n = 12 gives 8; n = 6 gives 4, because a partial 4-byte frame is dropped.
    return (n < left ? n : left) & ~uint64_t(3);
}

WavRecorder::~WavRecorder() {
    if (open_) {
        std::string error;
        if (!finish(error)) std::fprintf(stderr, "vorn: %s\n", error.c_str());
    }
}

bool WavRecorder::open(const std::string& path, std::string& error) {
    path_ = path;
    bytes_ = 0;
    write_errno_ = 0;
    limit_reported_ = false;
    std::string why;
    if (!out_.open(path, why)) {
        error = "cannot create WAV file " + path + ": " + why;
        return false;
    }
    const uint8_t zeros[44] = {};
    if (std::fwrite(zeros, 1, sizeof zeros, out_.stream()) != sizeof zeros) {
        error = "cannot write WAV file " + path + ": " + std::strerror(errno);
        out_.abandon();
        return false;
    }
    open_ = true;
    return true;
}

void WavRecorder::write(const int16_t* samples, unsigned frames) {
    if (!open_ || write_errno_) return;
    const uint64_t want = uint64_t(frames) * 4;
    const uint64_t n = wav_room(bytes_, want);
    // A block that only partly fits is cut to its leading frames, and the message appears once per
    // recording.
    if (n < want && !limit_reported_) {
        limit_reported_ = true;
        std::fprintf(stderr, "vorn: WAV file %s reached the 4 GB limit of the format; later sound is not recorded\n",
                     path_.c_str());
    }
    if (n == 0) return;
    size_t done;
    if constexpr (std::endian::native == std::endian::little) {
        done = std::fwrite(samples, 1, size_t(n), out_.stream());
    } else {
        std::vector<uint8_t> le(static_cast<size_t>(n));
        for (size_t i = 0; i < n / 2; ++i) {
            le[2 * i] = uint8_t(uint16_t(samples[i]));
            le[2 * i + 1] = uint8_t(uint16_t(samples[i]) >> 8);
        }
        done = std::fwrite(le.data(), 1, le.size(), out_.stream());
    }
    // A short write can leave errno at 0, which would read as success here, so EIO stands in.
    if (done != size_t(n)) write_errno_ = errno ? errno : EIO;
    bytes_ += done & ~size_t(3);
}

bool WavRecorder::finish(std::string& error) {
    if (!open_) return true;
    // Cleared before any step that can fail, so a second call or the destructor does not commit or
    // abandon again.
    open_ = false;
    int cause = write_errno_;
    // The sizes go into the placeholder at the start; a pipe cannot go back there, so a recording
    // into one keeps the zeros and says so.
    std::FILE* f = out_.stream();
    const auto h = wav_header(bytes_);
    // After an earlier write error the header is not attempted, and cause keeps that first error.
    if (!cause && (std::fseek(f, 0, SEEK_SET) != 0 || std::fwrite(h.data(), 1, h.size(), f) != h.size()))
        cause = errno ? errno : EIO;
    if (cause) {
        out_.abandon();
        error = "cannot write WAV file " + path_ + ": " + std::strerror(cause);
        return false;
    }
    std::string why;
    if (!out_.commit(why)) {
        error = "cannot write WAV file " + path_ + ": " + why;
        return false;
    }
    return true;
}

}  // namespace host
