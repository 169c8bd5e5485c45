// Helpers shared by the multiprocessor test images: what they need from
// bring-up, waiting while the other processors work, and kernel-lock scopes.
#pragma once

namespace smp_checks {

// Checks (and logs as selftest checks) that bring-up left the thread system
// running and at least two processors online, and releases the processors
// into the scheduler when `release` is set. False if the image cannot test
// anything further.
bool prepare(bool release);

// Thread 0 sleeps one tick at a time, with interrupts on, until `done()`
// holds or `bound_ticks` timer ticks have passed; returns done().
bool sleep_until(bool (*done)(), unsigned long bound_ticks);

// Thread 0 keeps processor 0 (interrupts on, kernel lock not held) and polls
// until `done()` holds or `bound_ticks` timer ticks have passed; returns
// done(). Processor 0's ticks pass over such a thread, so meanwhile only the
// other processors run scheduling passes and pick up woken threads.
bool spin_until(bool (*done)(), unsigned long bound_ticks);

// Holds the kernel lock for a scope, as kernel code does.
class KernelLock {
public:
    KernelLock();
    ~KernelLock();
    KernelLock(const KernelLock&) = delete;
    KernelLock& operator=(const KernelLock&) = delete;
};

}  // namespace smp_checks
