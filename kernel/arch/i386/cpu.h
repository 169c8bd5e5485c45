// Processor primitives written in assembly (kernel/arch/i386/io.S and friends).
//
// Every instruction that the kernel's C++ needs and the compiler cannot express
// lives behind one of these small functions, so that host unit tests can link
// tests/fakes in their place and run the kernel's logic unchanged.
#pragma once

extern "C" {

// Interrupt flag and halting.
void disable_interrupt();
void enable_interrupt();
void cpu_halt();                       // hlt: wait for the next interrupt
void cpu_pause();                      // pause: spin-wait hint
unsigned long read_eflags();           // the processor flags (bit 9 = interrupts on)

// Port I/O.
void outb(unsigned short port, unsigned char value);
unsigned char inb(unsigned short port);
void outw(unsigned short port, unsigned short value);
unsigned short inw(unsigned short port);
void outl(unsigned short port, unsigned long value);
unsigned long inl(unsigned short port);
// `count` 16-bit words between a port and memory, in order (rep insw /
// rep outsw): the same port accesses as `count` inw or outw calls.
void insw(unsigned short port, void* buffer, unsigned long count);
void outsw(unsigned short port, const void* buffer, unsigned long count);

// Control registers.
unsigned long read_cr0();
unsigned long read_cr2();
unsigned long read_cr3();
unsigned long read_cr4();

// CPUID: fills the four output registers of leaf `leaf` (sub-leaf 0).
void cpu_cpuid(unsigned long leaf, unsigned long* eax, unsigned long* ebx,
               unsigned long* ecx, unsigned long* edx);

// Atomic operations on 32-bit words.
unsigned long atomic_exchange(volatile unsigned long* word, unsigned long value);
unsigned long atomic_increment(volatile unsigned long* word);  // returns the new value

// Paging switches (vmm.S).
void _enable_paging(unsigned long directory);
void change_pd(unsigned long directory);
void invalidate(unsigned long virtual_address);  // local invlpg, then remote shoot-down
void invalidate_local(unsigned long virtual_address);

}  // extern "C"

// Interrupt flag bit in EFLAGS.
constexpr unsigned long EFLAGS_IF = 0x200;
