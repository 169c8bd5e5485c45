// The scheduler: passes over saved frames, thread creation, the blocking
// primitives and the idle and first-run bodies, on fake processors.
#include "thread_fixture.h"

#include <cstdio>
#include <unistd.h>
#include <vector>

namespace {

using namespace thread_test;
using kernel::Registers;

constexpr unsigned long USER_ENTRY = 0x40000000;
constexpr unsigned long USER_STACK_TOP = 0x40200000;
// The region from base to top is 0x20000 bytes, which is the 32 pages of 4096 bytes that make_user
// passes.
constexpr unsigned long USER_STACK_BASE = 0x401E0000;

using ThreadDeathTest = ThreadTest;

// No test here runs this function. thread_schedule only returns the frame to resume and nothing
// jumps to it, so a thread created with body is just a record that can be scheduled.
void body(void*) {}

// Returns the slot index of the new thread, or a negative error code such as -22 or -12. The null
// name is accepted.
int make_user(unsigned long directory, unsigned long process_id = 2) {
    return kernel::thread_create_user(USER_ENTRY, USER_STACK_TOP, USER_STACK_BASE, 32, directory,
                                      process_id, nullptr);
}

// A record and its kernel stack lie back to back in one block: the Thread first, then STACK_SIZE
// bytes. The stack grows downwards, so its top is the address just past the block.
unsigned long stack_top(unsigned long index) {
    return reinterpret_cast<unsigned long>(&record(index)) + sizeof(kernel::Thread) +
           kernel::STACK_SIZE;
}

// Holds a thread index, or NO_THREAD for a processor that has not been attached.
unsigned long current(unsigned long cpu = 0) { return kernel::current_threads[cpu]; }

TEST_F(ThreadTest, NothingHappensBeforeInitialization) {
    Registers frame = user_frame(0x40000010);
    // Without threads a pass must hand back the very frame it was given, null included, because
    // the caller resumes whatever is returned.
    EXPECT_EQ(kernel::thread_schedule(&frame, true), &frame);
    EXPECT_EQ(kernel::thread_schedule(nullptr, true), nullptr);
    EXPECT_EQ(kernel::thread_current_id(), -1);
    EXPECT_FALSE(kernel::thread_current_is_idle());
    // With no current thread the id is -1 and yet the answer here is "alive", so a true result
    // does not prove that a thread exists.
    EXPECT_TRUE(kernel::thread_current_is_alive());
    EXPECT_FALSE(kernel::thread_attach_cpu(0x00200000));
    kernel::thread_yield();
    kernel::thread_sleep(5);
    kernel::thread_wait_for_input(5);
    // The three blocking calls above returned without reaching the yield.
    EXPECT_EQ(fake::yield_count(), 0u);
    EXPECT_EQ(kernel::thread_slot_count(), 0u);
}

TEST_F(ThreadTest, InitializationMakesTheBootFlowThreadZeroAndAnIdleThread) {
    // A zero stack top is refused before anything is set up, which is why the start() below can
    // still succeed.
    EXPECT_FALSE(kernel::thread_system_initialize(0));
    fake::set_cr3(0x1000);
    start();
    EXPECT_EQ(kernel::thread_current_id(), 0);
    EXPECT_EQ(current(), 0u);
    for (unsigned long cpu = 1; cpu < kernel::smp::MAX_CPUS; ++cpu) EXPECT_EQ(current(cpu), kernel::NO_THREAD);

    EXPECT_EQ(record(0).id, 0u);
    EXPECT_EQ(record(0).page_directory, 0x1000u);
    EXPECT_EQ(record(0).kernel_stack_top, BOOT_STACK_TOP);
    EXPECT_EQ(record(0).state, kernel::THREAD_RUNNING);
    // A running thread has no saved frame. Thread 0 gets one when a pass first switches away from
    // it.
    EXPECT_EQ(record(0).saved_frame, nullptr);
    EXPECT_STREQ(record(0).name, "Kernel ana");

    EXPECT_EQ(kernel::thread_slot_count(), 2u);
    EXPECT_TRUE(record(1).is_idle);
    EXPECT_EQ(record(1).cpu, 0u);
    EXPECT_EQ(record(1).state, kernel::THREAD_READY);
    EXPECT_EQ(record(1).entry, &kernel::idle_thread);
    EXPECT_STREQ(record(1).name, "Bos bekleme");

    EXPECT_FALSE(kernel::thread_system_initialize(BOOT_STACK_TOP));  // only once
}

TEST_F(ThreadTest, InitializationFailsWithoutMemory) {
    fake::set_allocations_left(0);  // not even thread 0
    EXPECT_FALSE(kernel::thread_system_initialize(BOOT_STACK_TOP));
    EXPECT_EQ(kernel::thread_current_id(), -1);

    fake::set_allocations_left(2);  // the array and thread 0, but no idle thread
    // The failure above left nothing initialized, so a second attempt gets further. This one also
    // returns false, but only after thread 0 has become current: false does not mean that there is
    // no current thread.
    EXPECT_FALSE(kernel::thread_system_initialize(BOOT_STACK_TOP));
    EXPECT_EQ(kernel::thread_current_id(), 0);  // initialized all the same
}

TEST_F(ThreadTest, CreationRejectsBadArgumentsAndReportsExhaustion) {
    // The arguments are valid here. Creation fails with -22 because the thread system has not been
    // started.
    EXPECT_EQ(kernel::thread_create(body, nullptr), -22);
    EXPECT_EQ(make_user(0x00300000), -22);
    start();
    EXPECT_EQ(kernel::thread_create(nullptr, nullptr), -22);
    const struct {
        // Each row zeroes exactly one field, so a rejection can be traced to that field alone.
        unsigned long entry, top, base, pages, directory;
    } zeroed[] = {
        {0, USER_STACK_TOP, USER_STACK_BASE, 32, 0x00300000},
        {USER_ENTRY, 0, USER_STACK_BASE, 32, 0x00300000},
        {USER_ENTRY, USER_STACK_TOP, 0, 32, 0x00300000},
        {USER_ENTRY, USER_STACK_TOP, USER_STACK_BASE, 0, 0x00300000},
        {USER_ENTRY, USER_STACK_TOP, USER_STACK_BASE, 32, 0},
    };
    for (const auto& a : zeroed) {
        EXPECT_EQ(kernel::thread_create_user(a.entry, a.top, a.base, a.pages, a.directory, 2, "x"),
                  -22);
    }
    // Still thread 0 and the idle thread: a rejected call must not use up a slot.
    EXPECT_EQ(kernel::thread_slot_count(), 2u);

    // Interrupts are switched on first so that a failure path that forgot to restore them would
    // show.
    fake::set_interrupts_enabled(true);
    fake::set_allocations_left(0);
    EXPECT_EQ(kernel::thread_create(body, nullptr), -12);
    EXPECT_EQ(make_user(0x00300000), -12);
    EXPECT_TRUE(fake::interrupts_enabled());  // restored on the failure path too
    EXPECT_EQ(kernel::thread_slot_count(), 2u);
}

TEST_F(ThreadTest, NewThreadsStartFromAFrameAtTheTopOfTheirOwnStack) {
    start();
    fake::set_cr3(0x1000);
    int dummy = 0;
    int k = kernel::thread_create(body, &dummy);
    ASSERT_EQ(k, 2);
    kernel::Thread& kt = record(2);
    EXPECT_EQ(kt.kernel_stack_top, stack_top(2));
    // The first frame is a full Registers image: 19 fields of 4 bytes are 76 bytes, placed so that
    // its end meets the stack top. Restoring it leaves the new thread with an empty kernel stack.
    ASSERT_EQ(reinterpret_cast<unsigned long>(kt.saved_frame), stack_top(2) - 76);
    const Registers& kf = *kt.saved_frame;
    // 0x10 and 0x08 are ring 0 selectors. The user thread below gets 0x23 and 0x1B, whose low two
    // bits are 3, so the same frame restore enters ring 3.
    EXPECT_EQ(kf.gs, 0x10u);
    EXPECT_EQ(kf.fs, 0x10u);
    EXPECT_EQ(kf.es, 0x10u);
    EXPECT_EQ(kf.ds, 0x10u);
    EXPECT_EQ(kf.int_no, 32u);
    // A kernel thread does not begin at its entry function. It begins at thread_first_run, which
    // takes the lock, calls the entry with its argument and ends the thread when the entry
    // returns.
    EXPECT_EQ(kf.eip, reinterpret_cast<unsigned long>(&thread_first_run));
    EXPECT_EQ(kf.cs, 0x08u);
    // 0x202 is the interrupt flag (0x200) plus bit 1, which always reads as set on x86. The thread
    // therefore starts with interrupts enabled.
    EXPECT_EQ(kf.eflags, 0x202u);
    EXPECT_EQ(kf.useresp, 0u);
    EXPECT_EQ(kf.ss, 0u);
    const unsigned long general[] = {kf.edi, kf.esi, kf.ebp, kf.esp, kf.ebx, kf.edx, kf.ecx, kf.eax, kf.err_code};
    for (unsigned long value : general) EXPECT_EQ(value, 0u);
    EXPECT_EQ(kt.entry, &body);
    EXPECT_EQ(kt.argument, &dummy);
    EXPECT_EQ(kt.page_directory, 0x1000u);
    EXPECT_EQ(kt.state, kernel::THREAD_READY);
    EXPECT_STREQ(kt.name, "Kernel thread");

    // An empty name selects the default one, checked at the end. The offset entry address shows
    // that eip is taken from the argument.
    int u = kernel::thread_create_user(USER_ENTRY + 0x40, USER_STACK_TOP, USER_STACK_BASE, 32,
                                       0x00300000, 9, "");
    ASSERT_EQ(u, 3);
    kernel::Thread& ut = record(3);
    ASSERT_EQ(reinterpret_cast<unsigned long>(ut.saved_frame), stack_top(3) - 76);
    const Registers& uf = *ut.saved_frame;
    EXPECT_EQ(uf.gs, 0x23u);
    EXPECT_EQ(uf.ds, 0x23u);
    EXPECT_EQ(uf.int_no, 0u);
    EXPECT_EQ(uf.eip, USER_ENTRY + 0x40);
    EXPECT_EQ(uf.cs, 0x1Bu);
    EXPECT_EQ(uf.eflags, 0x202u);
    EXPECT_EQ(uf.useresp, USER_STACK_TOP);
    EXPECT_EQ(uf.ss, 0x23u);
    EXPECT_EQ(uf.eax, 0u);
    // For a user thread the start address lives only in the frame; the entry field stays null.
    EXPECT_EQ(ut.entry, nullptr);
    EXPECT_EQ(ut.process_id, 9u);
    EXPECT_EQ(ut.page_directory, 0x00300000u);
    EXPECT_EQ(ut.kernel_stack_top, stack_top(3));
    EXPECT_EQ(ut.user_stack_base, USER_STACK_BASE);
    EXPECT_EQ(ut.user_stack_pages, 32u);
    EXPECT_TRUE(ut.is_user);
    EXPECT_STREQ(ut.name, "Kullanici thread");
}

TEST_F(ThreadTest, CreationReusesADeadSlotAndRewritesEveryField) {
    start();
    ASSERT_EQ(kernel::thread_create(body, nullptr), 2);
    kernel::Thread& old = record(2);
    // Marking the record dead frees its slot for reuse. The fields below are then filled with
    // leftovers that the next creation has to overwrite, or they would pass to the new thread.
    old.state = kernel::THREAD_DEAD;
    old.process_id = 4;
    old.wake_tick = 99;
    old.run_ticks = 7;
    old.user_stack_base = 0x1000;
    old.user_stack_pages = 3;
    old.cpu = 5;
    old.is_idle = old.is_user = old.waiting_for_input = true;
    // The same index comes back, so `old` now refers to the new thread's record.
    ASSERT_EQ(kernel::thread_create(body, nullptr), 2);
    EXPECT_EQ(old.process_id, 0u);
    EXPECT_EQ(old.wake_tick, 0u);
    EXPECT_EQ(old.run_ticks, 0u);
    EXPECT_EQ(old.user_stack_base, 0u);
    EXPECT_EQ(old.user_stack_pages, 0u);
    EXPECT_EQ(old.cpu, 0u);
    EXPECT_FALSE(old.is_idle || old.is_user || old.waiting_for_input);
    EXPECT_EQ(old.state, kernel::THREAD_READY);
}

TEST_F(ThreadTest, UserThreadsAreNeverPlacedBelowSlotTwo) {
    start();
    record(1).state = kernel::THREAD_FREE;  // pretend slot 1 were free
    // The order matters. The user thread is created while slot 1 is free and still goes to slot 2;
    // had the kernel thread come first, it would have taken slot 1 and this line would prove
    // nothing.
    EXPECT_EQ(make_user(0x00300000), 2);
    EXPECT_EQ(kernel::thread_create(body, nullptr), 1);
}

TEST_F(ThreadTest, TimerPassesRotateRoundRobinOverReadyThreads) {
    start();
    fake::set_cr3(0x1000);
    ASSERT_EQ(make_user(0x00300000), 2);
    ASSERT_EQ(make_user(0x00301000), 3);
    ASSERT_EQ(make_user(0x00302000), 4);
    // The frame has to be a ring 3 one: a timer pass that interrupts an ordinary thread in ring 0
    // does not switch.
    Registers desktop = user_frame(0x40000123);  // thread 0 runs the desktop in ring 3
    Registers* frame = &desktop;
    std::vector<unsigned long> order;
    for (int pass = 0; pass < 5; ++pass) {
        unsigned long before = current();
        // The returned frame is fed into the next pass, just as if the processor had resumed it
        // and been interrupted again.
        frame = kernel::thread_schedule(frame, true);
        unsigned long now = current();
        order.push_back(now);
        EXPECT_EQ(record(now).state, kernel::THREAD_RUNNING);
        EXPECT_EQ(record(before).state, kernel::THREAD_READY);
        EXPECT_EQ(fake::cr3(), record(now).page_directory);
        EXPECT_EQ(fake::kernel_stack_loads().back(), record(now).kernel_stack_top);
        // Passes 0 to 2 enter threads 2, 3 and 4 for the first time. Pass 3 goes back to the
        // desktop frame, which has a different eip, so the check stops there.
        if (pass < 3) {
            EXPECT_EQ(frame->eip, USER_ENTRY);  // first run: the initial frame
            EXPECT_EQ(frame->useresp, USER_STACK_TOP);
        }
    }
    // The search starts behind the current thread and wraps around: 0 to 2, 3, 4, then 0 and 2
    // again. Idle thread 1 is ready the whole time but is passed over while an ordinary thread can
    // run.
    EXPECT_EQ(order, (std::vector<unsigned long>{2, 3, 4, 0, 2}));
    EXPECT_EQ(kernel::thread_switch_count(), 5u);
    EXPECT_EQ(record(0).page_directory, 0x1000u);
    EXPECT_EQ(fake::change_pd_count(), 5u);
    // Index 3 is the fourth switch, the one back to thread 0, which must load the boot stack
    // again.
    EXPECT_EQ(fake::kernel_stack_loads()[3], BOOT_STACK_TOP);
    // A tick is charged to the thread it interrupts, not to the one it picks. Thread 0 was
    // interrupted in passes 0 and 4, thread 2 in pass 1.
    EXPECT_EQ(record(0).run_ticks, 2u);
    EXPECT_EQ(record(2).run_ticks, 1u);
    EXPECT_EQ(record(1).run_ticks, 0u);
}

TEST_F(ThreadTest, ThePassThatReturnsToThreadZeroResumesItsSavedFrame) {
    start();
    ASSERT_EQ(make_user(0x00300000), 2);
    Registers desktop = user_frame(0x40000123);
    Registers* other = kernel::thread_schedule(&desktop, true);
    EXPECT_EQ(record(0).saved_frame, &desktop);
    // The scheduler keeps a pointer to the frame and no copy, so the frame's memory must stay
    // intact until its thread is resumed.
    EXPECT_EQ(kernel::thread_schedule(other, true), &desktop);
}

TEST_F(ThreadTest, ProcessorTwoNeverRunsThreadZeroAndFallsBackToItsIdleThread) {
    const struct {
        bool processor_zero_idles;  // else processor 0 runs thread 0 and its idle thread is ready
    } cases[] = {{false}, {true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.processor_zero_idles ? "thread 0 ready" : "thread 0 running");
        reset_thread_state();
        fake::reset_thread_env();
        start();
        fake::set_current_cpu(2);
        ASSERT_TRUE(kernel::thread_attach_cpu(0x00220000));
        ASSERT_EQ(current(2), 2u);
        // Set by hand: processor 0 sits on its idle thread 1 and thread 0 is ready. Thread 0 is
        // now the only ready ordinary thread, and processor 2 must still leave it alone.
        if (c.processor_zero_idles) {
            kernel::current_threads[0] = 1;
            record(1).state = kernel::THREAD_RUNNING;
            record(0).state = kernel::THREAD_READY;
        }
        Registers idle = kernel_frame(0x00101234);
        for (int pass = 0; pass < 3; ++pass) {
            // With nothing else to take, the idle thread keeps its processor and its frame, and no
            // switch is counted.
            EXPECT_EQ(kernel::thread_schedule(&idle, true), &idle);
            EXPECT_EQ(current(2), 2u);
            EXPECT_EQ(record(2).state, kernel::THREAD_RUNNING);
        }
        EXPECT_EQ(record(0).state, c.processor_zero_idles ? kernel::THREAD_READY : kernel::THREAD_RUNNING);
        EXPECT_EQ(kernel::thread_switch_count(), 0u);

        // An ordinary ready thread is taken by processor 2 at its next tick.
        int k = kernel::thread_create(body, nullptr);
        ASSERT_EQ(k, 3);
        // The interrupted frame is a ring 0 one. An idle thread may be switched away from there,
        // unlike an ordinary kernel thread.
        Registers* frame = kernel::thread_schedule(&idle, true);
        EXPECT_EQ(current(2), 3u);
        EXPECT_EQ(frame, record(3).saved_frame);
        EXPECT_EQ(record(2).saved_frame, &idle);
        EXPECT_EQ(record(2).state, kernel::THREAD_READY);
    }
}

TEST_F(ThreadTest, AReadyThreadThatAnotherProcessorStillRunsIsNotTaken) {
    start();
    fake::set_current_cpu(1);
    ASSERT_TRUE(kernel::thread_attach_cpu(0x00210000));  // slot 2
    int k = kernel::thread_create(body, nullptr);         // slot 3
    Registers idle = kernel_frame(0x00101234);
    // Processor 1 leaves its idle thread for k, which now uses k's kernel stack.
    kernel::thread_schedule(&idle, true);
    ASSERT_EQ(current(1), static_cast<unsigned long>(k));
    // k went to sleep and a tick woke it before it yielded: ready, yet still
    // running on processor 1's stack.
    record(k).state = kernel::THREAD_READY;

    fake::set_current_cpu(0);
    Registers desktop = user_frame(0x40000123);
    // The ready state alone is not enough to take a thread; it must not be current on another
    // processor either. Taking k here would put two processors on one kernel stack.
    EXPECT_EQ(kernel::thread_schedule(&desktop, true), &desktop);
    EXPECT_EQ(current(), 0u);
    EXPECT_EQ(current(1), static_cast<unsigned long>(k));
}

TEST_F(ThreadTest, RingZeroTickOnAKernelThreadWakesSleepersButDoesNotSwitch) {
    start();
    int k = kernel::thread_create(body, nullptr);
    int s = kernel::thread_create(body, nullptr);
    Registers main = kernel_frame(0x00100100);
    // The second argument tells a timer tick (true) from a voluntary yield (false). A yield may
    // switch from a ring 0 frame.
    Registers* frame = kernel::thread_schedule(&main, false);  // thread 0 yields to k
    ASSERT_EQ(current(), static_cast<unsigned long>(k));
    record(s).state = kernel::THREAD_SLEEPING;
    record(s).wake_tick = 10;
    fake::set_ticks(10);

    // A ring 0 tick on an ordinary thread does its bookkeeping, waking s and charging k, and then
    // returns the same frame.
    EXPECT_EQ(kernel::thread_schedule(frame, true), frame);
    EXPECT_EQ(current(), static_cast<unsigned long>(k));
    EXPECT_EQ(record(k).state, kernel::THREAD_RUNNING);
    EXPECT_EQ(record(k).run_ticks, 1u);
    EXPECT_EQ(record(s).state, kernel::THREAD_READY);
    // The one switch counted is the yield from thread 0 to k.
    EXPECT_EQ(kernel::thread_switch_count(), 1u);
}

TEST_F(ThreadTest, TicksAreChargedOnlyToRunningOrdinaryThreads) {
    // The middle row is a running thread with waiting_for_input set: the flag alone stops the
    // charge.
    const struct {
        bool idle;
        bool waiting;
        unsigned long charged;
    } cases[] = {{false, false, 1}, {false, true, 0}, {true, false, 0}};
    for (const auto& c : cases) {
        reset_thread_state();
        start();
        unsigned long index = c.idle ? 1 : 0;
        // Makes the chosen thread current by hand, since a pass would not pick the idle thread
        // here.
        kernel::current_threads[0] = index;
        record(index).state = kernel::THREAD_RUNNING;
        record(index).waiting_for_input = c.waiting;
        Registers frame = kernel_frame(0x00100100);
        kernel::thread_schedule(&frame, true);
        EXPECT_EQ(record(index).run_ticks, c.charged) << c.idle << c.waiting;
    }
}

// The expected values are those of the difference now - deadline taken modulo 2^32 and read as
// signed: reached means not negative. For 5 and 0xFFFFFFFE it is 7, so reached; for 0xFFFFFFFF and
// 5 it is 0xFFFFFFFA, negative, so not yet. Deadlines must therefore lie less than 2^31 ticks
// ahead.
TEST_F(ThreadTest, TickComparisonIsWrapAroundSafe) {
    const struct {
        unsigned long now, deadline;
        bool reached;
    } cases[] = {
        {5, 5, true},           {4, 5, false},          {6, 5, true},
        {0xFFFFFFFF, 5, false}, {5, 0xFFFFFFFE, true},  {0x7FFFFFFF, 0, true},
        {0x80000000, 0, false}, {0, 0x80000001, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kernel::tick_reached(c.now, c.deadline), c.reached) << c.now << " vs " << c.deadline;
    }
}

TEST_F(ThreadTest, SleepAcrossTheTickWrapWakesAtTheDeadline) {
    start();
    fake::set_ticks(0xFFFFFFFE);
    std::vector<unsigned long> running;
    // The hook runs inside the yield, after the pass has chosen the next thread. It plays the time
    // in which thread 0 is off the processor, and must leave thread 0 current before the sleep
    // returns.
    fake::set_yield_hook([&](Registers* resumed) {
        EXPECT_EQ(record(0).state, kernel::THREAD_SLEEPING);
        EXPECT_EQ(record(0).wake_tick, 5u);
        Registers* frame = resumed;  // processor 0 idles meanwhile
        // The deadline is 0xFFFFFFFE + 7, which wraps to 5. The ticks 0xFFFFFFFF, 0 and 4 keep
        // idle thread 1 running, and tick 5 brings thread 0 back. An unsigned "now >= deadline"
        // would have woken it at the first of them.
        for (unsigned long tick : {0xFFFFFFFFul, 0ul, 4ul, 5ul}) {
            fake::set_ticks(tick);
            frame = kernel::thread_schedule(frame, true);
            running.push_back(current());
        }
        EXPECT_EQ(frame, fake::last_yield_frame());  // thread 0 resumes inside its yield
    });
    kernel::thread_sleep(7);
    EXPECT_EQ(running, (std::vector<unsigned long>{1, 1, 1, 0}));
    EXPECT_EQ(record(0).state, kernel::THREAD_RUNNING);
}

TEST_F(ThreadTest, SleepOfZeroTicksIsAPlainYield) {
    start();
    // A tick count other than 0 makes a stored deadline visible: now + 0 would leave 40 in
    // wake_tick, while the plain yield leaves 0.
    fake::set_ticks(40);
    unsigned char state_inside = 0;
    fake::set_yield_hook([&](Registers*) { state_inside = record(0).state; });
    kernel::thread_sleep(0);
    EXPECT_EQ(fake::yield_count(), 1u);
    EXPECT_EQ(state_inside, kernel::THREAD_RUNNING);  // nothing else to run: thread 0 again
    EXPECT_EQ(record(0).wake_tick, 0u);
    EXPECT_EQ(current(), 0u);
}

TEST_F(ThreadTest, InputWaitEndsByWakeUpCallOrByItsTimeOut) {
    const struct {
        // A wake_tick of 0 stands for waiting without a limit. In the last row 0xFFFFFFFD + 3
        // wraps to exactly 0 and would turn a timed wait into an endless one, so the deadline
        // becomes 1.
        unsigned long start, timeout, wake_tick;
        bool timed;
    } cases[] = {
        {100, 0, 0, false},
        {100, 3, 103, true},
        {0xFFFFFFFD, 3, 1, true},  // a deadline on 0 would mean "no time-out": one tick later
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start + c.timeout);
        reset_thread_state();
        fake::reset_thread_env();
        start();
        // The sleeper is there to show that waking the input waiters leaves ordinary sleepers
        // alone. Its deadline lies far beyond the ticks simulated below.
        int sleeper = kernel::thread_create(body, nullptr);
        record(sleeper).state = kernel::THREAD_SLEEPING;
        record(sleeper).wake_tick = c.start + 1000;
        fake::set_ticks(c.start);
        unsigned long woken_at = 0;
        bool woken = false;
        fake::set_yield_hook([&](Registers* resumed) {
            EXPECT_EQ(record(0).state, kernel::THREAD_WAITING_INPUT);
            EXPECT_TRUE(record(0).waiting_for_input);
            EXPECT_EQ(record(0).wake_tick, c.wake_tick);
            Registers* frame = resumed;
            // Six ticks cover both timed rows: 103 is reached at i = 3, and the wrapped deadline 1
            // at i = 4. Without a time-out the loop runs to its end with thread 0 still waiting.
            for (unsigned long i = 1; i <= 6 && !woken; ++i) {
                fake::set_ticks(c.start + i);
                frame = kernel::thread_schedule(frame, true);
                if (current() == 0) {
                    woken = true;
                    woken_at = c.start + i;
                }
            }
            if (!woken) {
                EXPECT_EQ(record(0).state, kernel::THREAD_WAITING_INPUT);
                kernel::thread_wake_input_waiters();
                EXPECT_EQ(record(0).state, kernel::THREAD_READY);
                EXPECT_EQ(record(sleeper).state, kernel::THREAD_SLEEPING);
                // The wake-up call only makes the thread ready. It takes another pass to move the
                // processor from the idle thread to it.
                kernel::thread_schedule(frame, true);
                EXPECT_EQ(current(), 0u);
            }
        });
        kernel::thread_wait_for_input(c.timeout);
        EXPECT_EQ(woken, c.timed);
        if (c.timed) {
            EXPECT_EQ(woken_at, c.wake_tick);
        }
        // The wait clears its flag and its deadline before it returns, whichever way it ended. A
        // flag left set would stop ticks from being charged to the thread.
        EXPECT_FALSE(record(0).waiting_for_input);
        EXPECT_EQ(record(0).wake_tick, 0u);
        EXPECT_EQ(record(0).state, kernel::THREAD_RUNNING);
    }
}

TEST_F(ThreadTest, AThreadHoldingTheLockAcrossRing3KeepsTheProcessor) {
    start();
    ASSERT_EQ(make_user(0x00300000), 2);
    int sleeper = kernel::thread_create(body, nullptr);
    record(sleeper).state = kernel::THREAD_SLEEPING;
    record(sleeper).wake_tick = 5;
    fake::set_ticks(5);
    // Ring 3 holds one nesting (a graphics frame), the tick's dispatcher another.
    fake::set_lock_depth(0, 2);
    Registers desktop = user_frame(0x40000123);
    // User thread 2 is ready, so it is the lock depth of 2 alone that prevents the switch, for a
    // tick and for a yield alike.
    EXPECT_EQ(kernel::thread_schedule(&desktop, true), &desktop);
    EXPECT_EQ(kernel::thread_schedule(&desktop, false), &desktop);
    EXPECT_EQ(current(), 0u);
    EXPECT_EQ(record(0).state, kernel::THREAD_RUNNING);
    EXPECT_EQ(record(sleeper).state, kernel::THREAD_READY);  // the sweep still runs
    EXPECT_EQ(kernel::thread_switch_count(), 0u);

    // The hold ended: only the dispatcher's entry is left, the tick switches.
    fake::set_lock_depth(0, 1);
    kernel::thread_schedule(&desktop, true);
    // Thread 2 wins over the sleeper, which is ready by now too, because the search starts right
    // behind thread 0.
    EXPECT_EQ(current(), 2u);
}

// The fake notes the lock depth at each end of a held frame. The expected 2 and 1 are the depths
// set before each call; a frame ended after the release would have been noted at 0.
TEST_F(ThreadTest, YieldAndSleepEndAHeldFrameBeforeGivingUpTheLock) {
    start();
    fake::set_lock_depth(0, 2);
    kernel::thread_yield();
    fake::set_lock_depth(0, 1);
    kernel::thread_sleep(3);
    // Each time before the lock went: at the depth the caller held.
    EXPECT_EQ(fake::held_frame_end_depths(), (std::vector<unsigned long>{2, 1}));
    EXPECT_EQ(fake::yield_count(), 2u);
}

TEST_F(ThreadTest, YieldGivesUpTheWholeLockDepthAndTakesItBack) {
    // Both settings are tried because a yield must restore the caller's interrupt state, not
    // simply switch interrupts on.
    for (bool enabled : {true, false}) {
        reset_thread_state();
        fake::reset_thread_env();
        start();
        fake::set_lock_depth(0, 3);
        fake::set_interrupts_enabled(enabled);
        bool called = false;
        fake::set_yield_hook([&](Registers*) {
            called = true;
            // All three nestings are gone while the thread is away. Keeping even one would shut
            // other processors out of the lock until this thread ran again.
            EXPECT_EQ(fake::lock_depth(0), 0u);
            EXPECT_FALSE(fake::interrupts_enabled());
            EXPECT_EQ(record(0).saved_frame, fake::last_yield_frame());
            EXPECT_EQ(record(0).saved_frame->int_no, 0x81u);
        });
        kernel::thread_yield();
        EXPECT_TRUE(called);
        EXPECT_EQ(fake::lock_depth(0), 3u);
        EXPECT_EQ(fake::interrupts_enabled(), enabled);
    }
}

TEST_F(ThreadTest, AttachingAProcessorMakesItsIdleThreadInAReusedSlot) {
    start();
    ASSERT_EQ(kernel::thread_create(body, nullptr), 2);
    record(2).state = kernel::THREAD_DEAD;
    record(2).run_ticks = 9;
    record(2).entry = body;
    // A stale pointer that must be gone after the slot is reused.
    record(2).saved_frame = reinterpret_cast<Registers*>(0x1234);
    fake::set_cr3(0x1000);
    fake::set_current_cpu(5);
    ASSERT_TRUE(kernel::thread_attach_cpu(0x00250000));
    kernel::Thread& t = record(2);
    // Attaching creates no separate flow: the code already running on processor 5 becomes the idle
    // thread. The record is therefore running at once, without entry or saved frame, whereas
    // processor 0's idle thread is created ready and with an entry.
    EXPECT_EQ(current(5), 2u);
    EXPECT_EQ(t.id, 2u);
    EXPECT_EQ(t.state, kernel::THREAD_RUNNING);
    EXPECT_TRUE(t.is_idle);
    EXPECT_EQ(t.cpu, 5u);
    EXPECT_EQ(t.kernel_stack_top, 0x00250000u);
    EXPECT_EQ(t.page_directory, 0x1000u);
    EXPECT_EQ(t.saved_frame, nullptr);
    EXPECT_EQ(t.entry, nullptr);
    EXPECT_EQ(t.run_ticks, 0u);
    EXPECT_STREQ(t.name, "Bos bekleme");
    ASSERT_FALSE(fake::kernel_stack_loads().empty());
    // The stack top passed in is stored in the record and also loaded for the processor right
    // away, without waiting for a first switch.
    EXPECT_EQ(fake::kernel_stack_loads().back(), 0x00250000u);
    EXPECT_TRUE(kernel::thread_current_is_idle());
    // The answer depends on the processor that asks: processor 0 still runs thread 0.
    fake::set_current_cpu(0);
    EXPECT_FALSE(kernel::thread_current_is_idle());

    fake::set_current_cpu(6);
    fake::set_allocations_left(0);
    // No dead slot is left, so a new record would be needed and the allocation fails. Processor 6
    // must stay without a thread and not point at a half-made one.
    EXPECT_FALSE(kernel::thread_attach_cpu(0x00260000));
    EXPECT_EQ(current(6), kernel::NO_THREAD);
}

TEST_F(ThreadTest, QueriesFollowTheCurrentThread) {
    start();
    fake::set_ticks(1234);
    EXPECT_EQ(kernel::thread_tick_count(), 1234u);
    EXPECT_TRUE(kernel::thread_current_is_alive());
    int k = kernel::thread_create(body, nullptr);
    Registers main = kernel_frame(0x00100100);
    kernel::thread_schedule(&main, false);
    EXPECT_EQ(kernel::thread_current_id(), k);
    EXPECT_EQ(kernel::thread_switch_count(), 1u);
    kernel::thread_set_waiting_for_input(true);
    EXPECT_TRUE(record(k).waiting_for_input);
    // A thread can be dead and still be current until the next pass; the query reads the state of
    // its record.
    record(k).state = kernel::THREAD_DEAD;
    EXPECT_FALSE(kernel::thread_current_is_alive());
    fake::set_current_cpu(4);  // a processor without a thread
    EXPECT_EQ(kernel::thread_current_id(), -1);
    EXPECT_TRUE(kernel::thread_current_is_alive());
}

// Inside death tests: report the scheduler's view after each yield pass.
void report_after_yield() {
    // The hook runs after the pass, so the line shows the state the scheduler has settled on. The
    // death tests match their pattern against this stderr output.
    fake::set_yield_hook([](Registers*) {
        std::fprintf(stderr, "after yield: thread 0 state %d, thread 2 state %d, current %lu\n",
                     record(0).state, record(2).state, current());
    });
}

TEST_F(ThreadDeathTest, ExitEndsTheThreadButNeverMarksThreadZeroDead) {
    // The statement runs in a child process, so the parent's scheduler state stays untouched.
    // Thread 0 ends itself here: thread 2 takes over, and thread 0 shows state 1, not the 4 that
    // an ended thread shows in the next case.
    EXPECT_EXIT(
        {
            start();
            kernel::thread_create(body, nullptr);
            report_after_yield();
            kernel::thread_exit();  // interrupts off: the final halt never wakes
        },
        ::testing::ExitedWithCode(86), "thread 0 state 1, thread 2 state 2, current 2");
    // Here thread 2 is made current first, so it is the one that ends: it shows state 4 and thread
    // 0 runs again.
    EXPECT_EXIT(
        {
            start();
            kernel::thread_create(body, nullptr);
            Registers main = kernel_frame(0x00100100);
            kernel::thread_schedule(&main, false);  // thread 2 runs
            report_after_yield();
            kernel::thread_exit();
        },
        ::testing::ExitedWithCode(86), "thread 0 state 2, thread 2 state 4, current 0");
}

// Prints the argument and the lock depth at the moment of entry, the two things thread_first_run
// has to have in place before it calls a thread's function.
void announce(void* argument) {
    std::fprintf(stderr, "entry argument %lu with lock depth %lu\n",
                 reinterpret_cast<unsigned long>(argument), fake::lock_depth(0));
}

// The pass only makes thread 2 current; the test then calls thread_first_run itself, in place of
// the jump through the frame. It finds entry and argument through the current thread, and when
// announce returns it ends the thread, hence state 4.
TEST_F(ThreadDeathTest, FirstRunTakesTheLockRunsTheEntryAndEndsTheThread) {
    EXPECT_EXIT(
        {
            start();
            kernel::thread_create(announce, reinterpret_cast<void*>(4660));
            Registers main = kernel_frame(0x00100100);
            kernel::thread_schedule(&main, false);  // thread 2 is entered
            report_after_yield();
            thread_first_run();
        },
        ::testing::ExitedWithCode(86),
        "entry argument 4660 with lock depth 1.*thread 2 state 4, current 0");
}

// The idle loop has no end of its own, so the halt hook ends the child. A processor halting with
// the lock held would block the others, and one halting with interrupts off would not be woken by
// a tick.
TEST_F(ThreadDeathTest, IdleThreadDropsTheLockAndHaltsWithInterruptsOn) {
    EXPECT_EXIT(
        {
            fake::set_lock_depth(0, 2);
            fake::set_halt_hook([] {
                std::fprintf(stderr, "halt with depth %lu, interrupts %d\n", fake::lock_depth(0),
                             fake::interrupts_enabled() ? 1 : 0);
                // Code 3 differs from the 86 of the other death tests, so it proves that the child
                // ended in this hook.
                _exit(3);
            });
            kernel::idle_thread(nullptr);
        },
        ::testing::ExitedWithCode(3), "halt with depth 0, interrupts 1");
}

}  // namespace
