// The short paths of the kernel lock used by the entry stubs and the
// dispatchers: the processor index read from the calling processor's LDT
// register (with the CPUID answer as the fallback) and the enter / leave variants for
// callers that already run with interrupts disabled.
#include <gtest/gtest.h>

#include "fake_cpu.h"
#include "fake_sched.h"
#include "interrupts/descriptortables.h"
#include "smp/smp.h"
#include "smp/smp_state.h"

namespace smp = kernel::smp;

// The LDT-register primitive of the entry stubs, answering the selector the
// test says the LDT register holds, decoded as the real one does.
namespace {
unsigned long ldt_register = 0;
}
extern "C" unsigned long cpu_ldt_index() { return (ldt_register >> 3) - 7; }

namespace {

constexpr unsigned long BSP_APIC = 0;
constexpr unsigned long AP_APIC = 7;

class SmpFastPath : public ::testing::Test {
protected:
    void SetUp() override {
        fake::reset_cpu();
        fake::reset_sched();
        fake::reset_cpu_tables();
        ldt_register = 0;
    }
    void TearDown() override {
        ldt_register = 0;
        fake::become_cpu(3, AP_APIC);
        smp::suspend_kernel();
        fake::become_cpu(0, BSP_APIC);
        smp::suspend_kernel();
    }
};

TEST_F(SmpFastPath, LdtSelectorGivesTheIndexOtherwiseCpuid) {
    fake::become_cpu(3, AP_APIC);  // CPUID says processor 3
    const struct {
        unsigned long selector;
        unsigned long expected;
    } cases[] = {
        {0x38, 0}, {0x40, 1}, {0x50, 3}, {(7 + 31) * 8, 31},
        {0, 3},                 // no LDT loaded yet (boot, start-up)
        {0x30, 3},              // below the first slot
        {(7 + 32) * 8, 3},      // past the last processor's slot
        {0x28, 3},              // the TSS selector
    };
    for (const auto& c : cases) {
        ldt_register = c.selector;
        EXPECT_EQ(smp::current_cpu(), c.expected) << std::hex << c.selector;
    }
}

TEST_F(SmpFastPath, LockFollowsTheLdtSelector) {
    fake::become_cpu(0, BSP_APIC);
    ldt_register = kernel::cpu_ldt_selector(2);  // the register says 2, CPUID says 0
    smp::kernel_enter_interrupts_off();
    EXPECT_TRUE(smp::kernel_owned());
    ldt_register = kernel::cpu_ldt_selector(0);
    EXPECT_FALSE(smp::kernel_owned());
    smp::kernel_leave_interrupts_off();  // not the owner: nothing
    ldt_register = kernel::cpu_ldt_selector(2);
    EXPECT_TRUE(smp::kernel_owned());
    smp::kernel_leave_interrupts_off();
    EXPECT_FALSE(smp::kernel_owned());
    EXPECT_EQ(smp::suspend_kernel(), 0u);
}

TEST_F(SmpFastPath, InterruptsOffVariantsCountLikeTheOthersAndLeaveTheFlag) {
    fake::become_cpu(0, BSP_APIC);
    for (const bool flag : {false, true}) {
        fake::set_interrupts_enabled(flag);
        smp::kernel_enter_interrupts_off();  // depth 1
        smp::kernel_enter();                 // depth 2
        smp::kernel_enter_interrupts_off();  // depth 3
        EXPECT_EQ(fake::interrupts_enabled(), flag);
        smp::kernel_leave_interrupts_off();
        smp::kernel_leave();
        EXPECT_TRUE(smp::kernel_owned());
        smp::kernel_leave_interrupts_off();
        EXPECT_FALSE(smp::kernel_owned());
        smp::kernel_leave_interrupts_off();  // extra leaves are ignored
        EXPECT_FALSE(smp::kernel_owned());
        EXPECT_EQ(fake::interrupts_enabled(), flag);
    }
}

TEST_F(SmpFastPath, StubLeaveKeepsANestingHeldAcrossRing3) {
    fake::become_cpu(0, BSP_APIC);
    smp::kernel_enter_interrupts_off();  // held across the return (a frame)
    smp::kernel_enter_interrupts_off();  // the dispatcher's
    smp_kernel_leave();
    EXPECT_TRUE(smp::kernel_owned());
    EXPECT_EQ(smp::kernel_depth(), 1u);
    smp::kernel_leave_interrupts_off();
    EXPECT_FALSE(smp::kernel_owned());
}

}  // namespace
