#pragma once
// WAV recording of the audio output: 48000 Hz, 16-bit, stereo, little-endian PCM.
#include <array>
#include <cstdint>
#include <string>

#include "amiga/write_file.h"

namespace host {

// The RIFF size field is 32 bits: the data chunk can hold at most this many bytes (whole stereo
// frames) so that "data size + 36" still fits.
constexpr uint64_t kWavMaxData = (0xFFFFFFFFull - 36) & ~uint64_t(3);

// The 44-byte header for `data_bytes` sample bytes (sizes beyond the format's limit are cut to it).
std::array<uint8_t, 44> wav_header(uint64_t data_bytes);

// How many of `n` more bytes fit after `written` without passing kWavMaxData (whole frames).
uint64_t wav_room(uint64_t written, uint64_t n);

class WavRecorder {
public:
    WavRecorder() = default;
    WavRecorder(const WavRecorder&) = delete;
    WavRecorder& operator=(const WavRecorder&) = delete;
    // Finishes a recording still open, so a run that unwinds still leaves a valid file.
    ~WavRecorder();

    // Creates the file with a placeholder header; false with the cause in error.
    bool open(const std::string& path, std::string& error);
    bool is_open() const { return open_; }
    // Appends one block of interleaved stereo samples.
    void write(const int16_t* samples, unsigned frames);
    // Writes the final header and puts the file in its place; false (with the cause) when anything
    // of the recording could not be written, and then a file is left only where the recording went
    // in place (a device or pipe).
    bool finish(std::string& error);

    uint64_t data_bytes() const { return bytes_; }
    const std::string& path() const { return path_; }

private:
    amiga::OutputFile out_;
    bool open_ = false;
    std::string path_;
    uint64_t bytes_ = 0;
    int write_errno_ = 0;
    bool limit_reported_ = false;
};

}  // namespace host
