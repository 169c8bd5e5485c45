// The input layout shared by the two ZARUD fuzz targets and their seed maker.
//
// An input is a fixed-size operation script followed by the first bytes of a
// disk image:
//
//   bytes 0..SCRIPT_BYTES-1   the script (missing bytes read as 0)
//   bytes SCRIPT_BYTES..      the image from sector 0 on
//
// The seeds hold only the metadata sectors of small valid images (the
// superblock, the inode table and the allocation table), so the mutations
// fall on the structures the code must judge; the rest of the disk is a
// fixed pattern laid behind them, the same for every run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// A broken promise of the code under test: reported, then the run is ended
// as a crash, so libFuzzer keeps the input.
#define FUZZ_CHECK(condition)                                                                       \
    do {                                                                                            \
        if (!(condition)) {                                                                         \
            std::fprintf(stderr, "FUZZ_CHECK failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
            std::abort();                                                                           \
        }                                                                                           \
    } while (0)

namespace fuzz_input {

constexpr size_t SCRIPT_BYTES = 32;
constexpr uint32_t SECTOR_BYTES = 512;
// The disk the prefix is laid on: 96 sectors (48 KiB), room for every
// image of the seeds and for mutations that grow their regions.
constexpr uint32_t DISK_SECTORS = 96;
// Largest input worth mutating: the script and eight sectors of metadata.
constexpr size_t MAX_INPUT_BYTES = SCRIPT_BYTES + 8 * SECTOR_BYTES;

// The operations of the kernel file-system target's script, chosen by a
// byte modulo ZARUD_OP_COUNT; each reads its arguments from the bytes after it.
enum ZarudOp : uint8_t {
    OP_FIND,            // path
    OP_CHILD,           // directory byte, index byte, path capacity byte
    OP_INODE,           // index word, path capacity byte
    OP_READ_RANGE,      // index byte, offset word, length word
    OP_READ_FILE,       // index byte, capacity word
    OP_REPLACE,         // index byte, length word, content byte
    OP_CREATE_FILE,     // path
    OP_CREATE_DIR,      // path
    OP_REMOUNT,         // -
    OP_INJECT_FAILURE,  // byte: bit 0 write (1) or read (0), the rest which command from now
    OP_DELETE,          // path
    OP_RENAME,          // path, path
    ZARUD_OP_COUNT
};

// The operations of the image tool's script; the first two script bytes
// choose the image size (see fuzz_zarud_tool.cpp), then operations follow.
enum ToolOp : uint8_t {
    TOOL_PUT,    // path, length word, content byte
    TOOL_MKDIR,  // path
    TOOL_RM,     // path
    TOOL_CAT,    // path
    TOOL_LS,     // path
    TOOL_MV,     // path, path
    TOOL_OP_COUNT
};

// Index of a piece of Script::path()'s vocabulary, for seeds.
int path_piece(const std::string& piece);

// Reads script bytes in order; once they run out every read yields 0.
class Script {
public:
    Script(const uint8_t* data, size_t size) : data(data), size(size < SCRIPT_BYTES ? size : SCRIPT_BYTES) {}
    bool done() const { return position >= size; }
    uint8_t byte() { return position < size ? data[position++] : 0; }
    uint16_t word() {
        const uint16_t low = byte();
        return uint16_t(low | byte() << 8);
    }
    // A path of up to seven pieces from a small vocabulary: separators, "."
    // and "..", the names the seeds use, and names of 47 and 48 characters,
    // so that the length limits are reached.
    std::string path();

private:
    const uint8_t* data;
    size_t size;
    size_t position = 0;
};

// The image part of an input.
inline const uint8_t* image_bytes(const uint8_t* data, size_t size) {
    return size > SCRIPT_BYTES ? data + SCRIPT_BYTES : data + size;
}
inline size_t image_size(size_t size) { return size > SCRIPT_BYTES ? size - SCRIPT_BYTES : 0; }

// `sectors` sectors (at most DISK_SECTORS) of the background pattern with
// the image prefix (`prefix_size` bytes, cut to the disk) laid over their start.
std::vector<uint8_t> disk_with_prefix(const uint8_t* prefix, size_t prefix_size, uint32_t sectors = DISK_SECTORS);

// An input made of `script` and the first `sectors` sectors of `image` (for the seed maker).
std::vector<uint8_t> make_input(const std::vector<uint8_t>& script, const std::vector<uint8_t>& image,
                                uint32_t sectors);

}  // namespace fuzz_input
