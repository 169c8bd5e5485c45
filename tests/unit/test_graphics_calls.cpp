// The graphics calls (kernel/syscalls/graphics.cpp) over a host pixel array
// standing in for the hardware frame buffer: the result of every call and
// its limits, the global clip stack with its overflow count, alpha blending,
// the mouse pointer painted on the hardware buffer and hidden from the
// presented pixels, the pointer's mouse target, and the window entry points
// used by process management and the input call.
//
// User memory is modelled by host arrays declared readable or writable to
// the faked mem::Vmm::is_user_range; the calling process is a test variable.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "abi/errors.h"
#include "abi/syscalls.h"
#include "fake_fb_env.h"
#include "fake_ports.h"
#include "graphics/frame_buffer.h"
#include "memory/vmm.h"
#include "syscalls/common.h"
#include "syscalls/graphics.h"
#include "syscalls/syscall.h"
#include "task/thread.h"
#include "lib/kernel_log.h"

// ---------------------------------------------------------------------------
// Stand-ins for the caller's identity, the input focus and the user-pointer
// check.

namespace {
// One stretch of host memory that the faked range check accepts. A test buffer becomes valid user
// memory when a region for it is added, and a read-only region is how a test gets a call's output
// pointer refused.
struct UserRegion {
    unsigned long start, length;
    bool writable;
};
// Emptied by the Rig constructor, so a test has to build its Rig first and declare its buffers
// afterwards. Declared the other way round, the buffers would be refused with ERROR_BAD_ADDRESS.
std::vector<UserRegion> user_regions;
// Answered by the faked thread_current_process_id. call() overwrites it and does not put it back,
// so entry points called directly afterwards run as the last caller.
unsigned long caller_pid = 1;
unsigned long focused_pid = 0;
// The process ids handed the input focus, in order. Tests clear it in mid-test so that a later
// check sees only the focus changes of the step before it.
std::vector<unsigned long> focus_calls;

// Lets the code under test use `object` as user memory.
template <typename T>
void allow_user(const T& object, bool writable) {
    // The size comes from the static type, so an array passed by reference is declared with all
    // its elements. For a container this would cover the object and not its heap data; the blit
    // test with a std::vector adds its region by hand for that reason.
    user_regions.push_back({reinterpret_cast<unsigned long>(&object), sizeof(object), writable});
}
}  // namespace

namespace mem {
// The range has to lie inside a single region: two neighbouring regions are not joined, and a
// writable request skips a read-only region but may still match a later one.
bool Vmm::is_user_range(unsigned long start, unsigned long length, bool writable) const {
    for (const UserRegion& region : user_regions) {
        // The subtraction is reached only when start is not below the region, so the unsigned
        // difference is a true offset and cannot wrap.
        if (start < region.start || start - region.start > region.length) continue;
        // Compares with the bytes left after the offset instead of adding start and length, which
        // could wrap. Example: 4 bytes from offset 510 of a 513-byte text leave 513 - 510 = 3, and
        // 4 > 3 is refused.
        if (length > region.length - (start - region.start)) continue;
        // An empty range is accepted inside a region but not at the address just past its end,
        // which belongs to no byte of it.
        if (length == 0 && start == region.start + region.length) continue;
        if (writable && !region.writable) continue;
        return true;
    }
    return false;
}
}  // namespace mem

// The kernel lock as a depth per processor, and the tick counter.
unsigned long lock_depth[2] = {0, 0};
// Selects the lock_depth slot that the faked lock functions and thread_yield use. The array has
// two slots, so only 0 and 1 are usable values.
unsigned long cpu_index = 0;
// Moves only when a test sets it, so the time a frame has been held is exact and does not depend
// on how fast the test runs.
unsigned long tick_now = 0;

namespace kernel {
namespace smp {
unsigned long current_cpu() { return cpu_index; }
void kernel_enter() { ++lock_depth[cpu_index]; }
void kernel_leave() {
    // A leave at depth 0 changes nothing, which keeps the unsigned counter from wrapping to a huge
    // depth.
    if (lock_depth[cpu_index] > 0) --lock_depth[cpu_index];
}
}  // namespace smp
unsigned long timer_get_ticks() { return tick_now; }
// Yields, with the lock depth each one found.
std::vector<unsigned long> yields;
// Does not switch threads; it stores the lock depth at the moment of the yield. An entry of 0
// therefore shows that the lock had already been given back when the turn was offered.
void thread_yield() { yields.push_back(lock_depth[cpu_index]); }
unsigned long thread_current_process_id() { return caller_pid; }
void process_set_input_focus(unsigned long process_id) {
    // Records the request even when the process already has the focus, so a superfluous focus
    // change also shows up in a comparison of the whole list.
    focus_calls.push_back(process_id);
    focused_pid = process_id;
}
}  // namespace kernel

namespace {

using namespace abi;
using graphics::FrameBuffer;
namespace sc = kernel::syscalls;

constexpr uint32_t W = 80;
constexpr uint32_t H = 60;
// The colour a fresh Rig shows on all W x H hardware pixels. Tests count it to prove that nothing
// has reached the screen yet, or that a region was left alone, so it must differ from the colours
// they draw with.
constexpr uint32_t STARTUP = 0xFF1E1E1E;
constexpr uint32_t WHITE = 0xFFFFFFFF;
constexpr uint32_t BLACK = 0xFF000000;
constexpr uint32_t RED = 0xFFFF0000;
constexpr uint32_t GREEN = 0xFF00FF00;
constexpr uint32_t BLUE = 0xFF0000FF;

// An address no test declares as user memory (kernel space).
constexpr uint32_t BAD_POINTER = 0x00001000;
constexpr uint32_t RAISED = abi::WINDOW_CREATE_RAISED_AREA;
constexpr uint32_t PLACE = abi::WINDOW_CREATE_PLACE;

// One object serves all rigs. It keeps no buffers of its own for the tests: the faked
// is_user_range reads the global region list instead.
mem::Vmm vmm;

// Issues call `number` as process `pid` through the group handler; the
// result register as a signed value.
long call(unsigned long pid, uint32_t number, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0, uint32_t d = 0,
          uint32_t e = 0) {
    // Set before the handler runs because the handler learns its caller from
    // thread_current_process_id and not from the register frame.
    caller_pid = pid;
    // Registers that the call does not pass stay zero, so unused arguments are the same on each
    // run.
    kernel::Registers frame = {};
    frame.eax = number;
    frame.ebx = a;
    frame.ecx = b;
    frame.edx = c;
    frame.esi = d;
    frame.edi = e;
    sc::handle_graphics(&frame);
    return static_cast<long>(frame.eax);
}

// Keeps the low 32 bits because the registers carry 32-bit arguments. Host objects passed this way
// must have addresses that fit in 32 bits, or the range check would see another address than
// allow_user declared.
uint32_t word(const void* pointer) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer)); }

// A frame buffer over a host screen, handed to the graphics calls and reset.
// Without `with_framebuffer` the calls see none.
struct Rig {
    explicit Rig(bool with_framebuffer = true, uint32_t width = W, uint32_t height = H) : screen(width, height) {
        fake::reset_fb_env();
        user_regions.clear();
        focus_calls.clear();
        focused_pid = 0;
        caller_pid = 1;
        lock_depth[0] = lock_depth[1] = 0;
        cpu_index = 0;
        tick_now = 0;
        kernel::yields.clear();
        // The calls check user pointers through this object, so it is set before the first call
        // can be issued and taken away again by the destructor.
        sc::active_virtual_memory = &vmm;
        if (with_framebuffer) {
            fb = std::make_unique<FrameBuffer>(&screen.info);
            fb->initialize(vmm);
        }
        // fb.get() is null when no frame buffer was asked for; this is the state in which drawing
        // calls answer ERROR_NO_DEVICE.
        sc::initialize_graphics(fb.get());
        // The graphics state is global and outlives a Rig. The reset gives the new test an empty
        // clip stack, no open frame and a hidden pointer at (0, 0).
        sc::reset_graphics();
    }
    // The order matters. The first reset may still compose an open frame, so it needs the live
    // frame buffer; then the buffer is detached, and the second reset runs in the state without
    // one. The members are destroyed only after this body, so the graphics calls no longer hold
    // the pointer when the buffer goes away.
    ~Rig() {
        sc::reset_graphics();
        sc::initialize_graphics(nullptr);
        sc::reset_graphics();
        sc::active_virtual_memory = nullptr;
    }
    // Reads what the hardware shows, including the painted mouse pointer; get_presented_pixel
    // gives the picture without it.
    uint32_t hw(uint32_t x, uint32_t y) { return screen.hardware(x, y); }
    // Hardware pixels of `colour` inside [left, right) x [top, bottom).
    unsigned count(uint32_t colour, uint32_t left = 0, uint32_t top = 0, uint32_t right = W, uint32_t bottom = H) {
        unsigned n = 0;
        for (uint32_t y = top; y < bottom; ++y)
            for (uint32_t x = left; x < right; ++x) n += hw(x, y) == colour;
        return n;
    }
    // Pixel of process `pid`'s layer (1 = background, >= 2 its window).
    uint32_t layer(unsigned long pid, uint32_t x, uint32_t y) {
        // Selecting the process is a lasting change in the frame buffer, not a temporary one. The
        // pixel read is from the layer, so it shows drawing that has not been composed to the
        // hardware yet.
        fb->select_process(pid);
        return fb->get_pixel(x, y);
    }
    // Hardware pixels that differ from the presented buffer.
    unsigned differences() {
        // With the pointer hidden the result must be 0; with it visible the result is the number
        // of pointer pixels whose colour differs from the picture beneath.
        unsigned n = 0;
        for (uint32_t y = 0; y < screen.height; ++y)
            for (uint32_t x = 0; x < screen.width; ++x) n += hw(x, y) != fb->get_presented_pixel(x, y);
        return n;
    }
    // Fills the whole layer of `pid` with `colour` inside a frame (composed).
    void paint_layer(unsigned long pid, uint32_t colour) {
        // The frame makes the new colour reach the hardware when it ends. An ASSERT that fails
        // here leaves only this helper: the test is marked as failed but its next line still runs.
        // No other frame may be open, since the begin would be refused.
        ASSERT_EQ(call(pid, SYSCALL_GRAPHICS_BEGIN_FRAME), 0);
        ASSERT_EQ(call(pid, SYSCALL_GRAPHICS_CLEAR, colour), 0);
        ASSERT_EQ(call(pid, SYSCALL_GRAPHICS_END_FRAME), 0);
    }
    fake::HostScreen screen;
    // Declared after screen because it is built on &screen.info: members are destroyed in reverse
    // order, so the buffer goes before the screen it refers to.
    std::unique_ptr<FrameBuffer> fb;
};

// ---------------------------------------------------------------------------
// Results without a frame buffer

TEST(GraphicsCalls, WithoutAFrameBufferDrawingFailsWindowsFailAndThePointerPositionStillWorks) {
    Rig rig(false);
    // Filled with values other than zero, so the zeros expected at the end prove that the cursor
    // position call really wrote both words.
    uint32_t out[2] = {0xAAAA, 0xBBBB};
    allow_user(out, true);
    const uint32_t pixel = 0xFF00FF00;
    allow_user(pixel, false);
    // Each row is a call number, its five arguments and the expected result. The rows share one
    // Rig, so they run as a sequence; here no row can leave a frame or a window behind because
    // none can be opened.
    struct {
        uint32_t number, a, b, c, d, e;
        long result;
    } cases[] = {
        {SYSCALL_GRAPHICS_CLEAR, RED, 0, 0, 0, 0, ERROR_NO_DEVICE},
        {SYSCALL_GRAPHICS_FILL_RECT, 0, 0, 5, 5, RED, ERROR_NO_DEVICE},
        {SYSCALL_GRAPHICS_DRAW_TEXT, 0, 0, word(out), 1, RED, ERROR_NO_DEVICE},
        {SYSCALL_GRAPHICS_SCREEN_SIZE, word(out), 0, 0, 0, 0, ERROR_NO_DEVICE},
        {SYSCALL_GRAPHICS_SET_CURSOR, 3, 4, 1, 0, 0, ERROR_NO_DEVICE},
        {SYSCALL_GRAPHICS_BLIT, 0, 0, word(&pixel), 1, 1, ERROR_NO_DEVICE},
        {SYSCALL_GRAPHICS_BEGIN_FRAME, 0, 0, 0, 0, 0, ERROR_NO_DEVICE},
        {SYSCALL_GRAPHICS_END_FRAME, 0, 0, 0, 0, 0, ERROR_NO_DEVICE},
        {SYSCALL_GRAPHICS_PUSH_CLIP, 0, 0, 5, 5, 0, ERROR_NO_DEVICE},
        {SYSCALL_GRAPHICS_POP_CLIP, 0, 0, 0, 0, 0, ERROR_NO_DEVICE},
        {SYSCALL_WINDOW_CREATE, 0, 0, 5, 5, 0, ERROR_NO_MEMORY},
        {SYSCALL_WINDOW_MOVE, 0, 0, 0, 0, 0, ERROR_INVALID_ARGUMENT},
        {SYSCALL_GRAPHICS_CURSOR_POSITION, word(&out[0]), word(&out[1]), 0, 0, 0, 0},
        {SYSCALL_GRAPHICS_CURSOR_POSITION, BAD_POINTER, word(&out[1]), 0, 0, 0, ERROR_BAD_ADDRESS},
        {SYSCALL_INPUT_POLL, 0, 0, 0, 0, 0, ERROR_NO_SYSCALL},
        {SYSCALL_LOG_SNAPSHOT, 0, 0, 0, 0, 0, ERROR_NO_SYSCALL},
        {SYSCALL_YIELD, 0, 0, 0, 0, 0, ERROR_NO_SYSCALL},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE("call " + std::to_string(test.number));
        // All rows run as process 2. That id stays in caller_pid and is what the mouse target
        // check below gets back.
        EXPECT_EQ(call(2, test.number, test.a, test.b, test.c, test.d, test.e), test.result);
    }
    EXPECT_EQ(out[0], 0u) << "call 37 reports the pointer's x";
    EXPECT_EQ(out[1], 0u) << "call 37 reports the pointer's y";
    EXPECT_FALSE(kernel::syscall_graphics_frame_active());
    // Without a frame buffer there are no windows to find, so the point belongs to process 1, the
    // desktop.
    EXPECT_EQ(kernel::syscall_window_at(3, 3), 1u);
    EXPECT_EQ(sc::graphics_mouse_target(10, 10), 2u) << "the caller without a frame buffer";
    // The refused window creation in the table must not have moved the focus.
    EXPECT_TRUE(focus_calls.empty());
    // The window entry points do nothing and do not fail.
    kernel::syscall_window_set_visible(2, false);
    kernel::syscall_window_raise(2);
    kernel::syscall_window_remove(2);
}

// ---------------------------------------------------------------------------
// Results and limits with a frame buffer, one fresh screen per case

TEST(GraphicsCalls, ResultsAndLimitsOfEveryCall) {
    // One row of the table. `before` brings the screen into the state the call needs, `pid` is the
    // process issuing the call under test, and `result` is what eax must hold as a signed value:
    // 0, a count, a packed position or an error.
    struct Case {
        const char* name;
        std::function<void(Rig&)> before;  // may be empty
        unsigned long pid;
        uint32_t number, a, b, c, d, e;
        long result;
    };
    // User buffers shared by the cases; their addresses are declared in each rig.
    static uint32_t words[2];
    // The array has 513 bytes, all declared readable, so the 513-byte case can fail only on the
    // length limit and not on the address. After the seven letters the bytes are NULs, which still
    // count: the 512-byte case returns 512.
    static const char text[513] = "Merhaba";
    // All 16 pixels are zero and so fully transparent. The blit results in the table therefore
    // count the pixels covered on the screen, not the pixels changed. A 4 x 5 blit would need 80
    // bytes of these 64 and is refused.
    static uint32_t image[4 * 4];
    // Declared without write permission, so output calls must refuse it although the address
    // itself is readable.
    static const uint32_t readonly_words[2] = {};
    auto open_frame = [](Rig&) { ASSERT_EQ(call(2, SYSCALL_GRAPHICS_BEGIN_FRAME), 0); };
    auto window_2 = [](Rig&) { ASSERT_EQ(call(2, SYSCALL_WINDOW_CREATE, 10, 10, 20, 10), 0); };
    // The window comes first and the frame second, both as process 2, because moving a window is
    // accepted only inside a frame.
    auto window_2_in_frame = [&](Rig& rig) {
        window_2(rig);
        open_frame(rig);
    };
    // Fills are limited by the requested area before clipping: 1024 x 1024 = 1048576 passes, 2000
    // x 600 = 1200000 does not, and 0x10000 x 0x10000 must not pass as the 0 it would be in 32
    // bits. A placed window returns y in the high half and x in the low half. With a window at
    // (10, 10) the same wish gives (34, 38), a step of 24 across and 28 down. With a limit of 30
    // rows, a window 10 high wished at y = 50 lands at 30 - 10 = 20.
    const Case cases[] = {
        {"clear", {}, 1, SYSCALL_GRAPHICS_CLEAR, RED, 0, 0, 0, 0, 0},
        {"fill width 0", {}, 1, SYSCALL_GRAPHICS_FILL_RECT, 0, 0, 0, 5, RED, 0},
        {"fill height 0", {}, 1, SYSCALL_GRAPHICS_FILL_RECT, 0, 0, 5, 0, RED, 0},
        {"fill 2000 x 600 on a small screen", {}, 1, SYSCALL_GRAPHICS_FILL_RECT, 0, 0, 2000, 600, RED,
         ERROR_INVALID_ARGUMENT},
        {"fill product above 32 bits", {}, 1, SYSCALL_GRAPHICS_FILL_RECT, 0, 0, 0x10000, 0x10000, RED,
         ERROR_INVALID_ARGUMENT},
        {"fill 1024 x 1024 clipped to the screen", {}, 1, SYSCALL_GRAPHICS_FILL_RECT, 0, 0, 1024, 1024, RED,
         W * H},
        {"fill at the screen width", {}, 1, SYSCALL_GRAPHICS_FILL_RECT, W, 0, 5, 5, RED, 0},
        {"fill at the screen height", {}, 1, SYSCALL_GRAPHICS_FILL_RECT, 0, H, 5, 5, RED, 0},
        {"fill over the right edge", {}, 1, SYSCALL_GRAPHICS_FILL_RECT, W - 3, 2, 10, 4, RED, 3 * 4},
        {"fill of exactly 1048576 pixels in one row", {}, 1, SYSCALL_GRAPHICS_FILL_RECT, W - 3, 5, 0x100000, 1,
         RED, 3},
        {"text of 513 bytes", {}, 1, SYSCALL_GRAPHICS_DRAW_TEXT, 0, 0, word(text), 513, RED,
         ERROR_INVALID_ARGUMENT},
        {"text of 512 bytes", {}, 1, SYSCALL_GRAPHICS_DRAW_TEXT, 0, 0, word(text), 512, RED, 512},
        {"text of 0 bytes at a bad address", {}, 1, SYSCALL_GRAPHICS_DRAW_TEXT, 0, 0, BAD_POINTER, 0, RED, 0},
        {"text at a bad address", {}, 1, SYSCALL_GRAPHICS_DRAW_TEXT, 0, 0, BAD_POINTER, 3, RED, ERROR_BAD_ADDRESS},
        {"text running past its buffer", {}, 1, SYSCALL_GRAPHICS_DRAW_TEXT, 0, 0, word(text + 510), 4, RED,
         ERROR_BAD_ADDRESS},
        {"text off the screen", {}, 1, SYSCALL_GRAPHICS_DRAW_TEXT, W, H, word(text), 7, RED, 7},
        {"screen size", {}, 1, SYSCALL_GRAPHICS_SCREEN_SIZE, word(words), 0, 0, 0, 0, 0},
        {"screen size into read-only memory", {}, 1, SYSCALL_GRAPHICS_SCREEN_SIZE, word(readonly_words), 0, 0, 0,
         0, ERROR_BAD_ADDRESS},
        {"screen size at a bad address", {}, 1, SYSCALL_GRAPHICS_SCREEN_SIZE, BAD_POINTER, 0, 0, 0, 0,
         ERROR_BAD_ADDRESS},
        {"screen size half outside its buffer", {}, 1, SYSCALL_GRAPHICS_SCREEN_SIZE, word(&words[1]), 0, 0, 0, 0,
         ERROR_BAD_ADDRESS},
        {"set cursor", {}, 1, SYSCALL_GRAPHICS_SET_CURSOR, 3, 4, 1, 0, 0, 0},
        {"blit width 0", {}, 1, SYSCALL_GRAPHICS_BLIT, 0, 0, word(image), 0, 4, ERROR_INVALID_ARGUMENT},
        {"blit height 0", {}, 1, SYSCALL_GRAPHICS_BLIT, 0, 0, word(image), 4, 0, ERROR_INVALID_ARGUMENT},
        {"blit 2000 x 600", {}, 1, SYSCALL_GRAPHICS_BLIT, 0, 0, word(image), 2000, 600, ERROR_INVALID_ARGUMENT},
        {"blit at a bad address", {}, 1, SYSCALL_GRAPHICS_BLIT, 0, 0, BAD_POINTER, 2, 2, ERROR_BAD_ADDRESS},
        {"blit larger than its buffer", {}, 1, SYSCALL_GRAPHICS_BLIT, 0, 0, word(image), 4, 5, ERROR_BAD_ADDRESS},
        {"blit at the screen width", {}, 1, SYSCALL_GRAPHICS_BLIT, W, 0, word(image), 4, 4, 0},
        {"blit at a bad address off the screen", {}, 1, SYSCALL_GRAPHICS_BLIT, W, 0, BAD_POINTER, 4, 4,
         ERROR_BAD_ADDRESS},
        {"blit over the bottom right corner", {}, 1, SYSCALL_GRAPHICS_BLIT, W - 1, H - 3, word(image), 4, 4, 1 * 3},
        {"blit inside the screen", {}, 1, SYSCALL_GRAPHICS_BLIT, 5, 5, word(image), 4, 4, 16},
        {"begin frame", {}, 2, SYSCALL_GRAPHICS_BEGIN_FRAME, 0, 0, 0, 0, 0, 0},
        {"begin frame twice", open_frame, 2, SYSCALL_GRAPHICS_BEGIN_FRAME, 0, 0, 0, 0, 0, ERROR_INVALID_ARGUMENT},
        {"end frame", open_frame, 2, SYSCALL_GRAPHICS_END_FRAME, 0, 0, 0, 0, 0, 0},
        {"end frame by another process", open_frame, 3, SYSCALL_GRAPHICS_END_FRAME, 0, 0, 0, 0, 0, 0},
        {"end frame without a frame", {}, 2, SYSCALL_GRAPHICS_END_FRAME, 0, 0, 0, 0, 0, ERROR_INVALID_ARGUMENT},
        {"push clip", {}, 1, SYSCALL_GRAPHICS_PUSH_CLIP, 1, 2, 3, 4, 0, 0},
        {"push an empty clip", {}, 1, SYSCALL_GRAPHICS_PUSH_CLIP, 500, 500, 3, 4, 0, 0},
        {"pop clip at depth 0", {}, 1, SYSCALL_GRAPHICS_POP_CLIP, 0, 0, 0, 0, 0, ERROR_INVALID_ARGUMENT},
        {"cursor position", {}, 1, SYSCALL_GRAPHICS_CURSOR_POSITION, word(&words[0]), word(&words[1]), 0, 0, 0, 0},
        {"cursor position, y at a bad address", {}, 1, SYSCALL_GRAPHICS_CURSOR_POSITION, word(&words[0]),
         BAD_POINTER, 0, 0, 0, ERROR_BAD_ADDRESS},
        {"cursor position into read-only memory", {}, 1, SYSCALL_GRAPHICS_CURSOR_POSITION, word(readonly_words),
         word(&words[1]), 0, 0, 0, ERROR_BAD_ADDRESS},
        {"window create", {}, 2, SYSCALL_WINDOW_CREATE, 10, 10, 20, 10, 0, 0},
        {"window create touching the edges", {}, 2, SYSCALL_WINDOW_CREATE, W - 20, H - 10, 20, 10, 0, 0},
        {"window create by the desktop", {}, 1, SYSCALL_WINDOW_CREATE, 10, 10, 20, 10, 0, ERROR_NO_MEMORY},
        {"raised area by the desktop: seven free records", {}, 1, SYSCALL_WINDOW_CREATE, 10, 10, 20, 10, RAISED, 7},
        {"raised area over the whole screen", {}, 1, SYSCALL_WINDOW_CREATE, 0, 0, W, H, RAISED, 7},
        {"raised area lowered, one window open", window_2, 1, SYSCALL_WINDOW_CREATE, 0, 0, 0, 0, RAISED, 6},
        {"raised area past the right edge", {}, 1, SYSCALL_WINDOW_CREATE, W - 5, 0, 6, 1, RAISED, ERROR_NO_MEMORY},
        {"raised-area flag from another process: a window", {}, 2, SYSCALL_WINDOW_CREATE, 10, 10, 20, 10, RAISED,
         0},
        {"another flag value from the desktop: no window", {}, 1, SYSCALL_WINDOW_CREATE, 10, 10, 20, 10, 2,
         ERROR_NO_MEMORY},
        {"placed window: the wished place", {}, 3, SYSCALL_WINDOW_CREATE, 10, 12, 20, 10, PLACE, 12 << 16 | 10},
        {"placed window: one step past a title bar", window_2, 3, SYSCALL_WINDOW_CREATE, 10, 10, 20, 10, PLACE,
         38 << 16 | 34},
        {"placed window: kept in the top 30 rows", {}, 3, SYSCALL_WINDOW_CREATE, 10, 50, 20, 10,
         PLACE | 30 << 16, 20 << 16 | 10},
        {"placed window wider than the screen", {}, 3, SYSCALL_WINDOW_CREATE, 0, 0, W + 1, 10, PLACE,
         ERROR_NO_MEMORY},
        {"another flag in the low half: the place as given", window_2, 3, SYSCALL_WINDOW_CREATE, 10, 10, 20, 10,
         3 | 30 << 16, 0},
        {"second window create", window_2, 2, SYSCALL_WINDOW_CREATE, 40, 40, 5, 5, 0, ERROR_NO_MEMORY},
        {"window one pixel too wide", {}, 2, SYSCALL_WINDOW_CREATE, W - 20, 0, 21, 10, 0, ERROR_NO_MEMORY},
        {"window move outside a frame", window_2, 2, SYSCALL_WINDOW_MOVE, 30, 30, 0, 0, 0, ERROR_INVALID_ARGUMENT},
        {"window move inside a frame", window_2_in_frame, 2, SYSCALL_WINDOW_MOVE, 30, 30, 0, 0, 0, 0},
        {"window move off the screen", window_2_in_frame, 2, SYSCALL_WINDOW_MOVE, W - 19, 30, 0, 0, 0,
         ERROR_INVALID_ARGUMENT},
        {"window move without a window", open_frame, 3, SYSCALL_WINDOW_MOVE, 30, 30, 0, 0, 0,
         ERROR_INVALID_ARGUMENT},
        {"unassigned number in the group's range", {}, 1, SYSCALL_LOG_SNAPSHOT, 0, 0, 0, 0, 0, ERROR_NO_SYSCALL},
        {"another group's number", {}, 1, SYSCALL_TICKS, 0, 0, 0, 0, 0, ERROR_NO_SYSCALL},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Built anew for each row, so that a window, an open frame or a pushed clip from one row
        // cannot change the result of the next.
        Rig rig;
        // The arrays are static, but the new Rig has just dropped all regions, so they are
        // declared again in every round.
        allow_user(words, true);
        allow_user(text, false);
        allow_user(image, false);
        allow_user(readonly_words, false);
        // Runs after the buffers are declared and before the register frame is filled, because its
        // own calls go through call() and change caller_pid.
        if (test.before) test.before(rig);
        words[0] = words[1] = 0xDEAD;
        // Set after `before`, which may have issued calls as another process. In the case that
        // ends a frame from another process, process 2 opens the frame and process 3 ends it.
        caller_pid = test.pid;
        kernel::Registers frame = {};
        frame.eax = test.number;
        frame.ebx = test.a;
        frame.ecx = test.b;
        frame.edx = test.c;
        frame.esi = test.d;
        frame.edi = test.e;
        // ebp and eip carry no argument. Giving them values other than zero lets the comparison
        // below notice a handler that clears them.
        frame.ebp = 0x1234;
        frame.eip = 0x40001000;
        kernel::Registers expected = frame;
        sc::handle_graphics(&frame);
        EXPECT_EQ(static_cast<long>(frame.eax), test.result);
        // Takes over the result already checked, so the byte comparison of the whole frame covers
        // every other register at once.
        expected.eax = frame.eax;
        EXPECT_EQ(std::memcmp(&frame, &expected, sizeof(frame)), 0) << "only eax changes";
    }
}

// The first frame ever composed writes one 'F' to the debug port 0xE9 (the
// first-frame mark of `make bench`); no later frame writes it again, and
// nothing else goes to that port.
TEST(GraphicsCalls, OnlyTheFirstComposedFrameMarksTheDebugPort) {
    Rig rig(true);
    // Counts the writes to the debug port since the last clear_port_writes and checks that each is
    // a single byte 'F'. Writes to other ports are passed over.
    auto marks = [] {
        unsigned n = 0;
        for (const fake::PortWrite& w : fake::port_writes()) {
            if (w.port != 0xE9) continue;
            EXPECT_EQ(w.value, uint32_t('F'));
            EXPECT_EQ(w.size, 1);
            ++n;
        }
        return n;
    };
    // Drops whatever building the Rig may have written, so the count belongs to the painted frame
    // alone.
    fake::clear_port_writes();
    rig.paint_layer(1, 0xFF102030);
    EXPECT_LE(marks(), 1u);  // earlier tests of this program may have composed the first frame
    fake::clear_port_writes();
    // The colour changes in every round, so each frame has something new to compose and is not a
    // repeat of the one before.
    for (uint32_t i = 0; i < 3; ++i) rig.paint_layer(1, 0xFF405060 + i);
    EXPECT_EQ(marks(), 0u);
}

TEST(GraphicsCalls, ScreenSizeAndCursorPositionWriteTheirWords) {
    Rig rig;
    uint32_t size[2] = {};
    uint32_t x = 0, y = 0;
    allow_user(size, true);
    allow_user(x, true);
    allow_user(y, true);
    ASSERT_EQ(call(2, SYSCALL_GRAPHICS_SCREEN_SIZE, word(size)), 0);
    EXPECT_EQ(size[0], W);
    EXPECT_EQ(size[1], H);
    // The last argument is 0, so the pointer stays hidden; its position must be stored and
    // reported all the same.
    ASSERT_EQ(call(2, SYSCALL_GRAPHICS_SET_CURSOR, 17, 23, 0), 0);
    ASSERT_EQ(call(2, SYSCALL_GRAPHICS_CURSOR_POSITION, word(&x), word(&y)), 0);
    EXPECT_EQ(x, 17u);
    EXPECT_EQ(y, 23u);
}

// The desktop's raised area: its background in front of the windows, the
// clicks there its own, and the focus with it while the area is up.
TEST(GraphicsCalls, TheDesktopsRaisedAreaCoversWindowsAndTakesTheFocus) {
    Rig rig;
    // Window 3 covers the top left 40 x 30 pixels, the region in which all later colour counts are
    // made.
    ASSERT_EQ(call(3, SYSCALL_WINDOW_CREATE, 0, 0, 40, 30), 0);
    ASSERT_EQ(call(3, SYSCALL_GRAPHICS_BEGIN_FRAME), 0);
    ASSERT_EQ(call(3, SYSCALL_GRAPHICS_CLEAR, BLUE), 0);
    // The desktop draws into its own layer while process 3 holds the frame. The red lands behind
    // the window, so the hardware shows blue at (5, 5) once the frame ends.
    ASSERT_EQ(call(1, SYSCALL_GRAPHICS_CLEAR, RED), 0);
    ASSERT_EQ(call(3, SYSCALL_GRAPHICS_END_FRAME), 0);
    ASSERT_EQ(rig.hw(5, 5), BLUE);
    focus_calls.clear();
    // The result is the number of free window records: 7 on an empty screen, less window 3, gives
    // 6. The area itself uses up none of them.
    ASSERT_EQ(call(1, SYSCALL_WINDOW_CREATE, 4, 4, 8, 6, RAISED), 6);
    EXPECT_EQ(focus_calls, std::vector<unsigned long>{1});
    EXPECT_EQ(rig.count(RED, 0, 0, 40, 30), 48u) << "the area shows the background at once";
    EXPECT_EQ(kernel::syscall_window_at(5, 5), 1u);
    EXPECT_EQ(kernel::syscall_window_at(20, 20), 3u);
    EXPECT_EQ(kernel::syscall_window_front(), 3u) << "the raised area is no window";
    // Processes 4 to 9 take the six remaining records. Their windows lie at (50, 40), outside the
    // counted 40 x 30 region.
    for (uint32_t pid = 4; pid <= 9; ++pid) ASSERT_EQ(call(pid, SYSCALL_WINDOW_CREATE, 50, 40, 2, 2), 0);
    focus_calls.clear();
    // A width and height of 0 with the raised flag lowers the area. The result is a count here
    // too, so 0 means that no record is free and not simply success.
    ASSERT_EQ(call(1, SYSCALL_WINDOW_CREATE, 0, 0, 0, 0, RAISED), 0) << "no free record left";
    EXPECT_TRUE(focus_calls.empty()) << "lowering moves no focus";
    EXPECT_EQ(rig.count(BLUE, 0, 0, 40, 30), 40u * 30u) << "the window shows again, unchanged";
    EXPECT_EQ(kernel::syscall_window_at(5, 5), 3u);
}

TEST(GraphicsCalls, WindowCreateGivesTheCallerTheFocusAndDrawingGoesIntoTheCallersLayer) {
    Rig rig;
    ASSERT_EQ(call(3, SYSCALL_WINDOW_CREATE, 10, 10, 20, 10), 0);
    EXPECT_EQ(focus_calls, std::vector<unsigned long>{3});
    // x = 100 lies beyond the 80 columns, so the window cannot fit and is refused.
    EXPECT_EQ(call(4, SYSCALL_WINDOW_CREATE, 100, 10, 20, 10), ERROR_NO_MEMORY);
    EXPECT_EQ(focus_calls, std::vector<unsigned long>{3}) << "a refused window moves no focus";

    // Process 3 fills its window, the desktop its background; both inside one
    // frame, composed at its end.
    ASSERT_EQ(call(3, SYSCALL_GRAPHICS_BEGIN_FRAME), 0);
    // Process 1 may draw while process 3's frame is open, and its fill is deferred like that of
    // process 3, since a frame holds back the whole screen.
    EXPECT_EQ(call(1, SYSCALL_GRAPHICS_FILL_RECT, 0, 0, W, H, BLUE), static_cast<long>(W * H));
    EXPECT_EQ(call(3, SYSCALL_GRAPHICS_FILL_RECT, 0, 0, W, H, RED), static_cast<long>(W * H))
        << "the count is of the clipped rectangle, not of the window";
    EXPECT_EQ(rig.count(STARTUP), W * H) << "nothing reaches the hardware inside a frame";
    ASSERT_EQ(call(3, SYSCALL_GRAPHICS_END_FRAME), 0);
    EXPECT_EQ(rig.count(RED, 10, 10, 30, 20), 20u * 10u);
    // The window hides 20 x 10 = 200 background pixels, leaving 4800 - 200 = 4600 blue ones on the
    // hardware.
    EXPECT_EQ(rig.count(BLUE), W * H - 20 * 10);
    // Under the window the desktop's layer is still blue: the red fill of process 3 went only into
    // its own layer.
    EXPECT_EQ(rig.layer(1, 15, 15), BLUE);

    // A process without a window draws nothing with pixels, but clears the
    // screen itself.
    ASSERT_EQ(call(5, SYSCALL_GRAPHICS_FILL_RECT, 0, 0, 5, 5, GREEN), 25);
    EXPECT_EQ(rig.count(GREEN), 0u);
    ASSERT_EQ(call(5, SYSCALL_GRAPHICS_CLEAR, GREEN), 0);
    EXPECT_EQ(rig.count(GREEN), W * H);
}

// ---------------------------------------------------------------------------
// Text

TEST(GraphicsCalls, TextDrawsEveryByteNewlinesAndNulsIncludedLikeTheFrameBuffersGlyphs) {
    Rig rig;
    // Seven bytes and the closing NUL. The space after \xE9 is needed: a hex escape takes every
    // hex digit that follows, and 'c' is one.
    static const char text[] = "a\0b\n\xE9 c";
    allow_user(text, false);
    ASSERT_EQ(call(1, SYSCALL_GRAPHICS_BEGIN_FRAME), 0);
    // The length is sizeof - 1 = 7. strlen would stop at the embedded NUL and pass 1, and the rest
    // of the text would go untested.
    ASSERT_EQ(call(1, SYSCALL_GRAPHICS_DRAW_TEXT, 4, 6, word(text), sizeof(text) - 1, RED),
              static_cast<long>(sizeof(text) - 1));
    ASSERT_EQ(call(1, SYSCALL_GRAPHICS_END_FRAME), 0);
    // Copied from the hardware after the frame has ended; inside the frame the glyphs would not be
    // there yet.
    std::vector<uint32_t> drawn(rig.screen.memory);

    // The same glyphs through the frame buffer itself on a second screen.
    fake::HostScreen other(W, H);
    FrameBuffer fb(&other.info);
    fb.initialize(vmm);
    // No frame is opened on this second screen, so the glyphs have to land in its memory directly
    // for the comparison below to be of equal pictures.
    fb.select_process(0);
    fb.draw_char(4, 6, 'a', RED);
    fb.draw_char(4 + 16, 6, 'b', RED);  // the NUL took a blank cell
    fb.draw_char(4, 6 + 18, '?', RED);  // 0xE9 draws a question mark
    fb.draw_char(4 + 16, 6 + 18, 'c', RED);
    EXPECT_EQ(drawn, other.memory);
    // Guards against two blank screens comparing as equal.
    EXPECT_GT(rig.count(RED), 20u);
}

TEST(GraphicsCalls, TextStopsWhereItsPositionWouldWrap) {
    Rig rig;
    static const char across[] = "abc";
    static const char down[] = "a\nb";
    allow_user(across, false);
    allow_user(down, false);
    // Searches the desktop's whole layer, not the hardware, so a glyph that wrapped around to the
    // other side is found wherever it lands.
    auto background_has_red = [&] {
        for (uint32_t y = 0; y < H; ++y)
            for (uint32_t x = 0; x < W; ++x)
                if (rig.layer(1, x, y) == RED) return true;
        return false;
    };
    // From x = 0xFFFFFFF0 the third character would wrap to x = 0.
    EXPECT_EQ(call(1, SYSCALL_GRAPHICS_DRAW_TEXT, 0xFFFFFFF0, 0, word(across), 3, RED), 3);
    EXPECT_FALSE(background_has_red());
    // From y = 0xFFFFFFF0 the newline would wrap to y = 2.
    EXPECT_EQ(call(1, SYSCALL_GRAPHICS_DRAW_TEXT, 0, 0xFFFFFFF0, word(down), 3, RED), 3);
    EXPECT_FALSE(background_has_red());
    // The same texts on the screen are drawn.
    EXPECT_EQ(call(1, SYSCALL_GRAPHICS_DRAW_TEXT, 0, 0, word(down), 3, RED), 3);
    EXPECT_TRUE(background_has_red());
}

// ---------------------------------------------------------------------------
// Blit and alpha

TEST(GraphicsCalls, BlitSkipsTransparentPixelsCopiesOpaqueOnesAndBlendsTheRest) {
    Rig rig;
    // A known opaque background is needed: the blended results below are worked out over 255 in
    // each channel.
    ASSERT_EQ(call(1, SYSCALL_GRAPHICS_CLEAR, WHITE), 0);
    // Pixels are 0xAARRGGBB, stored row by row, so image[2] and image[3] go to y = 21 and the last
    // two to y = 22.
    static const uint32_t image[2 * 3] = {
        0x00123456, 0xFF102030,  // transparent, opaque
        0x80FF0000, 0x80204060,  // alpha 128 red, alpha 128 mixed
        0x01FFFFFF, 0xFE000000,  // almost transparent white, almost opaque black
    };
    allow_user(image, false);
    EXPECT_EQ(call(1, SYSCALL_GRAPHICS_BLIT, 10, 20, word(image), 2, 3), 6);
    // The integer division drops the remainder, and the expected colours depend on that.
    auto blend = [](uint32_t s, uint32_t a, uint32_t d) { return (s * a + d * (255 - a)) / 255; };
    // The expected pixel is opaque whatever the source alpha. For 0x80204060 the red channel is
    // (32 x 128 + 255 x 127) / 255 = 143, green is 159 and blue 175, giving 0xFF8F9FAF.
    auto over_white = [&](uint32_t source) {
        const uint32_t a = source >> 24;
        return 0xFF000000u | blend((source >> 16) & 0xFF, a, 255) << 16 | blend((source >> 8) & 0xFF, a, 255) << 8 |
               blend(source & 0xFF, a, 255);
    };
    EXPECT_EQ(rig.layer(1, 10, 20), WHITE) << "alpha 0 is skipped";
    EXPECT_EQ(rig.layer(1, 11, 20), 0xFF102030u) << "alpha 255 is copied";
    EXPECT_EQ(rig.layer(1, 10, 21), 0xFFFF7F7Fu) << "alpha 128 red over white: (255 x 128 + 255 x 127) / 255, "
                                                    "(0 x 128 + 255 x 127) / 255";
    EXPECT_EQ(rig.layer(1, 10, 21), over_white(0x80FF0000));
    EXPECT_EQ(rig.layer(1, 11, 21), over_white(0x80204060));
    EXPECT_EQ(rig.layer(1, 10, 22), over_white(0x01FFFFFF));
    EXPECT_EQ(rig.layer(1, 11, 22), over_white(0xFE000000));
    // Black at alpha 254 over white leaves (0 x 254 + 255 x 1) / 255 = 1 in each channel, so
    // almost opaque is not treated as opaque.
    EXPECT_EQ(rig.layer(1, 11, 22), 0xFF010101u);
}

TEST(GraphicsCalls, BlitBlendsOverTheCallersOwnWindowAndCountsPixelsCoveredAtTheEdge) {
    Rig rig;
    // The window fills the last four columns of the top rows, so its right edge is also the edge
    // of the screen.
    ASSERT_EQ(call(2, SYSCALL_WINDOW_CREATE, W - 4, 0, 4, 4), 0);
    ASSERT_EQ(call(2, SYSCALL_GRAPHICS_CLEAR, 0xFF0000FF), 0);  // window pixels blue (layer only)
    std::vector<uint32_t> image(8 * 2, 0x80FF0000);
    // Added by hand because the pixels live on the heap: 16 pixels x 4 bytes = 64 bytes from
    // data().
    user_regions.push_back({reinterpret_cast<unsigned long>(image.data()), image.size() * 4, false});
    // 8 x 2 image at x = W - 4: 4 columns are on the screen.
    EXPECT_EQ(call(2, SYSCALL_GRAPHICS_BLIT, W - 4, 1, word(image.data()), 8, 2), 4 * 2);
    EXPECT_EQ(rig.layer(2, W - 4, 1), 0xFF80007Fu) << "(255 x 128) / 255 red, (255 x 127) / 255 blue";
    // The last column and the second image row are blended too, so the cut at the edge falls
    // exactly after x = W - 1.
    EXPECT_EQ(rig.layer(2, W - 1, 2), 0xFF80007Fu);
    EXPECT_EQ(rig.layer(2, W - 1, 3), 0xFF0000FFu) << "below the image";
}

// ---------------------------------------------------------------------------
// The clip stack

TEST(GraphicsCalls, ClipsNestAsIntersections) {
    Rig rig;
    // The pushes are applied one on top of the other, and `covered` is the area left by all pushes
    // so far, not by that row alone.
    struct {
        uint32_t x, y, w, h;
        long covered;  // pixels a full-screen fill covers under this clip
    } pushes[] = {
        {10, 10, 40, 30, 40 * 30},
        {30, 5, 100, 100, 20 * 30},           // (30, 10) .. (50, 40)
        {0, 35, 0xFFFFFFFF, 0xFFFFFFFF, 20 * 5},  // sums beyond 32 bits: (30, 35) .. (50, 40)
        {60, 0, 5, 5, 0},                     // disjoint: empty
        {0, 0, W, H, 0},                      // stays empty
    };
    for (const auto& push : pushes) {
        SCOPED_TRACE(std::to_string(push.x) + "," + std::to_string(push.y));
        ASSERT_EQ(call(1, SYSCALL_GRAPHICS_PUSH_CLIP, push.x, push.y, push.w, push.h), 0);
        // The fill asks for the whole screen, so its result is the area of the current clip and
        // serves as a probe for it.
        EXPECT_EQ(call(1, SYSCALL_GRAPHICS_FILL_RECT, 0, 0, W, H, RED), push.covered);
    }
    // Counts down so that i is the number of clips left after the pop. With i = 2 the top is
    // pushes[1] again, with 20 x 30 = 600 pixels; with i = 0 no clip is left and the whole screen
    // is covered.
    for (int i = 4; i >= 0; --i) {
        ASSERT_EQ(call(1, SYSCALL_GRAPHICS_POP_CLIP), 0);
        const long covered = i == 0 ? static_cast<long>(W * H) : pushes[i - 1].covered;
        EXPECT_EQ(call(1, SYSCALL_GRAPHICS_FILL_RECT, 0, 0, W, H, RED), covered) << "after pop " << 5 - i;
    }
    // Five pushes and five pops leave depth 0, including the empty clips, each of which took a
    // level of its own.
    EXPECT_EQ(call(1, SYSCALL_GRAPHICS_POP_CLIP), ERROR_INVALID_ARGUMENT);
}

TEST(GraphicsCalls, ClearAndPixelDrawingObeyThePushedClip) {
    Rig rig;
    ASSERT_EQ(call(1, SYSCALL_GRAPHICS_BEGIN_FRAME), 0);
    ASSERT_EQ(call(1, SYSCALL_GRAPHICS_CLEAR, BLUE), 0);
    // Covers (5, 6) to (12, 14), which is 56 pixels; the clear that follows paints only those.
    ASSERT_EQ(call(1, SYSCALL_GRAPHICS_PUSH_CLIP, 5, 6, 7, 8), 0);
    ASSERT_EQ(call(1, SYSCALL_GRAPHICS_CLEAR, RED), 0);
    ASSERT_EQ(call(1, SYSCALL_GRAPHICS_PUSH_CLIP, 0, 0, 8, 8), 0);  // (5, 6) .. (8, 8)
    static const uint32_t image[4 * 4] = {
        GREEN, GREEN, GREEN, GREEN, GREEN, GREEN, GREEN, GREEN,
        GREEN, GREEN, GREEN, GREEN, GREEN, GREEN, GREEN, GREEN,
    };
    allow_user(image, false);
    // The image covers (4, 4) to (8, 8), all on the screen, hence 16. The clip leaves x 5 to 7 and
    // y 6 to 7 of it, so only 3 x 2 = 6 pixels turn green.
    EXPECT_EQ(call(1, SYSCALL_GRAPHICS_BLIT, 4, 4, word(image), 4, 4), 16) << "covered, whether clipped or not";
    ASSERT_EQ(call(1, SYSCALL_GRAPHICS_END_FRAME), 0);
    EXPECT_EQ(rig.count(GREEN), 3u * 2u);
    EXPECT_EQ(rig.count(GREEN, 5, 6, 8, 8), 3u * 2u);
    // The red rectangle of 56 pixels loses the 6 green ones on top of it, which leaves 50.
    EXPECT_EQ(rig.count(RED), 7u * 8u - 3u * 2u);
    EXPECT_EQ(rig.count(RED, 5, 6, 12, 14), 7u * 8u - 3u * 2u);
    EXPECT_EQ(rig.count(BLUE), W * H - 7u * 8u);
}

TEST(GraphicsCalls, SixteenNestedClipsThenTheRefusedOnesBlockAllDrawingUntilTheirPops) {
    Rig rig;
    static const uint32_t pixel = GREEN;
    allow_user(pixel, false);
    static const char text[] = "XXXX";
    allow_user(text, false);
    ASSERT_EQ(call(1, SYSCALL_GRAPHICS_BEGIN_FRAME), 0);
    ASSERT_EQ(call(1, SYSCALL_GRAPHICS_CLEAR, BLUE), 0);
    // Each clip starts one pixel further right and down than the one before, so the depth can be
    // read from the covered area. The sixteenth starts at (15, 15) and leaves 65 x 45 = 2925
    // pixels.
    for (uint32_t i = 0; i < 16; ++i)
        ASSERT_EQ(call(1, SYSCALL_GRAPHICS_PUSH_CLIP, i, i, W, H), 0) << "push " << i + 1;
    const long sixteenth = static_cast<long>((W - 15) * (H - 15));
    EXPECT_EQ(call(1, SYSCALL_GRAPHICS_FILL_RECT, 0, 0, W, H, BLUE), sixteenth);

    // Sixteen levels is the limit. A refused push is still counted, so that a program which
    // ignores the error and pops as often as it pushed ends with the right clip.
    EXPECT_EQ(call(1, SYSCALL_GRAPHICS_PUSH_CLIP, 0, 0, W, H), ERROR_INVALID_ARGUMENT) << "the 17th push";
    EXPECT_EQ(call(2, SYSCALL_GRAPHICS_PUSH_CLIP, 0, 0, W, H), ERROR_INVALID_ARGUMENT) << "the 18th push";
    // Nothing can be drawn now, by any call.
    EXPECT_EQ(call(1, SYSCALL_GRAPHICS_FILL_RECT, 0, 0, W, H, GREEN), 0);
    // Clearing reports success even when it can change nothing; the count of green at the end is
    // what proves it drew nothing.
    ASSERT_EQ(call(1, SYSCALL_GRAPHICS_CLEAR, GREEN), 0);
    EXPECT_EQ(call(1, SYSCALL_GRAPHICS_BLIT, 20, 20, word(&pixel), 1, 1), 1) << "covered, though clipped away";
    EXPECT_EQ(call(1, SYSCALL_GRAPHICS_DRAW_TEXT, 20, 20, word(text), 4, GREEN), 4);
    // Pops take back refused pushes before accepted ones. Two were refused, so drawing stays
    // blocked after this pop and returns only with the next.
    ASSERT_EQ(call(1, SYSCALL_GRAPHICS_POP_CLIP), 0) << "pop of the 18th";
    EXPECT_EQ(call(1, SYSCALL_GRAPHICS_FILL_RECT, 0, 0, W, H, GREEN), 0) << "still one refused push";
    ASSERT_EQ(call(1, SYSCALL_GRAPHICS_CLEAR, GREEN), 0);
    ASSERT_EQ(call(1, SYSCALL_GRAPHICS_POP_CLIP), 0) << "pop of the 17th";
    // The 16 x 16 fill from the origin meets the clip from (15, 15) in a single pixel, so a result
    // of 1 identifies the sixteenth clip and no other.
    EXPECT_EQ(call(1, SYSCALL_GRAPHICS_FILL_RECT, 0, 0, 16, 16, RED), 1) << "the 16th clip is back";
    ASSERT_EQ(call(1, SYSCALL_GRAPHICS_END_FRAME), 0);
    EXPECT_EQ(rig.count(GREEN), 0u) << "the blocked drawing left no trace";
    EXPECT_EQ(rig.count(RED), 1u);
    EXPECT_EQ(rig.hw(15, 15), RED);
    EXPECT_EQ(rig.count(BLUE), W * H - 1);

    // The frame's end emptied the stack; 16 pushes, 16 pops, then a pop too many.
    for (uint32_t i = 0; i < 16; ++i) ASSERT_EQ(call(1, SYSCALL_GRAPHICS_PUSH_CLIP, i, i, W, H), 0);
    for (uint32_t i = 0; i < 16; ++i) ASSERT_EQ(call(1, SYSCALL_GRAPHICS_POP_CLIP), 0) << "pop " << i + 1;
    EXPECT_EQ(call(1, SYSCALL_GRAPHICS_POP_CLIP), ERROR_INVALID_ARGUMENT) << "every accepted push was popped";
    EXPECT_EQ(call(1, SYSCALL_GRAPHICS_FILL_RECT, 0, 0, W, H, RED), static_cast<long>(W * H));
}

TEST(GraphicsCalls, TheClipStackIsGlobalAndResetByFramesAndByReset) {
    Rig rig;
    ASSERT_EQ(call(2, SYSCALL_GRAPHICS_PUSH_CLIP, 0, 0, 10, 10), 0);
    // The clip pushed by process 2 leaves 10 x 10 = 100 pixels of process 1's fill.
    EXPECT_EQ(call(1, SYSCALL_GRAPHICS_FILL_RECT, 0, 0, W, H, RED), 100) << "another process's clip limits";
    ASSERT_EQ(call(1, SYSCALL_GRAPHICS_BEGIN_FRAME), 0);
    EXPECT_EQ(call(1, SYSCALL_GRAPHICS_FILL_RECT, 0, 0, W, H, RED), static_cast<long>(W * H));
    ASSERT_EQ(call(1, SYSCALL_GRAPHICS_PUSH_CLIP, 0, 0, 10, 10), 0);
    ASSERT_EQ(call(1, SYSCALL_GRAPHICS_END_FRAME), 0);
    EXPECT_EQ(call(1, SYSCALL_GRAPHICS_FILL_RECT, 0, 0, W, H, RED), static_cast<long>(W * H));
    // The end of the frame dropped the clip pushed inside it, so there is nothing left to pop.
    EXPECT_EQ(call(1, SYSCALL_GRAPHICS_POP_CLIP), ERROR_INVALID_ARGUMENT);

    // The seventeenth push is refused, which leaves a full stack and one counted refusal. The
    // results are ignored because only this state matters.
    for (int i = 0; i < 17; ++i) call(1, SYSCALL_GRAPHICS_PUSH_CLIP, 0, 0, 10, 10);
    ASSERT_EQ(call(1, SYSCALL_GRAPHICS_BEGIN_FRAME), 0);
    EXPECT_EQ(call(1, SYSCALL_GRAPHICS_FILL_RECT, 0, 0, W, H, RED), static_cast<long>(W * H))
        << "a frame's start clears the overflow too";
    EXPECT_EQ(call(1, SYSCALL_GRAPHICS_POP_CLIP), ERROR_INVALID_ARGUMENT);
    ASSERT_EQ(call(1, SYSCALL_GRAPHICS_END_FRAME), 0);
    for (int i = 0; i < 17; ++i) call(1, SYSCALL_GRAPHICS_PUSH_CLIP, 0, 0, 10, 10);
    // Called directly and without an open frame, so the clearing of the stack and of the refusal
    // count comes from the reset itself.
    sc::reset_graphics();
    EXPECT_EQ(call(1, SYSCALL_GRAPHICS_POP_CLIP), ERROR_INVALID_ARGUMENT) << "no overflow, depth 0";
    EXPECT_EQ(call(1, SYSCALL_GRAPHICS_FILL_RECT, 0, 0, W, H, RED), static_cast<long>(W * H));
}

// ---------------------------------------------------------------------------
// The mouse pointer

// The arrow as drawn in the system's description of it: X = white.
const char* const ARROW[16] = {
    "X...........", "XX..........", "XXX.........", "XXXX........", "XXXXX.......", "XXXXXX......",
    "XXXXXXX.....", "XXXXXXXX....", "XXXXXXXXX...", "XXXXX.......", "XX.XXX......", "X...XXX.....",
    ".....XX.....", ".....XXX....", "......XX....", "............",
};

bool arrow_set(int column, int row) {
    // The bounds come first, so the neighbour lookups below may ask for column -1 or row 16
    // without reading outside the array.
    return column >= 0 && row >= 0 && column < 12 && row < 16 && ARROW[row][column] == 'X';
}

// White for the arrow, black for clear pixels touching it (8 neighbours,
// inside the 12 x 16 cell), else `under`.
uint32_t expected_pointer_pixel(int column, int row, uint32_t under) {
    // The arrow wins over the outline, and the outline over the picture. A cell pixel that is
    // neither keeps `under`, which is how the tests see that the pointer leaves clear pixels
    // alone.
    if (arrow_set(column, row)) return WHITE;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if ((dx || dy) && arrow_set(column + dx, row + dy)) return BLACK;
    return under;
}

// The 12 x 16 cell at (x, y) on the hardware: the pointer over `under(x, y)`.
void expect_pointer_at(Rig& rig, uint32_t x, uint32_t y, const std::function<uint32_t(uint32_t, uint32_t)>& under) {
    // Checks all 192 pixels of the cell but skips those beyond the right or bottom edge. `under`
    // is asked with screen coordinates, not cell coordinates, so it can describe windows and
    // background.
    for (uint32_t row = 0; row < 16; ++row)
        for (uint32_t column = 0; column < 12; ++column)
            if (x + column < W && y + row < H) {
                ASSERT_EQ(rig.hw(x + column, y + row), expected_pointer_pixel(column, row, under(x + column, y + row)))
                    << "pointer pixel (" << column << ", " << row << ")";
            }
}
// Short form for a cell that lies over a single colour.
void expect_pointer_at(Rig& rig, uint32_t x, uint32_t y, uint32_t under) {
    expect_pointer_at(rig, x, y, [under](uint32_t, uint32_t) { return under; });
}

TEST(MousePointer, IsAWhiteArrowWithABlackOutlineOnTheHardwareOnly) {
    Rig rig;
    ASSERT_EQ(call(1, SYSCALL_GRAPHICS_SET_CURSOR, 20, 10, 1), 0);
    expect_pointer_at(rig, 20, 10, STARTUP);
    // A few pixels spelled out: the tip, the outline right of it, the outline
    // of the tail and a pixel the outline does not reach.
    EXPECT_EQ(rig.hw(20, 10), WHITE);
    EXPECT_EQ(rig.hw(21, 10), BLACK);
    EXPECT_EQ(rig.hw(22, 10), BLACK);  // touches (1, 1) diagonally
    EXPECT_EQ(rig.hw(23, 10), STARTUP);
    EXPECT_EQ(rig.hw(20 + 11, 10 + 7), STARTUP);
    // Row 8 of the arrow is set up to column 8, so column 9 touches it and belongs to the outline.
    EXPECT_EQ(rig.hw(20 + 9, 10 + 8), BLACK);
    // Row 15 of the arrow is empty. Columns 6 and 7 are black there only because row 14 is set at
    // those columns.
    EXPECT_EQ(rig.hw(20 + 7, 10 + 15), BLACK);
    EXPECT_EQ(rig.hw(20 + 6, 10 + 15), BLACK);
    EXPECT_EQ(rig.hw(20 + 0, 10 + 15), STARTUP);
    // Counted with `under` = 0, which is neither WHITE nor BLACK, so clear pixels fall into
    // neither sum.
    unsigned white = 0, black = 0;
    for (int row = 0; row < 16; ++row)
        for (int column = 0; column < 12; ++column) {
            white += expected_pointer_pixel(column, row, 0) == WHITE;
            black += expected_pointer_pixel(column, row, 0) == BLACK;
        }
    EXPECT_EQ(rig.count(WHITE), white);
    EXPECT_EQ(rig.count(BLACK), black);
    EXPECT_EQ(rig.count(STARTUP), W * H - white - black) << "nothing outside the 12 x 16 cell";
    // The presented picture must not contain the pointer, because it is the source from which the
    // pixels beneath are restored.
    for (uint32_t y = 0; y < H; ++y)
        for (uint32_t x = 0; x < W; ++x) ASSERT_EQ(rig.fb->get_presented_pixel(x, y), STARTUP);
    EXPECT_EQ(rig.differences(), white + black);

    // Moving it restores the old place from the presented pixels.
    ASSERT_EQ(call(1, SYSCALL_GRAPHICS_SET_CURSOR, 40, 30, 1), 0);
    // The old cell ends before x = 32 and y = 26 and the new one starts at (40, 30). They do not
    // overlap, so all 192 pixels must be back.
    EXPECT_EQ(rig.count(STARTUP, 20, 10, 32, 26), 12u * 16u);
    expect_pointer_at(rig, 40, 30, STARTUP);
    // Hiding it leaves exactly the presented picture.
    ASSERT_EQ(call(1, SYSCALL_GRAPHICS_SET_CURSOR, 40, 30, 0), 0);
    EXPECT_EQ(rig.differences(), 0u);
    EXPECT_EQ(rig.count(STARTUP), W * H);
}

TEST(MousePointer, HidingRestoresComposedPixelsAndDrawingRepaintsItOnTop) {
    Rig rig;
    ASSERT_EQ(call(2, SYSCALL_WINDOW_CREATE, 30, 20, 30, 30), 0);
    rig.paint_layer(1, BLUE);
    rig.paint_layer(2, RED);
    // The cell reaches from (25, 15) to (37, 31), so it spans both the background and the window
    // that starts at (30, 20).
    ASSERT_EQ(call(1, SYSCALL_GRAPHICS_SET_CURSOR, 25, 15, 1), 0);  // over the window's top-left corner
    auto under = [&](uint32_t x, uint32_t y) { return x >= 30 && y >= 20 && x < 60 && y < 50 ? RED : BLUE; };
    expect_pointer_at(rig, 25, 15, under);

    // Drawing under the pointer outside a frame: the screen path (a process
    // without a window clearing) hides it, draws, paints it again.
    ASSERT_EQ(call(7, SYSCALL_GRAPHICS_PUSH_CLIP, 0, 0, 28, 18), 0);
    ASSERT_EQ(call(7, SYSCALL_GRAPHICS_CLEAR, GREEN), 0);
    ASSERT_EQ(call(7, SYSCALL_GRAPHICS_POP_CLIP), 0);
    EXPECT_EQ(rig.hw(25, 15), WHITE);
    EXPECT_EQ(rig.hw(26, 15), BLACK);
    // Column 2, row 2 of the arrow. It lies inside the cleared area and is still white, so the
    // pointer was painted after the clear.
    EXPECT_EQ(rig.hw(27, 17), WHITE);
    // One column left of the cell, so the clear itself shows here.
    EXPECT_EQ(rig.hw(24, 15), GREEN);
    EXPECT_EQ(rig.fb->get_presented_pixel(25, 15), GREEN) << "the pointer is never presented";

    // Inside a frame the pointer stays; the end of the frame composes and
    // paints it again on top.
    ASSERT_EQ(call(2, SYSCALL_GRAPHICS_BEGIN_FRAME), 0);
    ASSERT_EQ(call(2, SYSCALL_GRAPHICS_CLEAR, 0xFF00FFFF), 0);
    ASSERT_EQ(call(1, SYSCALL_GRAPHICS_CLEAR, BLUE), 0);
    // The hardware is untouched while the frame is open, so the pointer needs no hiding until the
    // frame is composed.
    EXPECT_EQ(rig.hw(25, 15), WHITE);
    ASSERT_EQ(call(2, SYSCALL_GRAPHICS_END_FRAME), 0);
    auto under_now = [&](uint32_t x, uint32_t y) { return x >= 30 && y >= 20 && x < 60 && y < 50 ? 0xFF00FFFF : BLUE; };
    expect_pointer_at(rig, 25, 15, under_now);
    // Hiding it at another place has to restore the old cell, and from the newly composed picture,
    // not from pixels saved earlier.
    ASSERT_EQ(call(1, SYSCALL_GRAPHICS_SET_CURSOR, 0, 0, 0), 0);
    EXPECT_EQ(rig.differences(), 0u);
}

TEST(MousePointer, IsLimitedToTheLastColumnAndRowAndCutAtTheEdge) {
    Rig rig;
    uint32_t x = 0, y = 0;
    allow_user(x, true);
    allow_user(y, true);
    // Both coordinates lie far outside, and the stored position itself is limited, to (79, 59), as
    // the position call then reports.
    ASSERT_EQ(call(1, SYSCALL_GRAPHICS_SET_CURSOR, 5000, 7000, 1), 0);
    ASSERT_EQ(call(1, SYSCALL_GRAPHICS_CURSOR_POSITION, word(&x), word(&y)), 0);
    EXPECT_EQ(x, W - 1);
    EXPECT_EQ(y, H - 1);
    EXPECT_EQ(rig.hw(W - 1, H - 1), WHITE);
    EXPECT_EQ(rig.count(WHITE) + rig.count(BLACK), 1u) << "only the tip is on the screen";
    ASSERT_EQ(call(1, SYSCALL_GRAPHICS_SET_CURSOR, W - 1, 5, 1), 0);
    // Column 0 of the arrow is set in rows 0 to 11, which makes 12 white pixels; the other columns
    // fall off the screen.
    EXPECT_EQ(rig.count(WHITE, W - 1, 5, W, 5 + 16), 12u) << "column 0 of the arrow";
    // This pixel touches the tip from above, but the outline stays inside the cell and does not
    // reach it.
    EXPECT_EQ(rig.hw(W - 1, 4), STARTUP);
    EXPECT_EQ(rig.hw(W - 1, H - 1), STARTUP) << "the old place was restored";

    // A hidden pointer is not limited until it is painted.
    ASSERT_EQ(call(1, SYSCALL_GRAPHICS_SET_CURSOR, 5000, 1, 0), 0);
    ASSERT_EQ(call(1, SYSCALL_GRAPHICS_CURSOR_POSITION, word(&x), word(&y)), 0);
    EXPECT_EQ(x, 5000u);
    EXPECT_EQ(rig.differences(), 0u);
}

TEST(MousePointer, SetCursorInsideAFrameIsIgnored) {
    Rig rig;
    uint32_t x = 0, y = 0;
    allow_user(x, true);
    allow_user(y, true);
    ASSERT_EQ(call(1, SYSCALL_GRAPHICS_SET_CURSOR, 10, 12, 1), 0);
    ASSERT_EQ(call(1, SYSCALL_GRAPHICS_BEGIN_FRAME), 0);
    // Reports success although neither the position nor the visibility changes, as the checks
    // below show.
    EXPECT_EQ(call(1, SYSCALL_GRAPHICS_SET_CURSOR, 30, 31, 0), 0);
    ASSERT_EQ(call(1, SYSCALL_GRAPHICS_CURSOR_POSITION, word(&x), word(&y)), 0);
    EXPECT_EQ(x, 10u);
    EXPECT_EQ(y, 12u);
    ASSERT_EQ(call(1, SYSCALL_GRAPHICS_END_FRAME), 0);
    expect_pointer_at(rig, 10, 12, STARTUP);
    EXPECT_EQ(rig.count(WHITE, 30, 31, W, H), 0u);
    EXPECT_TRUE(sc::graphics_cursor_visible());
}

TEST(MousePointer, ResetEndsTheFrameAndHidesThePointerAtTheOrigin) {
    Rig rig;
    ASSERT_EQ(call(1, SYSCALL_GRAPHICS_SET_CURSOR, 10, 12, 1), 0);
    ASSERT_EQ(call(1, SYSCALL_GRAPHICS_BEGIN_FRAME), 0);
    ASSERT_EQ(call(1, SYSCALL_GRAPHICS_CLEAR, BLUE), 0);
    EXPECT_TRUE(kernel::syscall_graphics_frame_active());
    // The reset has to close the frame before it forgets the pointer: the blue drawn inside the
    // frame reaches the whole hardware, and no pointer pixel is left on it.
    sc::reset_graphics();
    EXPECT_FALSE(kernel::syscall_graphics_frame_active());
    EXPECT_EQ(rig.count(BLUE), W * H) << "the frame was composed and the pointer hidden";
    EXPECT_EQ(sc::graphics_cursor_x(), 0u);
    EXPECT_EQ(sc::graphics_cursor_y(), 0u);
    EXPECT_FALSE(sc::graphics_cursor_visible());
}

// ---------------------------------------------------------------------------
// The pointer's mouse target and the window entry points

TEST(MousePointer, MouseTargetClampsTheReachedPointToTheScreen) {
    Rig rig;
    // One-pixel windows in the corners and just above the pointer.
    ASSERT_EQ(call(2, SYSCALL_WINDOW_CREATE, 0, 0, 1, 1), 0);
    ASSERT_EQ(call(3, SYSCALL_WINDOW_CREATE, W - 1, H - 1, 1, 1), 0);
    ASSERT_EQ(call(4, SYSCALL_WINDOW_CREATE, W - 1, 0, 1, 1), 0);
    ASSERT_EQ(call(5, SYSCALL_WINDOW_CREATE, 0, H - 1, 1, 1), 0);
    ASSERT_EQ(call(6, SYSCALL_WINDOW_CREATE, 5, 4, 1, 1), 0);
    ASSERT_EQ(call(1, SYSCALL_GRAPHICS_SET_CURSOR, 5, 5, 1), 0);
    // The movement is added to the pointer's x and taken from its y, then limited to the screen.
    // From (5, 5) a movement of (-100, 100) gives (-95, -95) and so (0, 0). With dx = 74 the point
    // is x = 79, the last column, without any limiting.
    struct {
        long dx, dy;
        unsigned long target;
    } cases[] = {
        {0, 0, 1},                                // (5, 5): background
        {0, 1, 6},                                // dy grows upward: (5, 4)
        {-100, 100, 2},                           // (0, 0)
        {1000, -1000, 3},                         // (W - 1, H - 1)
        {1000, 100, 4},                           // (W - 1, 0)
        {-6, -1000, 5},                           // (0, H - 1)
        {-0x7FFFFFFF - 1, 0x7FFFFFFF, 2},         // extremes do not wrap
        {0x7FFFFFFF, -0x7FFFFFFF - 1, 3},
        {static_cast<long>(W) - 6, 5, 4},         // exactly the last column
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(std::to_string(test.dx) + ", " + std::to_string(test.dy));
        // Process 9 owns no window, so the target must come from the point reached and not from
        // the caller.
        caller_pid = 9;
        EXPECT_EQ(sc::graphics_mouse_target(test.dx, test.dy), test.target);
    }
    EXPECT_EQ(sc::graphics_cursor_x(), 5u) << "the target does not move the pointer";
    EXPECT_EQ(sc::graphics_cursor_y(), 5u);
    EXPECT_EQ(kernel::syscall_window_at(5, 4), 6u);
    EXPECT_EQ(kernel::syscall_window_at(6, 4), 1u);
}

TEST(WindowEntryPoints, HideShowRaiseAndRemoveComposeWithThePointerKeptOnTop) {
    Rig rig;
    ASSERT_EQ(call(2, SYSCALL_WINDOW_CREATE, 10, 10, 30, 20), 0);
    ASSERT_EQ(call(3, SYSCALL_WINDOW_CREATE, 20, 15, 30, 20), 0);
    // Each layer gets its own colour, so any hardware pixel tells which window is in front there.
    rig.paint_layer(1, BLUE);
    rig.paint_layer(2, RED);
    rig.paint_layer(3, GREEN);
    ASSERT_EQ(call(1, SYSCALL_GRAPHICS_SET_CURSOR, 25, 18, 1), 0);  // where both windows overlap
    EXPECT_EQ(kernel::syscall_window_at(25, 18), 3u);
    // One column left of the pointer's cell, so the picture can be read without the pointer in the
    // way.
    EXPECT_EQ(rig.hw(24, 18), GREEN);

    auto in2 = [](uint32_t x, uint32_t y) { return x >= 10 && y >= 10 && x < 40 && y < 30; };
    auto in3 = [](uint32_t x, uint32_t y) { return x >= 20 && y >= 15 && x < 50 && y < 35; };
    // Describes the expected stacking: where both windows cover a pixel, the test order decides,
    // and window 2 wins.
    auto two_in_front = [&](uint32_t x, uint32_t y) { return in2(x, y) ? RED : in3(x, y) ? GREEN : BLUE; };
    auto three_only = [&](uint32_t x, uint32_t y) { return in3(x, y) ? GREEN : BLUE; };
    kernel::syscall_window_raise(2);
    // The raise must change the hit test and the hardware picture together, with no frame in
    // between to compose it.
    EXPECT_EQ(kernel::syscall_window_at(25, 18), 2u);
    EXPECT_EQ(rig.hw(24, 18), RED);
    expect_pointer_at(rig, 25, 18, two_in_front);

    kernel::syscall_window_set_visible(2, false);
    EXPECT_EQ(kernel::syscall_window_at(25, 18), 3u);
    // (15, 12) belongs to window 2 alone, since window 3 starts at x = 20, so hiding window 2
    // uncovers the background there.
    EXPECT_EQ(rig.hw(15, 12), BLUE);
    expect_pointer_at(rig, 25, 18, three_only);
    kernel::syscall_window_set_visible(2, true);
    // The layer kept its pixels while hidden: the red is back without any new drawing.
    EXPECT_EQ(rig.hw(15, 12), RED);
    expect_pointer_at(rig, 25, 18, two_in_front);

    kernel::syscall_window_remove(2);
    EXPECT_EQ(kernel::syscall_window_at(15, 12), 1u);
    EXPECT_EQ(rig.hw(15, 12), BLUE);
    expect_pointer_at(rig, 25, 18, three_only);
    // Nothing else on this screen is white or black, so the two counts are exactly the pointer's
    // pixels.
    EXPECT_EQ(rig.differences(), rig.count(WHITE) + rig.count(BLACK));
    // Entry points for a process without a window change nothing.
    const std::vector<uint32_t> before(rig.screen.memory);
    kernel::syscall_window_raise(9);
    kernel::syscall_window_set_visible(9, false);
    kernel::syscall_window_remove(9);
    EXPECT_EQ(rig.screen.memory, before);
}

TEST(WindowEntryPoints, RemovingAWindowAbandonsAnOpenFrameWithoutComposingIt) {
    Rig rig;
    ASSERT_EQ(call(2, SYSCALL_WINDOW_CREATE, 10, 10, 30, 20), 0);
    rig.paint_layer(2, RED);
    ASSERT_EQ(call(2, SYSCALL_GRAPHICS_BEGIN_FRAME), 0);
    // Drawn into the desktop's layer only. The hardware keeps its old picture until something
    // composes that area.
    ASSERT_EQ(call(1, SYSCALL_GRAPHICS_CLEAR, BLUE), 0);
    EXPECT_TRUE(kernel::syscall_graphics_frame_active());
    kernel::syscall_window_remove(2);
    EXPECT_FALSE(kernel::syscall_graphics_frame_active());
    // The frame is already gone, so its owner gets an error here instead of composing the
    // abandoned drawing late.
    EXPECT_EQ(call(2, SYSCALL_GRAPHICS_END_FRAME), ERROR_INVALID_ARGUMENT);
    // The window's place shows the background layer (blue, drawn in the
    // abandoned frame), the rest of the screen is as before the frame.
    EXPECT_EQ(rig.count(BLUE, 10, 10, 40, 30), 30u * 20u);
    // Only the 30 x 20 = 600 pixels of the removed window were composed again; the other 4200
    // still show the startup colour although the layer behind them is blue.
    EXPECT_EQ(rig.count(STARTUP), W * H - 30u * 20u);
}

// ---------------------------------------------------------------------------
// The frame's hold on the kernel lock and its bound

// A timer tick's frame for code interrupted in ring 3 (or ring 0).
kernel::Registers tick_frame(bool ring3) {
    kernel::Registers frame = {};
    frame.int_no = 0x20;
    // The low two bits of the saved code segment give the privilege level of the interrupted code:
    // 0x1B & 3 = 3, 0x08 & 3 = 0.
    frame.cs = ring3 ? 0x1B : 0x08;
    return frame;
}

// Lines of the kernel log that contain `text`.
unsigned log_lines_with(const std::string& text) {
    // The snapshot's length is used to build the string, so the buffer needs no closing NUL. The
    // log is not emptied between rigs, so the text searched for has to be unique to the case that
    // wrote it.
    static char buffer[8192];
    const unsigned long n = lib::kernel_log_snapshot(buffer, sizeof buffer);
    std::string log(buffer, n);
    unsigned count = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
    return count;
}

TEST(FrameHold, AnOpenFrameHoldsOneNestingOfTheLockThatEveryWayOfClosingGivesBack) {
    // A way to close a frame, with whether it shows the drawing. `composed` separates the ways
    // that finish the frame from those that throw it away.
    struct Case {
        const char* how;
        std::function<void()> close;
        bool composed;
    } cases[] = {
        {"end frame", [] { EXPECT_EQ(call(2, SYSCALL_GRAPHICS_END_FRAME), 0); }, true},
        {"thread end", [] { kernel::syscall_graphics_abandon_frame(); }, false},
        {"window removed", [] { kernel::syscall_window_remove(2); }, false},
        {"giving up the lock", [] { kernel::syscall_graphics_end_held_frame(); }, true},
        {"reset", [] { sc::reset_graphics(); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        // A fresh Rig per way of closing, with lock depth 0, so that the depths below belong to
        // this one frame.
        Rig rig;
        ASSERT_EQ(call(2, SYSCALL_WINDOW_CREATE, 10, 10, 30, 20), 0);
        EXPECT_EQ(lock_depth[0], 0u);
        ASSERT_EQ(call(2, SYSCALL_GRAPHICS_BEGIN_FRAME), 0);
        EXPECT_EQ(lock_depth[0], 1u) << "the frame's own nesting";
        EXPECT_EQ(call(2, SYSCALL_GRAPHICS_BEGIN_FRAME), ERROR_INVALID_ARGUMENT);
        EXPECT_EQ(lock_depth[0], 1u) << "a refused begin takes nothing";
        // Gives the frame something visible: the 600 window pixels are red on the hardware only if
        // the closing composed them.
        ASSERT_EQ(call(2, SYSCALL_GRAPHICS_CLEAR, RED), 0);
        c.close();
        EXPECT_FALSE(kernel::syscall_graphics_frame_active());
        EXPECT_EQ(lock_depth[0], 0u);
        EXPECT_EQ(rig.count(RED, 10, 10, 40, 30), c.composed ? 30u * 20u : 0u);
        // Closing again gives nothing back twice.
        kernel::syscall_graphics_abandon_frame();
        kernel::syscall_graphics_end_held_frame();
        EXPECT_EQ(call(2, SYSCALL_GRAPHICS_END_FRAME), ERROR_INVALID_ARGUMENT);
        EXPECT_EQ(lock_depth[0], 0u);
    }
}

TEST(FrameHold, AFrameHeldTenTicksIsAbandonedAtARing3TickOfItsProcessorAndLoggedOnce) {
    // Each row varies one condition for giving up a held frame: the time held, the ring that was
    // interrupted and the processor that took the tick. All three have to be met.
    struct Case {
        const char* what;
        unsigned long ticks;
        bool ring3;
        unsigned long cpu;
        bool abandoned;
    } cases[] = {
        {"9 ticks", 9, true, 0, false},
        {"10 ticks", 10, true, 0, true},
        {"long, in ring 3", 5000, true, 0, true},
        {"long, tick in the kernel", 5000, false, 0, false},
        {"long, another processor's tick", 5000, true, 1, false},
    };
    // Counted up before each case, so that every case has its own process id and its log line
    // cannot be mistaken for that of an earlier case.
    unsigned long pid = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        ++pid;
        // The whole expected line with its newline, holding the measured ticks and the process id,
        // so a wrong duration fails the count as well.
        const std::string line = "[Grafik] Cerceve " + std::to_string(c.ticks) + " tik tutuldu, birakildi: islem " +
                                 std::to_string(pid) + "\n";
        ASSERT_EQ(call(pid, SYSCALL_WINDOW_CREATE, 10, 10, 30, 20), 0);
        // Starts at 100 and not at 0, so the time held must be the difference: at tick 109 it is 9
        // and the frame stays, at 110 it is 10 and the frame is given up.
        tick_now = 100;
        ASSERT_EQ(call(pid, SYSCALL_GRAPHICS_BEGIN_FRAME), 0);
        ASSERT_EQ(call(pid, SYSCALL_GRAPHICS_CLEAR, RED), 0);
        tick_now = 100 + c.ticks;
        // Changed only for the watch calls. The frame was opened on processor 0, and only a tick
        // of that processor may give its nesting back.
        cpu_index = c.cpu;
        kernel::Registers frame = tick_frame(c.ring3);
        kernel::syscall_graphics_frame_watch(&frame);
        // The second call with the same tick must find nothing more to do; otherwise the line
        // would be logged twice.
        kernel::syscall_graphics_frame_watch(&frame);
        // Back to processor 0, so that the end calls below work on the slot where the frame took
        // its nesting.
        cpu_index = 0;
        EXPECT_EQ(kernel::syscall_graphics_frame_active(), !c.abandoned);
        EXPECT_EQ(lock_depth[0], c.abandoned ? 0u : 1u);
        EXPECT_EQ(log_lines_with(line), c.abandoned ? 1u : 0u);
        // Giving up the frame drops the hold without showing the half-finished drawing; in the
        // other cases the frame is still open, so nothing is shown either.
        EXPECT_EQ(rig.count(RED, 10, 10, 40, 30), 0u) << "never composed by the bound";
        if (c.abandoned) {
            EXPECT_EQ(call(pid, SYSCALL_GRAPHICS_END_FRAME), ERROR_INVALID_ARGUMENT);
            // The program goes on drawing outside a frame.
            EXPECT_EQ(call(pid, SYSCALL_GRAPHICS_FILL_RECT, 10, 10, 2, 3, GREEN), 6);
            EXPECT_EQ(call(pid, SYSCALL_GRAPHICS_BEGIN_FRAME), 0) << "and may open a new frame";
            EXPECT_EQ(call(pid, SYSCALL_GRAPHICS_END_FRAME), 0);
            EXPECT_EQ(lock_depth[0], 0u);
        } else {
            // A frame below the bound, or one whose tick did not qualify, stays usable and gives
            // its nesting back in the ordinary way.
            EXPECT_EQ(call(pid, SYSCALL_GRAPHICS_END_FRAME), 0);
            EXPECT_EQ(lock_depth[0], 0u);
        }
    }
}

TEST(FrameHold, AFrameOfTheKernelsOwnScreensHoldsNothing) {
    Rig rig;
    // Opened directly on the frame buffer and not through a system call, so no process owns it and
    // no lock nesting was taken for it.
    ASSERT_TRUE(rig.fb->begin_frame());  // as the loading screen does
    kernel::syscall_graphics_end_held_frame();
    kernel::Registers frame = tick_frame(true);
    // Far beyond ten ticks and in ring 3 on the right processor, so only the missing owner keeps
    // the watch from closing the frame.
    tick_now = 1000;
    kernel::syscall_graphics_frame_watch(&frame);
    EXPECT_TRUE(rig.fb->is_frame_active()) << "not a program's frame";
    EXPECT_EQ(lock_depth[0], 0u);
    rig.fb->end_frame();
}

TEST(FrameHold, EndingAFrameThatSpannedATickYieldsTheTurnItKept) {
    Rig rig;
    // The first frame begins and ends at tick 50; the second begins at 50 and ends at 51. What
    // counts is whether the tick counter changed, not how long a tick lasts.
    tick_now = 50;
    ASSERT_EQ(call(2, SYSCALL_GRAPHICS_BEGIN_FRAME), 0);
    EXPECT_EQ(call(2, SYSCALL_GRAPHICS_END_FRAME), 0);
    EXPECT_TRUE(kernel::yields.empty()) << "a frame inside one tick keeps the turn";
    ASSERT_EQ(call(2, SYSCALL_GRAPHICS_BEGIN_FRAME), 0);
    tick_now = 51;
    EXPECT_EQ(call(2, SYSCALL_GRAPHICS_END_FRAME), 0);
    // The recorded value is the lock depth at the yield. A 1 here would mean that the thread gave
    // up its turn while still holding the lock.
    EXPECT_EQ(kernel::yields, (std::vector<unsigned long>{0})) << "one yield, after the hold was given back";
    // Abandoning or reset: no yield of their own.
    ASSERT_EQ(call(2, SYSCALL_GRAPHICS_BEGIN_FRAME), 0);
    tick_now = 60;
    kernel::syscall_graphics_abandon_frame();
    // The size is still 1 although this frame also spanned ticks, 51 to 60, so the yield belongs
    // to the end call and not to closing a frame as such.
    EXPECT_EQ(kernel::yields.size(), 1u);
}

}  // namespace
