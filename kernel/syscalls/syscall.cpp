// The system-call entry: vector 0x80 set-up, the per-process reset and the
// dispatcher that routes each call number to its group through one table
// generated from the list in abi/syscalls.h.
#include "syscalls/syscall.h"

#include "abi/syscalls.h"
#include "interrupts/isr.h"
#include "syscalls/common.h"
#include "syscalls/filesystem.h"
#include "syscalls/graphics.h"
#include "task/user_mode.h"

namespace kernel {

namespace {

constexpr unsigned char SYSCALL_VECTOR = 0x80;

using GroupHandler = void (*)(Registers*);

// The group of every call number, in number order.
#define DIDED_SYSCALL_GROUP(number, CONSTANT, name, group, ...) &syscalls::handle_##group,
constexpr GroupHandler CALL_GROUPS[] = {DIDED_SYSCALLS(DIDED_SYSCALL_GROUP)};
#undef DIDED_SYSCALL_GROUP
static_assert(sizeof(CALL_GROUPS) / sizeof(CALL_GROUPS[0]) == abi::SYSCALL_COUNT,
              "one group per call");

}  // namespace

void syscall_initialize(mem::Vmm& vmm, graphics::FrameBuffer* framebuffer) {
    syscalls::active_virtual_memory = &vmm;
    syscalls::initialize_graphics(framebuffer);
    syscalls::reset_graphics();
    syscalls::reset_files();
    interrupt_register(SYSCALL_VECTOR, dispatch_syscall);
}

void syscall_reset_process() {
    syscalls::reset_graphics();
    syscalls::reset_files();
}

void dispatch_syscall(Registers* frame) {
    if (frame == nullptr) return;
    if ((frame->cs & 3) != 3 || !user_mode_is_active() || syscalls::active_virtual_memory == nullptr ||
        frame->eax >= abi::SYSCALL_COUNT) {
        syscalls::set_result(frame, ERROR_NO_SYSCALL);
        return;
    }
    CALL_GROUPS[frame->eax](frame);
}

}  // namespace kernel
