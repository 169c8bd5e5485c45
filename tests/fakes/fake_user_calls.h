// Host stand-in for the ring-3 call routine dided::syscall: it records every
// call in order and models the drawing calls over a small RAM canvas with
// the kernel's clip stack, so tests of user-side drawing code can check both
// the calls made and the pixels they would cover. It also models the user
// heap (calls 42, 43) inside the real user heap's address range
// (0x41000000, 32 MiB: zero-filled blocks, first fit) and a small file tree for
// the file calls (2 on descriptors 3 to 10, 5, 6, 7, 8, 53, 54, 55), and a
// test can answer any call itself through a handler.
#pragma once

#include <stdint.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace fake_user_calls {

constexpr uint32_t CANVAS_WIDTH = 256;
constexpr uint32_t CANVAS_HEIGHT = 192;
// Pixels no call has drawn.
constexpr uint32_t UNTOUCHED = 0x00ABCDEF;

struct Clip {
    uint32_t left, top, right, bottom;  // right and bottom exclusive
};

struct Call {
    uint32_t number;
    uint32_t a, b, c, d, e;
    std::string text;  // call 12: the bytes passed
    Clip clip;         // the clip in force when the call was made
};

// Forgets the calls, fills the canvas with UNTOUCHED and resets the clip stack.
void reset();
const std::vector<Call>& calls();
// Only the calls of one number, in order.
std::vector<Call> calls_of(uint32_t number);
// Canvas pixel; UNTOUCHED outside the canvas too.
uint32_t pixel(uint32_t x, uint32_t y);
// Number of clips pushed and not popped.
uint32_t clip_depth();

// A handler sees every call first (after it is recorded); when it returns a
// value, that is the call's result and the models are not asked. reset()
// removes it.
using Handler = std::function<std::optional<long>(const Call&)>;
void set_handler(Handler handler);

// Heap blocks handed out by call 42 and not yet freed with call 43.
uint32_t heap_blocks();
// Call 42 fails (returns 0) once `count` more allocations have succeeded.
void fail_heap_after(uint32_t count);

// ---- File tree (reset() empties it to a root directory alone) ----
constexpr uint32_t ROOT_INODE = 1;
// Adds a directory or a file (parents must exist); the inode index.
uint32_t add_directory(const std::string& path);
uint32_t add_file(const std::string& path, const std::string& contents);
// The contents of a file; nullopt when there is no such file.
std::optional<std::string> file_contents(const std::string& path);
bool is_directory(const std::string& path);
// Without a file system, call 8 and every file call answer -19.
void set_mounted(bool mounted);
// Descriptors open now.
uint32_t open_files();

}  // namespace fake_user_calls
