// Privileged primitives of processor start-up that cpu.h does not have:
// model-specific register access and the interrupt-enabling halt an
// application processor waits in until it is released (msr.S). Host tests
// link their own stand-ins.
#pragma once

extern "C" {

// rdmsr: the 64-bit value of model-specific register `msr`.
unsigned long long read_msr(unsigned long msr);
// wrmsr: writes `value` to model-specific register `msr`.
void write_msr(unsigned long msr, unsigned long long value);
// sti; hlt as one step: an interrupt that is pending or arrives between the
// two instructions ends the halt instead of being taken before it, so a
// wake-up sent after the caller's last check of its condition is not lost.
// Returns with interrupts enabled, after the interrupt has been handled.
void enable_interrupt_and_halt();

}  // extern "C"

// IA32_APIC_BASE: local APIC base address (bits 12..35), x2APIC mode
// (bit 10) and global enable (bit 11).
constexpr unsigned long MSR_APIC_BASE = 0x1B;
