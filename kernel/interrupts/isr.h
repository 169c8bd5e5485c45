// Interrupt entry and dispatch: the saved register frame, the handler table,
// and the two dispatchers called by the entry stubs in interrupt.S.
#pragma once

namespace kernel {

// The frame every interrupt, exception and system call saves on the kernel
// stack, lowest address first. Handlers may change any field; the interrupted
// code resumes with the changed values.
struct Registers {
    unsigned long gs, fs, es, ds;
    unsigned long edi, esi, ebp, esp, ebx, edx, ecx, eax;
    unsigned long int_no, err_code;
    unsigned long eip, cs, eflags;
    unsigned long useresp, ss;  // present only when the interrupted code ran in ring 3
};
static_assert(sizeof(Registers) == 76, "Registers is nineteen 32-bit words");

using InterruptHandler = void (*)(Registers*);

// Stores the handler for a vector, replacing any earlier one.
void interrupt_register(unsigned char vector, InterruptHandler handler);
// Clears the whole handler table (descriptor-table set-up).
void interrupt_clear_handlers();
// Spurious requests the 8259s raised on `line` (7 or 15) since start-up;
// 0 for every other line.
unsigned long interrupt_spurious_count(unsigned char line);
// Vector 0 in kernel code: panics with "Divide by zero".
void cpu_zero_div_error(Registers* frame);

}  // namespace kernel

// Dispatchers called by the common stubs; they return the frame to resume.
extern "C" kernel::Registers* handle_isr(kernel::Registers* frame);
extern "C" kernel::Registers* handle_irq(kernel::Registers* frame);
// The system call's dispatcher (vector 0x80's own stub): takes the kernel
// lock and calls the handler registered for 0x80, with the same outcome as
// handle_isr for that vector but none of its vector tests.
extern "C" kernel::Registers* handle_syscall(kernel::Registers* frame);
