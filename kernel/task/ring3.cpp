// Ring 3: the first user program on thread 0, the exit call and ring-3
// faults.
#include "task/ring3.h"

#include "abi/errors.h"
#include "arch/i386/cpu.h"
#include "lib/kprint.h"
#include "lib/panic.h"
#include "interrupts/descriptortables.h"
#include "smp/smp.h"
#include "syscalls/syscall.h"
#include "task/address_space.h"
#include "task/process.h"
#include "task/thread.h"

namespace kernel {

namespace {

// The interrupt flag is clear in this value, so the trampoline starts with interrupts off.
constexpr unsigned long TRAMPOLINE_EFLAGS = 0x002;
constexpr unsigned long PAGE_FAULT_STATUS_BASE = 128;

alignas(16) unsigned char ring0_interrupt_stack[RING0_INTERRUPT_STACK_SIZE];
bool user_task_active = false;
int user_task_exit_status = 0;

}  // namespace

// Runs on a stack that is about to be abandoned. The status goes through user_task_exit_status
// because user_mode_run_program reads it there once the trampoline has returned into it.
void user_mode_end_task_in_place(int status) {
    unsigned long own_id = thread_current_process_id();
    user_task_exit_status = status;
    user_task_active = false;
    thread_terminate_users();
    process_end_all_but(own_id);
    // Only the process record ends here. Its address space stays, since user_mode_run_program
    // still holds the pointer and cleans it up on the kernel side.
    if (find_process_space(own_id)) process_finish(own_id);
    // Interrupts go off before the lock is given up, so no tick can switch threads between that
    // point and the trampoline. user_mode_run_program then takes the lock again itself.
    disable_interrupt();
    smp::suspend_kernel();
    user_mode_exit_trampoline();
    for (;;) cpu_halt();
}

bool user_mode_initialize(mem::Vmm& virtual_memory, graphics::FrameBuffer* framebuffer) {
    address_space_set_vmm(&virtual_memory);
    set_kernel_stack(user_mode_kernel_stack_top());
    // The thread record needs the address too: thread_schedule reloads the processor's ring-0
    // stack from it at each switch back to thread 0.
    thread_set_current_ring0_stack(user_mode_kernel_stack_top());
    syscall_initialize(virtual_memory, framebuffer);
    return true;
}

unsigned long user_mode_kernel_stack_top() {
    return reinterpret_cast<unsigned long>(ring0_interrupt_stack) + RING0_INTERRUPT_STACK_SIZE;
}

bool user_mode_is_active() { return user_task_active; }

int user_mode_run_program(const void* image, unsigned long size) {
    if (!address_space_has_vmm() || !image || size == 0 || size > USER_CODE_MAX_SIZE || user_task_active)
        return ERROR_INVALID_ARGUMENT;

    UserProcessSpace* space = reserve_process_space();
    if (!space) return ERROR_NO_MEMORY;
    if (!load_flat_image(space, image, size)) {
        cleanup_process_space(space, false);
        return ERROR_NO_MEMORY;
    }

    syscall_reset_process();
    user_task_exit_status = 0;
    // The process exists before the space is bound to it, so a failure here has only the unbound
    // space to give back.
    unsigned long pid = process_start("Masaustu");
    if (pid == 0) {
        cleanup_process_space(space, false);
        return ERROR_NO_MEMORY;
    }
    process_bind_space(pid, space);
    user_task_active = true;
    thread_set_current_user(pid, "Masaustu", USER_STACK_ADDRESS, USER_STACK_PAGES);

    smp::release_processors();
    user_mode_enter(USER_CODE_ADDRESS, USER_STACK_TOP, space->page_directory);

    // Back from the trampoline: the boot flow holds no lock here, while the
    // other processors keep running kernel code, so the tear-down takes it.
    smp::kernel_enter();
    user_task_active = false;
    // After an exit call this process is already finished. The second call then finds no live
    // record and leaves the input focus alone.
    process_finish(pid);
    thread_set_current_kernel("Kernel ana");
    syscall_reset_process();
    cleanup_process_space(space, false);
    int status = user_task_exit_status;
    smp::kernel_leave();
    return status;
}

int user_mode_run_desktop() {
    return user_mode_run_program(dided_user_desktop_start,
                                 static_cast<unsigned long>(dided_user_desktop_end - dided_user_desktop_start));
}

void user_mode_exit(Registers* frame, int status) {
    if (!frame || !user_task_active) return;
    // exit_current_process does not return, so everything below runs on thread 0 only.
    if (thread_current_id() != 0) exit_current_process(status);

    unsigned long own_id = thread_current_process_id();
    user_task_exit_status = status;
    user_task_active = false;
    thread_terminate_users();
    process_end_all_but(own_id);

    frame->eax = static_cast<unsigned long>(status);
    // The interrupt return now lands in kernel code instead of ring 3, and the trampoline brings
    // back the stack saved by user_mode_enter.
    frame->eip = reinterpret_cast<unsigned long>(&user_mode_exit_trampoline);
    frame->cs = KERNEL_CODE_SELECTOR;
    frame->eflags = TRAMPOLINE_EFLAGS;
    if (find_process_space(own_id)) process_finish(own_id);
}

void user_mode_handle_exception(Registers* frame) {
    if (frame == nullptr || !user_task_active) lib::panic("Unexpected exception from Ring 3");
    _kprintf("[Ring3] Hata: vector=%d error=0x%x eip=0x%x\n", frame->int_no, frame->err_code, frame->eip);
    // A page fault, vector 14, gives -(128 + 14) = -142; vector 0 gives -128.
    int status = -static_cast<int>(PAGE_FAULT_STATUS_BASE + (frame->int_no & 0xFF));

    int self = thread_current_id();
    unsigned long pid = thread_current_process_id();
    if (thread_current_is_user() && self > 0 && pid != 0) {
        // A fault in the main thread ends the whole process, while one in an extra thread ends
        // that thread alone. Neither call returns, so only thread 0 and threads without a process
        // reach user_mode_exit below.
        if (process_main_thread_id(pid) == static_cast<unsigned long>(self)) exit_current_process(status);
        user_mode_thread_exit();
    }
    user_mode_exit(frame, status);
}

}  // namespace kernel
