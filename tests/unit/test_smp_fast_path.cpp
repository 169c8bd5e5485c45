// The short paths of the kernel lock used by the entry stubs and the
// dispatchers: the processor index read from the index descriptor of the
// calling processor's GDT (with the CPUID answer as the fallback) and the enter / leave variants for
// callers that already run with interrupts disabled.
#include <gtest/gtest.h>

#include "fake_cpu.h"
#include "fake_sched.h"
#include "interrupts/descriptortables.h"
#include "smp/smp.h"
#include "smp/smp_state.h"

namespace smp = kernel::smp;

// The index-descriptor primitive of the entry stubs, answering the limit
// the test says the current GDT's descriptor 0x38 has (0xFFFFFFFF: none).
namespace {
unsigned long index_limit = 0xFFFFFFFF;
}
extern "C" unsigned long cpu_index_descriptor() { return index_limit; }

namespace {

constexpr unsigned long BSP_APIC = 0;
constexpr unsigned long AP_APIC = 7;

class SmpFastPath : public ::testing::Test {
protected:
    void SetUp() override {
        fake::reset_cpu();
        fake::reset_sched();
        fake::reset_cpu_tables();
        index_limit = 0xFFFFFFFF;
    }
    void TearDown() override {
        fake::set_graphics_frame_active(false);
        index_limit = 0xFFFFFFFF;
        fake::become_cpu(3, AP_APIC);
        smp::suspend_kernel();
        fake::become_cpu(0, BSP_APIC);
        smp::suspend_kernel();
    }
};

TEST_F(SmpFastPath, IndexDescriptorGivesTheIndexOtherwiseCpuid) {
    fake::become_cpu(3, AP_APIC);  // CPUID says processor 3
    const struct {
        unsigned long limit;
        unsigned long expected;
    } cases[] = {
        {0, 0}, {1, 1}, {3, 3}, {31, 31},
        {32, 3},          // a limit no processor has: another GDT's descriptor
        {0xFFFFF, 3},     // a flat segment of a boot loader's GDT
        {0xFFFFFFFF, 3},  // no valid descriptor 0x38 (start-up GDT)
    };
    for (const auto& c : cases) {
        index_limit = c.limit;
        EXPECT_EQ(smp::current_cpu(), c.expected) << std::hex << c.limit;
    }
}

TEST_F(SmpFastPath, LockFollowsTheIndexDescriptor) {
    fake::become_cpu(0, BSP_APIC);
    index_limit = 2;  // the descriptor says 2, CPUID says 0
    smp::kernel_enter_interrupts_off();
    EXPECT_TRUE(smp::kernel_owned());
    index_limit = 0;
    EXPECT_FALSE(smp::kernel_owned());
    smp::kernel_leave_interrupts_off();  // not the owner: nothing
    index_limit = 2;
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

TEST_F(SmpFastPath, StubLeaveKeepsTheLockWhileAFrameIsOpen) {
    fake::become_cpu(0, BSP_APIC);
    smp::kernel_enter_interrupts_off();
    fake::set_graphics_frame_active(true);
    smp_kernel_leave();
    EXPECT_TRUE(smp::kernel_owned());  // owner stays, depth 0
    fake::set_graphics_frame_active(false);
    smp::kernel_enter_interrupts_off();
    smp_kernel_leave();
    EXPECT_FALSE(smp::kernel_owned());
}

}  // namespace
