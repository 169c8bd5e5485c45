// Shared set-up of the thread unit's tests.
//
// The unit keeps its tables and current-thread entries in file-local state,
// so each test program compiles kernel/task/thread.cpp into itself (include
// this header from exactly one file per program). That lets the tests start
// from empty tables, read records and put threads into chosen states.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "fake_cpu.h"
#include "fake_thread_env.h"
#include "task/thread.cpp"

namespace thread_test {

// Ring-0 stack of the boot flow handed to thread_system_initialize.
constexpr unsigned long BOOT_STACK_TOP = 0x00190000;
constexpr unsigned long KERNEL_DIRECTORY = 0x1000;

// Empties both tables and forgets initialization; records go back to the fake heap.
inline void reset_thread_state() {
    using namespace kernel;
    for (unsigned long i = 0; i < threads.count; ++i) mem::MemAlloc::kfree(threads.items[i]);
    mem::MemAlloc::kfree(threads.items);
    for (unsigned long i = 0; i < processes.count; ++i) mem::MemAlloc::kfree(processes.items[i]);
    mem::MemAlloc::kfree(processes.items);
    threads = ThreadTable{};
    processes = ProcessTable{};
    for (unsigned long& entry : current_threads) entry = NO_THREAD;
    initialized = false;
    switch_count = 0;
    pit_ticks = 0;
}

inline kernel::Thread& record(unsigned long index) { return *kernel::threads[index]; }

// A frame as the entry stub saves it for code interrupted in ring 3 or ring 0.
inline kernel::Registers user_frame(unsigned long eip) {
    kernel::Registers frame{};
    frame.gs = frame.fs = frame.es = frame.ds = 0x23;
    frame.int_no = 0x20;
    frame.eip = eip;
    frame.cs = 0x1B;
    frame.eflags = 0x202;
    frame.useresp = 0x40100000;
    frame.ss = 0x23;
    return frame;
}
inline kernel::Registers kernel_frame(unsigned long eip) {
    kernel::Registers frame{};
    frame.gs = frame.fs = frame.es = frame.ds = 0x10;
    frame.int_no = 0x20;
    frame.eip = eip;
    frame.cs = 0x08;
    frame.eflags = 0x202;
    return frame;
}

// Every test starts with fresh fakes and empty tables.
class ThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake::reset_cpu();
        fake::reset_thread_env();
        reset_thread_state();
    }
    void TearDown() override {
        fake::reset_thread_env();
        reset_thread_state();
    }
    // Initializes the thread system on processor 0: thread 0 and idle thread 1.
    void start() { ASSERT_TRUE(kernel::thread_system_initialize(BOOT_STACK_TOP)); }
};

}  // namespace thread_test
