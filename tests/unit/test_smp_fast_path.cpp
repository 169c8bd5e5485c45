// The short paths of the kernel lock used by the entry stubs and the
// dispatchers: the processor index read from the calling processor's GDT row
// (with the CPUID answer as the fallback) and the enter / leave variants for
// callers that already run with interrupts disabled.
#include <gtest/gtest.h>

#include "fake_cpu.h"
#include "fake_sched.h"
#include "interrupts/descriptortables.h"
#include "smp/smp.h"
#include "smp/smp_state.h"

namespace smp = kernel::smp;

// The per-processor GDT rows, and the GDT primitive of the entry stubs,
// answering what the test says the GDT register holds.
namespace kernel {
alignas(8) GdtEntry cpu_gdt_entries[smp::MAX_CPUS][GDT_ENTRY_COUNT];
}
namespace {
unsigned long gdt_register = 0;
}
extern "C" unsigned long cpu_gdt_base() { return gdt_register; }

namespace {

constexpr unsigned long BSP_APIC = 0;
constexpr unsigned long AP_APIC = 7;

unsigned long row_address(unsigned long cpu) { return reinterpret_cast<unsigned long>(&kernel::cpu_gdt_entries[cpu][0]); }

class SmpFastPath : public ::testing::Test {
protected:
    void SetUp() override {
        fake::reset_cpu();
        fake::reset_sched();
        fake::reset_cpu_tables();
        gdt_register = 0;
    }
    void TearDown() override {
        gdt_register = 0;
        fake::become_cpu(3, AP_APIC);
        smp::suspend_kernel();
        fake::become_cpu(0, BSP_APIC);
        smp::suspend_kernel();
    }
};

TEST_F(SmpFastPath, GdtRowGivesTheIndexOtherwiseCpuid) {
    fake::become_cpu(3, AP_APIC);  // CPUID says processor 3
    const auto first = row_address(0);
    const auto end = first + sizeof(kernel::cpu_gdt_entries);
    const struct {
        unsigned long gdt;
        unsigned long expected;
    } cases[] = {
        {row_address(0), 0},   {row_address(1), 1},      {row_address(3), 3},
        {row_address(31), 31}, {first - 56, 3},          {end, 3},
        {first + 8, 3},        {row_address(5) + 55, 3}, {0x7000, 3},  // start-up or boot GDT
    };
    for (const auto& c : cases) {
        gdt_register = c.gdt;
        EXPECT_EQ(smp::current_cpu(), c.expected) << std::hex << c.gdt;
    }
}

TEST_F(SmpFastPath, LockFollowsTheGdtRow) {
    fake::become_cpu(0, BSP_APIC);
    gdt_register = row_address(2);  // the row says 2, CPUID says 0
    smp::kernel_enter_interrupts_off();
    EXPECT_TRUE(smp::kernel_owned());
    gdt_register = row_address(0);
    EXPECT_FALSE(smp::kernel_owned());
    smp::kernel_leave_interrupts_off();  // not the owner: nothing
    gdt_register = row_address(2);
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
