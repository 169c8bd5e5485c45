// The input layout of the ZARUD fuzz targets (see fuzz_input.h).
#include "fuzz_input.h"

#include <algorithm>
#include <cstring>

namespace fuzz_input {

namespace {

const std::string PIECES[] = {
    "/", "/", "//", ".", "..", "a", "b", "e", "docs", "sub", "new", "a.txt",
    std::string(47, 'x'), std::string(48, 'y'), "/..", "/.",
};
constexpr size_t PIECE_COUNT = sizeof PIECES / sizeof PIECES[0];

// The bytes behind the prefix: neither zero nor a valid record, and
// different in every sector, so that a region read past the seed's tables
// holds something to judge.
uint8_t background(size_t offset) { return uint8_t(offset * 37 + (offset >> 9) * 11 + 0x5A); }

}  // namespace

int path_piece(const std::string& piece) {
    for (size_t i = 0; i < PIECE_COUNT; ++i) {
        if (PIECES[i] == piece) return int(i);
    }
    return -1;
}

std::string Script::path() {
    const uint8_t shape = byte();
    std::string text;
    for (uint32_t i = 0; i < shape % 8u; ++i) text += PIECES[byte() % PIECE_COUNT];
    return text;
}

std::vector<uint8_t> disk_with_prefix(const uint8_t* prefix, size_t prefix_size, uint32_t sectors) {
    static const std::vector<uint8_t> pattern = [] {
        std::vector<uint8_t> bytes(size_t(DISK_SECTORS) * SECTOR_BYTES);
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = background(i);
        return bytes;
    }();
    std::vector<uint8_t> disk(pattern.begin(), pattern.begin() + ptrdiff_t(std::min(sectors, DISK_SECTORS)) * SECTOR_BYTES);
    std::memcpy(disk.data(), prefix, std::min(prefix_size, disk.size()));
    return disk;
}

std::vector<uint8_t> make_input(const std::vector<uint8_t>& script, const std::vector<uint8_t>& image,
                                uint32_t sectors) {
    std::vector<uint8_t> input(script.begin(), script.end());
    input.resize(SCRIPT_BYTES, 0);
    const size_t take = std::min(image.size(), size_t(sectors) * SECTOR_BYTES);
    input.insert(input.end(), image.begin(), image.begin() + ptrdiff_t(take));
    return input;
}

}  // namespace fuzz_input
