// What the system-call set-up (syscall_initialize) and the per-process reset
// (syscall_reset_process) of kernel/syscalls/syscall.cpp leave behind, over
// the real graphics calls on a host frame buffer and the real open-file
// table: calls are taken on vector 0x80 and reach the graphics group with
// the given frame buffer; a frame, clips and open files left by a program
// are gone afterwards.
//
// User memory is modelled by host arrays declared to the faked
// mem::Vmm::is_user_range; the caller is process 1; the groups other than
// graphics and files are stand-ins that answer nothing.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "abi/errors.h"
#include "abi/syscalls.h"
#include "fake_fb_env.h"
#include "graphics/frame_buffer.h"
#include "memory/vmm.h"
#include "syscalls/common.h"
#include "syscalls/filesystem.h"
#include "syscalls/graphics.h"
#include "syscalls/syscall.h"

namespace {
struct UserRegion {
    unsigned long start, length;
};
std::vector<UserRegion> user_regions;  // writable user memory
unsigned char registered_vector = 0;
kernel::InterruptHandler registered_handler = nullptr;
}  // namespace

// ---- Stand-ins ----

bool mem::Vmm::is_user_range(unsigned long start, unsigned long length, bool) const {
    for (const UserRegion& region : user_regions) {
        if (start >= region.start && start - region.start <= region.length &&
            length <= region.length - (start - region.start)) {
            return true;
        }
    }
    return false;
}

namespace kernel {
namespace smp {
// A frame is one nesting of the kernel lock on one processor here.
unsigned long current_cpu() { return 0; }
void kernel_enter() {}
void kernel_leave() {}
}  // namespace smp
unsigned long timer_get_ticks() { return 0; }
void thread_yield() {}
unsigned long thread_current_process_id() { return 1; }
void process_set_input_focus(unsigned long) {}
bool user_mode_is_active() { return true; }
void interrupt_register(unsigned char vector, InterruptHandler handler) {
    registered_vector = vector;
    registered_handler = handler;
}
}  // namespace kernel

namespace kernel::syscalls {
void handle_process(Registers*) {}
void handle_thread(Registers*) {}
void handle_memory(Registers*) {}
void handle_io(Registers*) {}
void handle_system(Registers*) {}
void handle_input(Registers*) {}
void handle_audio(Registers*) {}
void handle_cpu_rnd(Registers*) {}
void handle_serialdev_write(Registers*) {}
}  // namespace kernel::syscalls

namespace {

namespace sc = kernel::syscalls;
constexpr uint32_t W = 64;
constexpr uint32_t H = 48;

mem::Vmm vmm;

// Call `number` from ring 3 through whatever handler is registered for
// vector 0x80; the result as a signed value.
long call(uint32_t number, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0, uint32_t d = 0, uint32_t e = 0) {
    kernel::Registers frame = {};
    frame.cs = 0x1B;
    frame.eax = number;
    frame.ebx = a;
    frame.ecx = b;
    frame.edx = c;
    frame.esi = d;
    frame.edi = e;
    if (registered_vector != 0x80 || registered_handler == nullptr) return 0x7EADBEEF;
    registered_handler(&frame);
    return static_cast<long>(frame.eax);
}

uint32_t word(const void* pointer) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer)); }

// A frame buffer over a host screen, and a two-word user buffer.
struct Rig {
    Rig() : screen(W, H) {
        fake::reset_fb_env();
        user_regions = {{reinterpret_cast<unsigned long>(size), sizeof(size)}};
        framebuffer = std::make_unique<graphics::FrameBuffer>(&screen.info);
        framebuffer->initialize(vmm);
    }
    ~Rig() {
        kernel::syscall_initialize(vmm, nullptr);
        sc::active_virtual_memory = nullptr;
    }
    // What a program leaves when it ends in the middle of drawing: an open
    // frame with a clip pushed, and two files open.
    void leave_a_frame_and_files() {
        ASSERT_EQ(call(abi::SYSCALL_GRAPHICS_BEGIN_FRAME), 0);
        ASSERT_EQ(call(abi::SYSCALL_GRAPHICS_PUSH_CLIP, 0, 0, 4, 4), 0);
        ASSERT_TRUE(kernel::syscall_graphics_frame_active());
        ASSERT_EQ(sc::open_file_entry(1, 7), 3);
        ASSERT_EQ(sc::open_file_entry(1, 8), 4);
    }
    // The state a new program must find: no frame open, an empty clip
    // stack, no file open.
    void expect_clean() {
        EXPECT_FALSE(kernel::syscall_graphics_frame_active());
        EXPECT_EQ(call(abi::SYSCALL_GRAPHICS_POP_CLIP), abi::ERROR_INVALID_ARGUMENT) << "no clip is left";
        EXPECT_EQ(sc::find_open_file(3, 1), nullptr);
        EXPECT_EQ(sc::find_open_file(4, 1), nullptr);
        EXPECT_EQ(sc::read_file(3, word(size), 4), abi::ERROR_BAD_HANDLE);
        EXPECT_EQ(sc::open_file_entry(2, 9), 3) << "the lowest descriptor is free again";
    }
    fake::HostScreen screen;
    std::unique_ptr<graphics::FrameBuffer> framebuffer;
    uint32_t size[2] = {};
};

TEST(SyscallSetup, InitializationTakesCallsOnVector0x80WithTheGivenFrameBuffer) {
    Rig rig;
    EXPECT_EQ(call(abi::SYSCALL_GRAPHICS_SCREEN_SIZE, word(rig.size)), 0x7EADBEEF) << "nothing registered yet";
    kernel::syscall_initialize(vmm, rig.framebuffer.get());
    EXPECT_EQ(0x80, registered_vector);
    // The user-range check works (the paging manager is known) and the
    // graphics group draws on the frame buffer given.
    EXPECT_EQ(call(abi::SYSCALL_GRAPHICS_SCREEN_SIZE, word(rig.size)), 0);
    EXPECT_EQ(W, rig.size[0]);
    EXPECT_EQ(H, rig.size[1]);
    EXPECT_EQ(call(abi::SYSCALL_GRAPHICS_SCREEN_SIZE, 0x1000), abi::ERROR_BAD_ADDRESS);
    EXPECT_EQ(call(abi::SYSCALL_GRAPHICS_BEGIN_FRAME), 0);
    EXPECT_EQ(call(abi::SYSCALL_GRAPHICS_FILL_RECT, 0, 0, 2, 2, 0xFF00FF00), 4);
    EXPECT_EQ(call(abi::SYSCALL_GRAPHICS_END_FRAME), 0);
    EXPECT_EQ(0xFF00FF00u, rig.screen.hardware(1, 1));
    // Without a frame buffer the graphics calls have nothing to draw on.
    kernel::syscall_initialize(vmm, nullptr);
    EXPECT_EQ(call(abi::SYSCALL_GRAPHICS_BEGIN_FRAME), abi::ERROR_NO_DEVICE);
}

TEST(SyscallSetup, TheResetClearsWhatTheLastProgramLeft) {
    Rig rig;
    kernel::syscall_initialize(vmm, rig.framebuffer.get());
    rig.leave_a_frame_and_files();
    kernel::syscall_reset_process();
    rig.expect_clean();
    // Drawing works as for a new program.
    EXPECT_EQ(call(abi::SYSCALL_GRAPHICS_BEGIN_FRAME), 0);
    EXPECT_EQ(call(abi::SYSCALL_GRAPHICS_END_FRAME), 0);
}

TEST(SyscallSetup, InitializationAgainStartsFromTheSameCleanState) {
    Rig rig;
    kernel::syscall_initialize(vmm, rig.framebuffer.get());
    rig.leave_a_frame_and_files();
    kernel::syscall_initialize(vmm, rig.framebuffer.get());
    rig.expect_clean();
}

}  // namespace
