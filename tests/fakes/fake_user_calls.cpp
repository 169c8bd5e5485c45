// Host stand-in for dided::syscall (see fake_user_calls.h). Fills (11) and
// images (15, opaque pixels only) paint the canvas inside the current clip;
// text (12) is recorded with its clip; clips (19, 20) nest like the kernel's.
// The heap, the file calls and a test's handler are described in the
// header. Every other call answers 0 except the drawing calls, which answer
// what they covered, and text, which answers its length.
#include "fake_user_calls.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>

#include <sanitizer/asan_interface.h>
#include <sys/mman.h>

#include "abi/records.h"
#include "abi/syscalls.h"
#include "runtime/syscalls.h"

namespace fake_user_calls {
namespace {

// Answers user-mode system calls inside the test process. The entry point at the end records each
// call, offers it to the test's handler, then tries the file tree and finally the heap, drawing
// and window calls; the first to give an answer ends the search. Drawing goes through the top of
// the clip stack onto one canvas, and files live in a map of nodes reached by inode number. All
// state is global, and reset restores it except for the heap blocks, which stay until they are
// freed.
std::vector<Call> recorded;
std::vector<uint32_t> canvas(CANVAS_WIDTH* CANVAS_HEIGHT, UNTOUCHED);
// The bottom entry covers the whole canvas and is not popped, so clips.back() can be read at any
// time.
std::vector<Clip> clips{{0, 0, CANVAS_WIDTH, CANVAS_HEIGHT}};
Handler handler;
// The heap: blocks inside the real user heap's range (USER_HEAP_ADDRESS,
// 32 MiB; an address from 0x80000000 on would read as an error number),
// first fit, zero-filled, sizes in 16-byte granules like the kernel's. Each
// block is followed by a 16-byte gap that AddressSanitizer watches, and
// freed blocks are poisoned, so overruns and uses after free are caught.
constexpr uint32_t HEAP_ADDRESS = 0x41000000;
constexpr uint32_t HEAP_BYTES = 0x2000000;
constexpr uint32_t HEAP_GRANULE = 16;
// The order by address matters: the first-fit search walks the blocks from low to high.
std::map<uint32_t, uint32_t> heap;  // address -> size (with the gap)
// Empty means no limit; a number is how many more allocation calls may get past the budget check.
std::optional<uint32_t> heap_budget;

// Maps the heap range once; false when the range is taken in this process.
bool heap_mapped() {
    // The static initialiser runs once, so a failed mapping is remembered too and every later
    // allocation answers 0.
    static const bool mapped = [] {
        // MAP_FIXED_NOREPLACE keeps mmap from replacing an existing mapping. A system that does
        // not know the flag may return a different address, so the result is compared with the
        // wanted address, which also covers MAP_FAILED.
        void* area = mmap(reinterpret_cast<void*>(HEAP_ADDRESS), HEAP_BYTES, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE, -1, 0);
        if (area != reinterpret_cast<void*>(HEAP_ADDRESS)) return false;
        // The whole range starts poisoned, and an allocation opens just the bytes it hands out.
        ASAN_POISON_MEMORY_REGION(area, HEAP_BYTES);
        return true;
    }();
    return mapped;
}

// Rounds up to a multiple, so 17 with alignment 16 gives 32. The alignment must not be 0, and
// value + alignment - 1 must fit in 32 bits.
uint32_t align_up(uint32_t value, uint32_t alignment) { return (value + alignment - 1) / alignment * alignment; }

// The file tree: inode index -> node; children in creation order.
struct Node {
    bool directory;
    std::string name;
    std::string contents;
    std::vector<uint32_t> children;
};
std::map<uint32_t, Node> nodes;
uint32_t next_inode = ROOT_INODE + 1;
bool mounted = true;
struct OpenFile {
    uint32_t inode;
    uint32_t position;
};
std::map<uint32_t, OpenFile> descriptors;

constexpr long ERROR_NO_ENTRY = -2;
constexpr long ERROR_BAD_HANDLE = -9;
constexpr long ERROR_NO_DEVICE = -19;
constexpr long ERROR_IS_DIRECTORY = -21;
constexpr long ERROR_INVALID = -22;
constexpr long ERROR_TOO_MANY = -24;

// Also serves as first-time setup: an empty node map means the tree has not been built.
// Descriptors are dropped with the nodes because they refer to them by inode number.
void reset_tree() {
    nodes.clear();
    nodes[ROOT_INODE] = Node{true, "", "", {}};
    next_inode = ROOT_INODE + 1;
    descriptors.clear();
    mounted = true;
}

// Empty parts are dropped, so "//a/b/" gives a and b, and "/" gives no parts, which makes find
// answer the root. The names "." and ".." get no special treatment.
std::vector<std::string> components(const std::string& path) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : path) {
        if (c == '/') {
            if (!part.empty()) parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty()) parts.push_back(part);
    return parts;
}

// The inode of an absolute path, or 0.
uint32_t find(const std::string& path) {
    if (path.empty() || path[0] != '/') return 0;
    uint32_t inode = ROOT_INODE;
    for (const std::string& part : components(path)) {
        const Node& node = nodes[inode];
        // A file in the middle of a path ends the search: for /f/x with f a file, the step for x
        // stops here.
        if (!node.directory) return 0;
        uint32_t next = 0;
        for (uint32_t child : node.children)
            if (nodes[child].name == part) next = child;
        if (next == 0) return 0;
        inode = next;
    }
    return inode;
}

// Creates the last component of `path` under its existing parent; -2 for a
// missing parent, -22 for an existing entry or a bad name.
long create(const std::string& path, bool directory, const std::string& contents) {
    std::vector<std::string> parts = components(path);
    if (path.empty() || path[0] != '/' || parts.empty()) return ERROR_INVALID;
    const std::string name = parts.back();
    // An over-long name gets the same answer as a missing parent.
    if (name.size() > 47) return ERROR_NO_ENTRY;
    std::string parent_path = "/";
    // For /a/b/c this builds "/a/b/"; for /c the loop does not run and the parent stays the root.
    for (size_t i = 0; i + 1 < parts.size(); ++i) parent_path += parts[i] + "/";
    const uint32_t parent = find(parent_path);
    if (parent == 0 || !nodes[parent].directory) return ERROR_NO_ENTRY;
    if (find(path) != 0) return ERROR_INVALID;
    const uint32_t inode = next_inode++;
    nodes[inode] = Node{directory, name, contents, {}};
    nodes[parent].children.push_back(inode);
    return long(inode);
}

std::string user_string(uint32_t address) {
    return address == 0 ? std::string() : std::string(reinterpret_cast<const char*>(uintptr_t(address)));
}

// An empty result means the call is not one for the file tree and the caller should go on looking;
// a result holding 0 is a real answer.
std::optional<long> file_call(const Call& call) {
    using namespace abi;
    switch (call.number) {
        case SYSCALL_FILE_ROOT_INODE:
            return mounted ? long(ROOT_INODE) : ERROR_NO_DEVICE;
        case SYSCALL_FILE_OPEN: {
            if (!mounted) return ERROR_NO_DEVICE;
            if (call.b != 0) return ERROR_INVALID;
            const uint32_t inode = find(user_string(call.a));
            if (inode == 0) return ERROR_NO_ENTRY;
            if (nodes[inode].directory) return ERROR_IS_DIRECTORY;
            // Takes the lowest free number from 3 to 10, so eight files can be open at once and a
            // closed number is handed out again.
            for (uint32_t fd = 3; fd <= 10; ++fd)
                if (descriptors.count(fd) == 0) {
                    descriptors[fd] = OpenFile{inode, 0};
                    return long(fd);
                }
            return ERROR_TOO_MANY;
        }
        case SYSCALL_FILE_CLOSE:
            return descriptors.erase(call.a) ? 0 : ERROR_BAD_HANDLE;
        case SYSCALL_READ: {
            // Descriptors 0 to 2 do not belong to the tree; reads from them end in the default
            // answer 0 unless the handler takes them.
            if (call.a < 3) return std::nullopt;
            auto open = descriptors.find(call.a);
            if (open == descriptors.end()) return ERROR_BAD_HANDLE;
            if (call.c > 4096) return ERROR_INVALID;
            const std::string& data = nodes[open->second.inode].contents;
            // A file may have been rewritten shorter since it was opened, leaving the position
            // past its end. The clamp then gives 0 bytes left instead of a wrapped count: position
            // 10 in a 3-byte file gives 3 - 3.
            const uint32_t left = uint32_t(data.size()) - std::min<uint32_t>(open->second.position, data.size());
            const uint32_t count = std::min(left, call.c);
            std::memcpy(reinterpret_cast<void*>(uintptr_t(call.b)), data.data() + open->second.position, count);
            open->second.position += count;
            return long(count);
        }
        case SYSCALL_DIRECTORY_CHILD: {
            if (!mounted) return ERROR_NO_DEVICE;
            auto node = nodes.find(call.a);
            if (node == nodes.end() || !node->second.directory) return ERROR_INVALID;
            // An index past the last child answers 0, which ends a listing; a filled entry answers
            // 1.
            if (call.b >= node->second.children.size()) return 0;
            const uint32_t child = node->second.children[call.b];
            DirectoryEntry entry = {};
            entry.inode = child;
            entry.type = nodes[child].directory ? DIRECTORY_ENTRY_DIRECTORY : DIRECTORY_ENTRY_FILE;
            entry.size = uint32_t(nodes[child].contents.size());
            // The entry was zeroed and the last byte is left alone, so a name that is cut short
            // still ends in a zero.
            std::strncpy(entry.name, nodes[child].name.c_str(), sizeof(entry.name) - 1);
            std::memcpy(reinterpret_cast<void*>(uintptr_t(call.c)), &entry, sizeof(entry));
            return 1;
        }
        case SYSCALL_FILE_CREATE:
        case SYSCALL_DIRECTORY_CREATE:
            if (!mounted) return ERROR_NO_DEVICE;
            // Success answers the new inode number, not 0.
            return create(user_string(call.a), call.number == SYSCALL_DIRECTORY_CREATE, "");
        case SYSCALL_FILE_WRITE: {
            if (!mounted) return ERROR_NO_DEVICE;
            if (call.c > 8192) return ERROR_INVALID;
            const uint32_t inode = find(user_string(call.a));
            if (inode == 0) return ERROR_NO_ENTRY;
            if (nodes[inode].directory) return ERROR_IS_DIRECTORY;
            // Replaces the whole contents instead of appending, and leaves the positions of open
            // descriptors where they were.
            nodes[inode].contents.assign(reinterpret_cast<const char*>(uintptr_t(call.b)), call.c);
            return long(call.c);
        }
        default:
            return std::nullopt;
    }
}

// Serves both heap calls. Freeing needs the exact start address of a live block, while an
// allocation answers the block's address, or 0 when it fails.
long heap_call(const Call& call) {
    if (call.number == abi::SYSCALL_HEAP_FREE) {
        auto block = heap.find(call.a);
        if (block == heap.end()) return ERROR_INVALID;
        // Poisoning comes before the erase, because the erase invalidates the iterator that holds
        // the address and size.
        ASAN_POISON_MEMORY_REGION(reinterpret_cast<void*>(uintptr_t(block->first)), block->second);
        heap.erase(block);
        return 0;
    }
    // After fail_heap_after(2), two allocation calls get past this point and the third answers 0.
    // A call that fails further down has used up its share as well.
    if (heap_budget) {
        if (*heap_budget == 0) return 0;
        --*heap_budget;
    }
    if (!heap_mapped()) return 0;
    const uint32_t alignment = call.b < HEAP_GRANULE ? HEAP_GRANULE : call.b;
    if (call.a > HEAP_BYTES || alignment > HEAP_BYTES) return 0;
    // A request for 0 bytes is treated as 1, so it still gets a block of its own. A request for 20
    // bytes gives 32 here and 48 with the gap.
    const uint64_t wanted = align_up(std::max<uint32_t>(call.a, 1), HEAP_GRANULE);
    const uint64_t size = wanted + HEAP_GRANULE;  // the watched gap after the block
    uint64_t cursor = HEAP_ADDRESS;
    for (const auto& [address, length] : heap) {
        cursor = align_up(uint32_t(cursor), alignment);
        // The order of the two tests matters: the subtraction is unsigned and would wrap if the
        // aligned cursor had already passed this block.
        if (address >= cursor && address - cursor >= size) break;
        cursor = uint64_t(address) + length;
    }
    // When the loop runs out of blocks, the cursor stands at the end of the last one and may be
    // unaligned. After a break it is aligned already and this changes nothing.
    cursor = (cursor + alignment - 1) / alignment * alignment;
    if (cursor + size > uint64_t(HEAP_ADDRESS) + HEAP_BYTES) return 0;
    void* block = reinterpret_cast<void*>(uintptr_t(cursor));
    heap[uint32_t(cursor)] = uint32_t(size);
    // Opens the rounded request only, so the 16 bytes behind it stay poisoned.
    ASAN_UNPOISON_MEMORY_REGION(block, size_t(wanted));
    std::memset(block, 0, size_t(wanted));
    return long(cursor);
}

Clip intersect(const Clip& clip, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    // The sums are made in 64 bits so that a huge width cannot wrap: x 5 with w 0xFFFFFFFF is
    // simply cut at the clip's right edge.
    const uint64_t right = uint64_t(x) + w;
    const uint64_t bottom = uint64_t(y) + h;
    Clip result{std::max(clip.left, x), std::max(clip.top, y),
                uint32_t(std::min<uint64_t>(clip.right, right)), uint32_t(std::min<uint64_t>(clip.bottom, bottom))};
    // A rectangle outside the clip comes out with its edges crossed. For a clip from 0 to 10 and x
    // 20, left is 20 and right 10; pulling left back to 10 makes the width 0, where the
    // subtraction in fill would otherwise wrap.
    if (result.left > result.right) result.left = result.right;
    if (result.top > result.bottom) result.top = result.bottom;
    return result;
}

long fill(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t colour) {
    const Clip area = intersect(clips.back(), x, y, w, h);
    for (uint32_t row = area.top; row < area.bottom; ++row)
        for (uint32_t column = area.left; column < area.right; ++column) canvas[row * CANVAS_WIDTH + column] = colour;
    // Counts the pixels left after clipping, so a 10 by 10 fill with half its columns outside the
    // clip answers 50.
    return long(area.right - area.left) * long(area.bottom - area.top);
}

long blit(uint32_t x, uint32_t y, const uint32_t* pixels, uint32_t w, uint32_t h) {
    const Clip area = intersect(clips.back(), x, y, w, h);
    for (uint32_t row = area.top; row < area.bottom; ++row)
        for (uint32_t column = area.left; column < area.right; ++column) {
            // The source position is measured from the image's own corner, not the clipped one: an
            // image at x 5 under a clip starting at 8 begins with its column 3.
            const uint32_t source = pixels[(row - y) * w + (column - x)];
            if ((source >> 24) == 0xFF) canvas[row * CANVAS_WIDTH + column] = source;
        }
    // Unlike fill, this answers the full image size, whatever was clipped or skipped as not
    // opaque.
    return long(w) * long(h);
}

}  // namespace

// Lifts the allocation limit but leaves the heap map alone, so blocks not yet freed still count in
// heap_blocks.
void reset() {
    recorded.clear();
    std::fill(canvas.begin(), canvas.end(), UNTOUCHED);
    clips.assign(1, Clip{0, 0, CANVAS_WIDTH, CANVAS_HEIGHT});
    handler = nullptr;
    heap_budget.reset();
    reset_tree();
}

void set_handler(Handler new_handler) { handler = std::move(new_handler); }

uint32_t heap_blocks() { return uint32_t(heap.size()); }

void fail_heap_after(uint32_t count) { heap_budget = count; }

uint32_t add_directory(const std::string& path) {
    // Builds the root on first use, so a test may add entries without calling reset beforehand.
    if (nodes.empty()) reset_tree();
    const long inode = create(path, true, "");
    // The negative error numbers of create all become 0 here, so the reason for a failure is not
    // passed on.
    return inode > 0 ? uint32_t(inode) : 0;
}

uint32_t add_file(const std::string& path, const std::string& contents) {
    if (nodes.empty()) reset_tree();
    const long inode = create(path, false, contents);
    return inode > 0 ? uint32_t(inode) : 0;
}

// An empty result stands for a missing path or a directory, which keeps both apart from a file
// with no contents.
std::optional<std::string> file_contents(const std::string& path) {
    const uint32_t inode = find(path);
    if (inode == 0 || nodes[inode].directory) return std::nullopt;
    return nodes[inode].contents;
}

bool is_directory(const std::string& path) {
    const uint32_t inode = find(path);
    return inode != 0 && nodes[inode].directory;
}

void set_mounted(bool value) { mounted = value; }

uint32_t open_files() { return uint32_t(descriptors.size()); }

const std::vector<Call>& calls() { return recorded; }

std::vector<Call> calls_of(uint32_t number) {
    std::vector<Call> result;
    for (const Call& call : recorded)
        if (call.number == number) result.push_back(call);
    return result;
}

uint32_t pixel(uint32_t x, uint32_t y) {
    // A position off the canvas reads the same as a pixel nobody has painted.
    if (x >= CANVAS_WIDTH || y >= CANVAS_HEIGHT) return UNTOUCHED;
    return canvas[y * CANVAS_WIDTH + x];
}

uint32_t clip_depth() { return uint32_t(clips.size() - 1); }

}  // namespace fake_user_calls

long dided::syscall(uint32_t number, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e) {
    using namespace fake_user_calls;
    // The record carries the clip in force before this call takes effect, so a push shows the
    // outer clip and a pop the one it removes.
    Call call{number, a, b, c, d, e, {}, clips.back()};
    if (number == abi::SYSCALL_GRAPHICS_DRAW_TEXT && c != 0) {
        // The text is copied by its given length, so the record outlives the caller's buffer and
        // needs no terminator.
        call.text.assign(reinterpret_cast<const char*>(uintptr_t(c)), d);
    }
    // Recording comes before the handler, so calls that the handler answers itself are in the log
    // too.
    recorded.push_back(call);
    if (handler) {
        // A handler that returns an empty result passes the call on to the built-in answers.
        if (std::optional<long> answer = handler(call)) return *answer;
    }
    if (nodes.empty()) reset_tree();
    if (std::optional<long> answer = file_call(call)) return *answer;
    switch (number) {
        case abi::SYSCALL_HEAP_ALLOC:
        case abi::SYSCALL_HEAP_FREE:
            return heap_call(call);
        case abi::SYSCALL_GRAPHICS_FILL_RECT:
            return fill(a, b, c, d, e);
        case abi::SYSCALL_GRAPHICS_DRAW_TEXT:
            // Text leaves the canvas untouched; a test checks it through the recorded call.
            return long(d);
        case abi::SYSCALL_GRAPHICS_BLIT:
            return blit(a, b, reinterpret_cast<const uint32_t*>(uintptr_t(c)), d, e);
        case abi::SYSCALL_GRAPHICS_PUSH_CLIP:
            // Intersecting with the current top means a nested clip can shrink the area but not
            // widen it. An empty area is pushed as well, so each push needs its own pop.
            clips.push_back(intersect(clips.back(), a, b, c, d));
            return 0;
        case abi::SYSCALL_GRAPHICS_POP_CLIP:
            // Refusing the last pop keeps the full-canvas entry that recording and drawing read
            // through clips.back().
            if (clips.size() == 1) return -22;
            clips.pop_back();
            return 0;
        case abi::SYSCALL_WINDOW_CREATE:
            // The desktop's raised area: no window is open in the fake, so
            // all seven records are free.
            return e == abi::WINDOW_CREATE_RAISED_AREA ? 7 : 0;
        default:
            return 0;
    }
}
