// The kernel lock and the cross-processor services, over faked processors:
// a test "becomes" processor N by changing the APIC id CPUID reports, and a
// pause hook lets the other party act while one processor waits.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "fake_cpu.h"
#include "fake_sched.h"
#include "smp/smp.h"
#include "smp/smp_state.h"

namespace smp = kernel::smp;

namespace {

constexpr unsigned long BSP_APIC = 0;
constexpr unsigned long AP_APIC = 5;
// The registers lie 16 bytes apart; dividing the byte offset by 4 gives the array index, so 0x300
// becomes element 192 and 0xB0 element 44.
constexpr unsigned long ICR_LOW = 0x300 / 4;
constexpr unsigned long ICR_HIGH = 0x310 / 4;
constexpr unsigned long EOI = 0xB0 / 4;

// Plain memory, so a written command just stays there. Whoever answers an interrupt has to clear
// ICR_LOW, or the same command would look like a new one.
unsigned long apic_registers[1024];

class SmpLock : public ::testing::Test {
protected:
    void SetUp() override {
        fake::reset_cpu();
        fake::reset_sched();
        fake::reset_cpu_tables();
        for (unsigned long& reg : apic_registers) reg = 0;
    }
    void TearDown() override {
        fake::set_pause_hook(nullptr);
        // Leave the lock free for the next test whoever holds it.
        fake::become_cpu(1, AP_APIC);
        smp::suspend_kernel();
        fake::become_cpu(0, BSP_APIC);
        smp::suspend_kernel();
        smp::stop_requested_flag = 0;
        for (unsigned long& entry : smp::stopped) entry = 0;
    }

    // Two processors online and released, local APIC mapped over RAM.
    void two_processors() {
        // Processor 0 comes last because the test body goes on as the processor that was set last.
        fake::become_cpu(1, AP_APIC);
        fake::become_cpu(0, BSP_APIC);
        smp::online[0] = smp::online[1] = 1;
        smp::cpu_count = 2;
        smp::processors_released = 1;
        smp::lapic = apic_registers;
    }

    // Lets processor 1 answer every TLB interrupt sent to it while processor
    // 0 waits; counts the interrupts.
    void answer_tlb_interrupts(unsigned long* count) {
        // Runs inside the wait loop of processor 0. It has to switch back to processor 0 before
        // returning, or the waiter would carry on under the identity of processor 1.
        fake::set_pause_hook([count] {
            if (apic_registers[ICR_LOW] != smp::TLB_VECTOR) return;
            EXPECT_EQ(apic_registers[ICR_HIGH], AP_APIC << 24);
            // Cleared before the handler runs, so that a further pause in the same wait neither
            // counts nor answers this interrupt again.
            apic_registers[ICR_LOW] = 0;
            ++*count;
            fake::become_cpu(1, AP_APIC);
            smp::handle_tlb_interrupt();
            fake::become_cpu(0, BSP_APIC);
        });
    }
};

TEST_F(SmpLock, NestedEntersNeedAsManyLeavesAndExtraLeavesAreIgnored) {
    for (int i = 0; i < 3; ++i) smp::kernel_enter();
    smp::kernel_leave();
    smp::kernel_leave();
    EXPECT_TRUE(smp::kernel_owned());
    smp::kernel_leave();
    EXPECT_FALSE(smp::kernel_owned());
    smp::kernel_leave();  // extra: ignored
    // If the extra leave had pushed the depth below zero, this single enter and leave would not
    // balance: the lock must be owned at depth 1 and free at 0.
    smp::kernel_enter();
    EXPECT_TRUE(smp::kernel_owned());
    smp::kernel_leave();
    EXPECT_FALSE(smp::kernel_owned());
}

TEST_F(SmpLock, LeaveByAProcessorThatDoesNotOwnTheLockChangesNothing) {
    fake::become_cpu(1, AP_APIC);
    smp::kernel_enter();
    fake::become_cpu(0, BSP_APIC);
    smp::kernel_leave();
    // A result of 0 shows that processor 0 holds no depth of its own; the single leave by
    // processor 1 below then shows that its depth of 1 was untouched.
    EXPECT_EQ(smp::suspend_kernel(), 0u);
    fake::become_cpu(1, AP_APIC);
    EXPECT_TRUE(smp::kernel_owned());
    smp::kernel_leave();
    EXPECT_FALSE(smp::kernel_owned());
}

TEST_F(SmpLock, EnterAndLeaveKeepTheInterruptFlag) {
    for (bool on : {false, true}) {
        fake::set_interrupts_enabled(on);
        smp::kernel_enter();
        EXPECT_EQ(fake::interrupts_enabled(), on);
        smp::kernel_leave();
        EXPECT_EQ(fake::interrupts_enabled(), on);
    }
}

TEST_F(SmpLock, WaiterSpinsWithInterruptsOnUntilTheOwnerLeaves) {
    fake::become_cpu(1, AP_APIC);
    smp::kernel_enter();
    fake::become_cpu(0, BSP_APIC);
    int pauses = 0;
    fake::set_pause_hook([&] {
        ++pauses;
        // The waiter must be interruptible: the owner may itself be waiting for this processor to
        // answer a TLB interrupt, which it could not take with interrupts off.
        EXPECT_TRUE(fake::interrupts_enabled());
        EXPECT_TRUE(smp::kernel_waiting());
        EXPECT_FALSE(smp::kernel_owned());
        // The first two pauses only check the waiting state. On the third, processor 1 leaves, so
        // the enter returns after exactly three pauses.
        if (pauses < 3) return;
        fake::become_cpu(1, AP_APIC);
        smp::kernel_leave();
        fake::become_cpu(0, BSP_APIC);
    });
    smp::kernel_enter();  // interrupts off at the call, as in a dispatcher
    EXPECT_EQ(pauses, 3);
    EXPECT_TRUE(smp::kernel_owned());
    EXPECT_FALSE(smp::kernel_waiting());
    EXPECT_FALSE(fake::interrupts_enabled());
    smp::kernel_leave();
    EXPECT_FALSE(smp::kernel_owned());
}

TEST_F(SmpLock, SuspendReleasesTheWholeDepthAndResumeRestoresIt) {
    EXPECT_EQ(smp::suspend_kernel(), 0u);  // not the owner
    // Resuming with depth 0 must not take the lock, so a caller can pair suspend and resume
    // without knowing whether it was the owner.
    smp::resume_kernel(0);
    EXPECT_FALSE(smp::kernel_owned());

    for (int i = 0; i < 3; ++i) smp::kernel_enter();
    const unsigned long depth = smp::suspend_kernel();
    EXPECT_EQ(depth, 3u);
    EXPECT_FALSE(smp::kernel_owned());
    // Another processor can take the lock meanwhile.
    fake::become_cpu(1, AP_APIC);
    // No pause hook is set here, so if the suspend had left the lock held, this enter would spin
    // forever instead of failing.
    smp::kernel_enter();
    smp::kernel_leave();
    fake::become_cpu(0, BSP_APIC);

    smp::resume_kernel(depth);
    // Checks the restored depth of 3 by counting down: still owned before each leave, free only
    // after the third.
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(smp::kernel_owned());
        smp::kernel_leave();
    }
    EXPECT_FALSE(smp::kernel_owned());
}

TEST_F(SmpLock, AHoldAcrossRing3IsOneNestingMoreAndEndsWithItsOwnLeave) {
    // A graphics frame: the call's dispatcher enters, the frame code enters
    // once more for itself, the stub leaves on the way back to ring 3.
    smp::kernel_enter();
    smp::kernel_enter();
    EXPECT_EQ(smp::kernel_depth(), 2u);
    smp::kernel_leave();
    EXPECT_TRUE(smp::kernel_owned());
    EXPECT_EQ(smp::kernel_depth(), 1u);

    // Another processor cannot get in meanwhile.
    fake::become_cpu(1, AP_APIC);
    EXPECT_FALSE(smp::kernel_owned());
    EXPECT_EQ(smp::kernel_depth(), 0u);
    fake::become_cpu(0, BSP_APIC);

    // A later interrupt nests and leaves; the hold stays.
    smp::kernel_enter();
    EXPECT_EQ(smp::kernel_depth(), 2u);
    smp::kernel_leave();
    EXPECT_TRUE(smp::kernel_owned());

    // The holder's own leave (end of the frame) frees the lock.
    smp::kernel_leave();
    EXPECT_FALSE(smp::kernel_owned());
    EXPECT_EQ(smp::kernel_depth(), 0u);
    fake::become_cpu(1, AP_APIC);
    smp::kernel_enter();
    EXPECT_TRUE(smp::kernel_owned());
}

TEST_F(SmpLock, SuspendReleasesEveryNestingHeld) {
    smp::kernel_enter();
    smp::kernel_enter();
    EXPECT_EQ(smp::suspend_kernel(), 2u);
    EXPECT_FALSE(smp::kernel_owned());
    fake::become_cpu(1, AP_APIC);
    smp::kernel_enter();
    EXPECT_TRUE(smp::kernel_owned());
}

TEST_F(SmpLock, CurrentCpuFollowsTheApicIdTable) {
    EXPECT_EQ(smp::current_cpu(), 0u);
    // The id and the index differ on purpose: 0xC8 must be looked up to give 7. Becoming a
    // processor does not put it online, so the count stays 1.
    fake::become_cpu(7, 0xC8);
    EXPECT_EQ(smp::local_apic_id(), 0xC8u);
    EXPECT_EQ(smp::current_cpu(), 7u);
    EXPECT_EQ(smp::online_count(), 1u);
}

TEST_F(SmpLock, EndOfInterruptWritesTheApicOnlyOnceMapped) {
    smp::end_interrupt();  // not mapped: nothing to touch
    // A nonzero marker, so that the 0 written by the end of interrupt can be told from a register
    // nobody touched.
    apic_registers[EOI] = 0xDEAD;
    smp::lapic = apic_registers;
    smp::end_interrupt();
    EXPECT_EQ(apic_registers[EOI], 0u);
}

// Before release, or with one processor online, nothing is sent or awaited.
TEST_F(SmpLock, CrossProcessorServicesReturnAtOnceWithoutOtherProcessors) {
    // Either condition alone is enough to skip the work: {0, 2} has a second processor that is not
    // released yet, {1, 1} is released but alone.
    struct Case {
        unsigned long released, count;
    } cases[] = {{0, 1}, {0, 2}, {1, 1}};
    for (const Case& c : cases) {
        smp::lapic = apic_registers;
        smp::online[1] = c.count > 1;
        smp::cpu_count = c.count;
        smp::processors_released = c.released;
        apic_registers[ICR_LOW] = 0;
        fake::set_pause_hook([] { FAIL() << "waited for another processor"; });
        smp::kernel_enter();
        smp::invalidate_remote_tlb();
        smp_invalidate_remote_tlb();
        {
            smp::NewMappingBatch batch;
            smp::invalidate_remote_tlb();
        }
        {
            smp::CpuRendezvous outer;
            smp::CpuRendezvous inner;
        }
        smp::kernel_leave();
        if (c.released == 0) {
            smp::NewMappingBatch batch;  // no lock needed before release
            smp::invalidate_remote_tlb();
        }
        EXPECT_EQ(apic_registers[ICR_LOW], 0u) << c.released << "/" << c.count;
        EXPECT_EQ(fake::change_pd_count(), 0u);
    }
}

TEST_F(SmpLock, ShootDownInterruptsTheOtherProcessorAndWaitsForItsFlush) {
    two_processors();
    unsigned long interrupts = 0;
    answer_tlb_interrupts(&interrupts);
    smp::kernel_enter();
    smp::invalidate_remote_tlb();
    EXPECT_EQ(interrupts, 1u);
    EXPECT_EQ(fake::change_pd_count(), 1u);  // processor 1 reloaded CR3
    EXPECT_EQ(apic_registers[EOI], 0u);

    // A second interrupt without a new generation flushes nothing.
    fake::become_cpu(1, AP_APIC);
    // Called directly, without a request before it: the handler finds its processor already up to
    // date, so the count of CR3 reloads stays at 1.
    smp::handle_tlb_interrupt();
    fake::become_cpu(0, BSP_APIC);
    EXPECT_EQ(fake::change_pd_count(), 1u);
}

TEST_F(SmpLock, MappingBatchSendsOneShootDownWhenTheOutermostBatchEnds) {
    two_processors();
    unsigned long interrupts = 0;
    answer_tlb_interrupts(&interrupts);
    smp::kernel_enter();
    {
        smp::NewMappingBatch outer;
        for (int i = 0; i < 100; ++i) smp::invalidate_remote_tlb();
        {
            smp::NewMappingBatch inner;
            smp::invalidate_remote_tlb();
        }
        // 101 requests so far, and the inner batch has ended, yet nothing was sent; the one
        // interrupt comes from the destructor of the outer batch.
        EXPECT_EQ(interrupts, 0u);
    }
    EXPECT_EQ(interrupts, 1u);
    EXPECT_EQ(fake::change_pd_count(), 1u);

    {
        smp::NewMappingBatch empty;  // nothing requested: nothing sent
    }
    EXPECT_EQ(interrupts, 1u);
}

TEST_F(SmpLock, MappingBatchAfterReleaseRequiresTheKernelLock) {
    two_processors();
    // The statement runs in a child process, so its abort leaves this one intact. Before the
    // release the same batch is allowed without the lock, as the test of the services without
    // other processors shows.
    EXPECT_DEATH({ smp::NewMappingBatch batch; },
                 "SMP: mapping batch requires kernel lock");
}

TEST_F(SmpLock, ParkHandlerWaitsOnTheKernelDirectoryAndResumesOrReschedules) {
    // The low two bits of cs give the interrupted ring: 0x08 is ring 0, 0x1B is ring 3. CR3 starts
    // at 0x5000 and ends there again, except for the dead thread, whose directory must not be
    // loaded again, so it stays at 0x1000.
    struct Case {
        bool alive;
        unsigned long cs;
        bool rescheduled;
        unsigned long final_cr3;
    } cases[] = {
        {true, 0x08, false, 0x5000},  // kernel code, thread alive: resume it
        {true, 0x1B, true, 0x5000},   // ring 3: reschedule in its own space
        {false, 0x08, true, 0x1000},  // thread died while parked
    };
    for (const Case& c : cases) {
        // Clears the recorded schedule calls, so that the size checked below counts this case
        // alone.
        fake::reset_sched();
        fake::set_current_alive(c.alive);
        fake::set_cr3(0x5000);
        kernel::Registers frame{};
        frame.int_no = smp::PARK_VECTOR;
        frame.cs = c.cs;
        kernel::Registers* resumed = smp::handle_park_interrupt(&frame);
        EXPECT_EQ(resumed, &frame);
        EXPECT_EQ(fake::cr3(), c.final_cr3);
        ASSERT_EQ(fake::schedule_calls().size(), c.rescheduled ? 1u : 0u);
        if (c.rescheduled) {
            EXPECT_FALSE(fake::schedule_calls()[0].from_timer);
            EXPECT_TRUE(fake::schedule_calls()[0].lock_owned);
        }
        EXPECT_EQ(smp::kernel_owned(), c.rescheduled);
        // Plays the exit of the entry stub. After a reschedule it releases the lock the handler
        // returned with; after a plain resume the lock is not owned and the call is ignored.
        smp_kernel_leave();
        EXPECT_FALSE(smp::kernel_owned());
    }
}

TEST_F(SmpLock, StopSendsEachOtherProcessorANonMaskableInterruptAndWaitsForItToHalt) {
    two_processors();
    std::vector<std::pair<unsigned long, unsigned long>> sent;  // (APIC id, command)
    fake::set_pause_hook([&] {
        if (apic_registers[ICR_LOW] == 0) return;
        sent.push_back({apic_registers[ICR_HIGH] >> 24, apic_registers[ICR_LOW]});
        apic_registers[ICR_LOW] = 0;
        // The processor takes the interrupt and halts (as halt_stopped_cpu marks it).
        if (sent.back().first == AP_APIC) smp::stopped[1] = 1;
    });
    fake::set_interrupts_enabled(true);
    // Another processor holds the lock: the stop does not wait for it.
    fake::become_cpu(1, AP_APIC);
    smp::kernel_enter();
    fake::become_cpu(0, BSP_APIC);

    EXPECT_FALSE(smp::stop_requested());
    EXPECT_TRUE(smp::stop_other_cpus());
    EXPECT_TRUE(smp::stop_requested());
    EXPECT_FALSE(fake::interrupts_enabled());
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], std::make_pair(AP_APIC, 0x4400ul));
    EXPECT_EQ(smp::stopped[1], 1u);

    // A second processor asking while the first stops the system is refused.
    fake::become_cpu(1, AP_APIC);
    EXPECT_FALSE(smp::stop_other_cpus());
    EXPECT_EQ(sent.size(), 1u);
    fake::become_cpu(0, BSP_APIC);
}

TEST_F(SmpLock, StopBeforeTheLocalApicIsMappedSendsNothing) {
    EXPECT_TRUE(smp::stop_other_cpus());
    EXPECT_TRUE(smp::stop_requested());
    EXPECT_EQ(apic_registers[ICR_LOW], 0u);
}

}  // namespace

namespace {

// The owner check of the kernel's entry points: quiet before the release
// (the boot flow runs alone) and for the owner, a panic for anyone else.
void check_without_the_lock_after_release() {
    fake::reset_cpu_tables();
    smp::processors_released = 1;
    smp::require_kernel_owned("Threads: kernel lock not held");
}

TEST(SmpLockDeathTest, TheOwnerCheckPanicsForACallerWithoutTheLockOnceOthersRun) {
    EXPECT_EXIT(check_without_the_lock_after_release(), testing::ExitedWithCode(86),
                "\\[kernel::panic\\]=Threads: kernel lock not held");
}

TEST_F(SmpLock, TheOwnerCheckIsQuietBeforeTheReleaseAndForTheOwner) {
    smp::require_kernel_owned("before the release");
    two_processors();
    smp::kernel_enter();
    smp::require_kernel_owned("the owner");
    smp_require_kernel_lock("the owner");
    smp::kernel_leave();
    SUCCEED();
}

}  // namespace
