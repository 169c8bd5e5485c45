// What the power-cut writer and the test that cuts its power share: the
// files it keeps on its disk and the one valid content of each version.
//
// File i (0 to FILE_COUNT - 1) is /pc/fI. Version 0 is the empty file that
// the creation leaves; version s >= 1 holds content_length(i, s) bytes:
// "PC", the digit i, "#", s (4 bytes), the length (4 bytes) and its
// complement (4 bytes), then content_byte(i, s, k) for k from 16. A file
// whose bytes are not exactly one version is torn. The lengths run from 16
// to 8192 bytes, so versions take one or two blocks.
// tests/system/test_powercut.py computes the same versions.
#pragma once

#include <stdint.h>

namespace powercut {

constexpr uint32_t FILE_COUNT = 4;
constexpr uint32_t HEADER = 16;
constexpr uint32_t MAX_LENGTH = 8192;
// Replacements made by one boot before it ends.
constexpr uint32_t ROUNDS = 300;

inline uint32_t content_length(uint32_t file, uint32_t version) {
    return version == 0 ? 0 : HEADER + (version * 2731 + file * 1103) % (MAX_LENGTH - HEADER + 1);
}

inline uint8_t content_byte(uint32_t file, uint32_t version, uint32_t k) {
    return static_cast<uint8_t>(k * 13 + version * 7 + file * 31 + (k >> 8));
}

inline void put_u32(uint8_t* at, uint32_t value) {
    for (uint32_t b = 0; b < 4; ++b) at[b] = static_cast<uint8_t>(value >> (8 * b));
}

inline uint32_t get_u32(const uint8_t* at) {
    return at[0] | (uint32_t(at[1]) << 8) | (uint32_t(at[2]) << 16) | (uint32_t(at[3]) << 24);
}

// Writes version `version` of file `file` into `out` (MAX_LENGTH bytes of
// room); returns its length.
inline uint32_t make_content(uint32_t file, uint32_t version, uint8_t* out) {
    const uint32_t length = content_length(file, version);
    if (length == 0) return 0;
    out[0] = 'P';
    out[1] = 'C';
    out[2] = static_cast<uint8_t>('0' + file);
    out[3] = '#';
    put_u32(out + 4, version);
    put_u32(out + 8, length);
    put_u32(out + 12, ~length);
    for (uint32_t k = HEADER; k < length; ++k) out[k] = content_byte(file, version, k);
    return length;
}

// The version that `data` (`length` bytes) is of file `file`, or -1 when it
// is none (a torn or mixed content).
inline long version_of(uint32_t file, const uint8_t* data, uint32_t length) {
    if (length == 0) return 0;
    if (length < HEADER || data[0] != 'P' || data[1] != 'C' || data[2] != '0' + file || data[3] != '#') return -1;
    const uint32_t version = get_u32(data + 4);
    if (version == 0 || version > 0x7FFFFFFF || content_length(file, version) != length) return -1;
    if (get_u32(data + 8) != length || get_u32(data + 12) != ~length) return -1;
    for (uint32_t k = HEADER; k < length; ++k) {
        if (data[k] != content_byte(file, version, k)) return -1;
    }
    return static_cast<long>(version);
}

}  // namespace powercut
