// Interrupt dispatch: the handler table and the dispatchers the entry stubs
// call (one for exceptions and software vectors, one for the legacy lines,
// and the system call's own). Decides per vector whether to take the kernel
// lock, run the scheduler (after the graphics frame bound has had its look at
// the tick), route a ring-3 exception to user mode or call a handler; a
// non-maskable interrupt after a panic's stop request halts the processor.
// Dispatchers run with interrupts disabled (interrupt gates), so they take
// the lock without saving the interrupt flag.
#include "interrupts/isr.h"

#include "arch/i386/cpu.h"
#include "lib/kprint.h"
#include "lib/panic.h"
#include "interrupts/timer.h"
#include "smp/smp.h"
#include "syscalls/graphics.h"
#include "task/thread.h"
#include "task/user_mode.h"

namespace kernel {

InterruptHandler g_interrupt_handlers[256];

namespace {

constexpr unsigned char LAST_EXCEPTION = 31;
constexpr unsigned char NMI_VECTOR = 2;
constexpr unsigned char SYSCALL_VECTOR = 0x80;
constexpr unsigned char YIELD_VECTOR = 0x81;
constexpr unsigned char IRQ_TIMER_VECTOR = 0x20;
constexpr unsigned long LAST_PRIMARY_IRQ_VECTOR = 0x27;
constexpr unsigned short PIC1_COMMAND = 0x20;
constexpr unsigned short PIC2_COMMAND = 0xA0;
constexpr unsigned char PIC_END_OF_INTERRUPT = 0x20;
constexpr unsigned char PIC_READ_IN_SERVICE = 0x0B;  // OCW3: the next read of the command port gives the ISR
constexpr unsigned long SPURIOUS_PRIMARY_VECTOR = 0x27;    // line 7
constexpr unsigned long SPURIOUS_SECONDARY_VECTOR = 0x2F;  // line 15

unsigned long spurious_lines[2];  // line 7, line 15

bool from_ring3(const Registers* frame) { return (frame->cs & 3) == 3; }

// A timer tick is passed over (no lock, no scheduler) when it interrupted
// ring-0 code that does not hold the kernel lock, unless that code is the
// idle thread and not spinning for the lock.
bool pass_over_tick(const Registers* frame) {
    return (frame->cs & 3) == 0 && !smp::kernel_owned() &&
           (!thread_current_is_idle() || smp::kernel_waiting());
}

// A tick that is not passed over, with the kernel lock held: a graphics
// frame held too long is abandoned first (so a program cannot keep the lock
// in ring 3), then the scheduler runs.
Registers* scheduled_tick(Registers* frame) {
    syscall_graphics_frame_watch(frame);
    return thread_schedule(frame, true);
}

// An 8259 that loses a request between raising INTR and the processor's
// acknowledge answers with its lowest-priority line (7, or 15 on the
// secondary) without setting that line's in-service bit. For vectors 0x27
// and 0x2F: reads the owning controller's in-service register and returns
// whether bit 7 is clear (a spurious request). Every other vector: false,
// without touching a port.
bool spurious_request(unsigned long vector) {
    unsigned short port;
    if (vector == SPURIOUS_PRIMARY_VECTOR) port = PIC1_COMMAND;
    else if (vector == SPURIOUS_SECONDARY_VECTOR) port = PIC2_COMMAND;
    else return false;
    outb(port, PIC_READ_IN_SERVICE);
    return (inb(port) & 0x80) == 0;
}

}  // namespace

unsigned long interrupt_spurious_count(unsigned char line) {
    if (line == 7) return spurious_lines[0];
    if (line == 15) return spurious_lines[1];
    return 0;
}

void interrupt_register(unsigned char vector, InterruptHandler handler) {
    g_interrupt_handlers[vector] = handler;
}

void interrupt_clear_handlers() {
    for (InterruptHandler& handler : g_interrupt_handlers) handler = nullptr;
}

void cpu_zero_div_error(Registers*) { lib::panic("Divide by zero"); }

}  // namespace kernel

using kernel::Registers;
namespace smp = kernel::smp;

extern "C" Registers* handle_isr(Registers* frame) {
    if (frame == nullptr) return frame;
    const unsigned char vector = static_cast<unsigned char>(frame->int_no);

    // A panicking processor stops the others with a non-maskable interrupt,
    // wherever they are (ring 3, waiting for the lock, holding it).
    if (vector == kernel::NMI_VECTOR && smp::stop_requested()) smp::halt_stopped_cpu();

    if (vector == smp::TLB_VECTOR) {
        // Never wait for the lock here; keep the interrupted depth intact for
        // the stub's leave.
        if (smp::kernel_owned()) smp::kernel_enter_interrupts_off();
        smp::handle_tlb_interrupt();
        return frame;
    }
    if (vector == smp::PARK_VECTOR) return smp::handle_park_interrupt(frame);
    if (vector == smp::SPURIOUS_VECTOR) {
        if (smp::kernel_owned()) smp::kernel_enter_interrupts_off();
        return frame;
    }
    if (vector == smp::TIMER_VECTOR) {
        smp::end_interrupt();
        if (kernel::pass_over_tick(frame)) return frame;
    }

    smp::kernel_enter_interrupts_off();

    if (vector == smp::TIMER_VECTOR) return kernel::scheduled_tick(frame);
    if (kernel::from_ring3(frame) && vector <= kernel::LAST_EXCEPTION) {
        kernel::user_mode_handle_exception(frame);
        return frame;
    }
    if (kernel::InterruptHandler handler = kernel::g_interrupt_handlers[vector]) {
        handler(frame);
        return frame;
    }
    if (vector == kernel::YIELD_VECTOR) return kernel::thread_schedule(frame, false);
    if (vector <= kernel::LAST_EXCEPTION) {
        _kprintf("[ISR] vector=%d error=0x%x eip=0x%x cs=0x%x esp=0x%x\n",
                 static_cast<unsigned long>(vector), frame->err_code, frame->eip, frame->cs,
                 frame->esp);
        lib::panic("Unhandled kernel exception");
    }
    _kprintf("isr_unhandled interrupt: %d\n", static_cast<unsigned long>(vector));
    return frame;
}

extern "C" Registers* handle_syscall(Registers* frame) {
    if (frame == nullptr) return frame;
    // Vector 0x80 is none of the vectors handle_isr tests for before its
    // handler, so this is its path without the tests.
    smp::kernel_enter_interrupts_off();
    if (kernel::InterruptHandler handler = kernel::g_interrupt_handlers[kernel::SYSCALL_VECTOR]) {
        handler(frame);
        return frame;
    }
    _kprintf("isr_unhandled interrupt: %d\n", static_cast<unsigned long>(kernel::SYSCALL_VECTOR));
    return frame;
}

extern "C" Registers* handle_irq(Registers* frame) {
    if (frame == nullptr) return frame;
    const unsigned long vector = frame->int_no;

    // A spurious request is counted, not handled and not acknowledged: the
    // controller that raised it has nothing in service. A spurious line 15
    // did pass through the primary's cascade line 2, which is in service
    // there, so the primary alone gets its end-of-interrupt. Only the first
    // one of each line is logged (under the lock, like every handler).
    if (kernel::spurious_request(vector)) {
        const bool secondary = vector == kernel::SPURIOUS_SECONDARY_VECTOR;
        if (secondary) outb(kernel::PIC1_COMMAND, kernel::PIC_END_OF_INTERRUPT);
        smp::kernel_enter_interrupts_off();
        if (kernel::spurious_lines[secondary ? 1 : 0]++ == 0)
            _kprintf("spurious IRQ: %d (counted, not logged again)\n", secondary ? 15ul : 7ul);
        return frame;
    }

    // Acknowledge first: secondary controller for lines 8..15, then primary.
    if (vector > kernel::LAST_PRIMARY_IRQ_VECTOR) outb(kernel::PIC2_COMMAND, kernel::PIC_END_OF_INTERRUPT);
    outb(kernel::PIC1_COMMAND, kernel::PIC_END_OF_INTERRUPT);
    smp::end_interrupt();

    if (vector == kernel::IRQ_TIMER_VECTOR) {
        kernel::g_timer_ticks = kernel::g_timer_ticks + 1;
        if (kernel::pass_over_tick(frame)) return frame;
        smp::kernel_enter_interrupts_off();
        return kernel::scheduled_tick(frame);
    }

    smp::kernel_enter_interrupts_off();
    if (kernel::InterruptHandler handler = kernel::g_interrupt_handlers[vector & 0xFF]) {
        handler(frame);
    } else {
        _kprintf("unhandled IRQ: %d\n", vector);
    }
    // A device interrupt that arrives while this processor idles may have
    // readied a thread (a key for a waiting program): hand the processor
    // over now rather than at the next tick. Busy processors keep their
    // thread until the tick, as before.
    if (kernel::thread_current_is_idle()) return kernel::thread_schedule(frame, false);
    return frame;
}
