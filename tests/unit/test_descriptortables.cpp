// Descriptor tables: GDT descriptor bytes, TSS fields, IDT gate bytes, the
// interrupt controller set-up sequence and the per-processor slots.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "lib/kernel_log.h"
#include "fake_cpu.h"
#include "fake_ports.h"
#include "fake_sched.h"
#include "fake_tables.h"
#include "interrupts/descriptortables.h"
#include "interrupts/isr.h"
#include "smp/smp_state.h"

extern "C" {
// The stubs are not called here; the gate test just compares their addresses with those stored in
// the interrupt table. C linkage keeps the names unmangled so that they match the symbols.
void isr0();
void isr8();
void isr13();
void isr14();
void isr31();
void isr128();
void isr129();
void isr208();
void isr225();
void isr242();
void isr255();
void irq0();
void irq7();
void irq15();
}

namespace {

using Bytes = std::array<uint8_t, 8>;

// Copies the first eight bytes in memory order, so a descriptor or gate can be compared with a
// literal byte list whatever its field layout. The entry must have at least eight readable bytes.
Bytes bytes_of(const void* entry) {
    Bytes out;
    std::memcpy(out.data(), entry, out.size());
    return out;
}

// The offset counts bytes, not elements. Copying with memcpy avoids reading the structure through
// a pointer of an unrelated type.
uint32_t u32_at(const void* base, size_t offset) {
    uint32_t value;
    std::memcpy(&value, static_cast<const uint8_t*>(base) + offset, sizeof value);
    return value;
}
uint16_t u16_at(const void* base, size_t offset) {
    uint16_t value;
    std::memcpy(&value, static_cast<const uint8_t*>(base) + offset, sizeof value);
    return value;
}

unsigned long address_of(void (*f)()) { return reinterpret_cast<unsigned long>(f); }

// Exists to occupy a slot in the handler table before set-up, so that a test can tell whether
// set-up emptied it.
void ignore_handler(kernel::Registers*) {}

class DescriptorTables : public ::testing::Test {
protected:
    void SetUp() override {
        fake::reset_cpu();
        fake::reset_ports();
        fake::reset_sched();
        fake::reset_cpu_tables();
        fake::reset_tables();
        // The tables start out as garbage instead of zero. An entry that set-up forgets to clear
        // then reads as 0xAB bytes and fails the comparison with a null descriptor, a zero TSS
        // field or an absent gate.
        std::memset(kernel::cpu_gdt_entries, 0xAB, sizeof kernel::cpu_gdt_entries);
        std::memset(kernel::cpu_tss, 0xAB, sizeof kernel::cpu_tss);
        std::memset(kernel::g_idt_entries, 0xAB, sizeof kernel::g_idt_entries);
    }
};

TEST_F(DescriptorTables, GdtHoldsTheFlatSegmentsAndTheTss) {
    kernel::descriptor_tables_initialize();
    const unsigned long tss = reinterpret_cast<unsigned long>(&kernel::cpu_tss[0]);
    // A descriptor scatters its base over bytes 2, 3, 4 and 7. An address of 0x12345678 would be
    // stored as 78 56 34 there and 12 in the last byte.
    const uint8_t t0 = tss & 0xFF, t1 = (tss >> 8) & 0xFF, t2 = (tss >> 16) & 0xFF,
                  t3 = tss >> 24;
    const unsigned long row = reinterpret_cast<unsigned long>(&kernel::cpu_gdt_entries[0][0]);
    const uint8_t g0 = row & 0xFF, g1 = (row >> 8) & 0xFF, g2 = (row >> 16) & 0xFF, g3 = row >> 24;
    // Access bytes 0x9A and 0x92 are ring 0 code and data, 0xFA and 0xF2 the ring 3 pair. 0xCF
    // holds the upper limit bits and selects 4 KiB units, so limit 0xFFFFF spans 4 GiB. The TSS
    // limit is 103 because a limit is the size, 104 bytes, minus one. Rows left out of the list
    // are zero-initialised, which makes them the expected null descriptors.
    const Bytes expected[kernel::GDT_ENTRY_COUNT] = {
        {0, 0, 0, 0, 0, 0, 0x00, 0},
        {0xFF, 0xFF, 0, 0, 0, 0x9A, 0xCF, 0},
        {0xFF, 0xFF, 0, 0, 0, 0x92, 0xCF, 0},
        {0xFF, 0xFF, 0, 0, 0, 0xFA, 0xCF, 0},
        {0xFF, 0xFF, 0, 0, 0, 0xF2, 0xCF, 0},
        {103, 0, t0, t1, t2, 0x89, 0x00, t3},
        {0xFF, 0xFF, 0, 0, 0, 0x80, 0xCF, 0},
        // Descriptor 7: processor 0's empty LDT (its one entry is the null descriptor 0);
        // 8 .. 38 (the other processors' LDT slots) stay null.
        {7, 0, g0, g1, g2, 0x82, 0x00, g3},
    };
    for (unsigned long i = 0; i < kernel::GDT_ENTRY_COUNT; ++i)
        EXPECT_EQ(bytes_of(&kernel::cpu_gdt_entries[0][i]), expected[i]) << "descriptor " << i;

    // A table limit is its size minus one: 39 descriptors of 8 bytes give 312 - 1.
    EXPECT_EQ(kernel::cpu_gdt_pointers[0].limit, 311);
    EXPECT_EQ(fake::table_loads().ldt_loads, 1u);
    EXPECT_EQ(fake::table_loads().last_ldt, 0x38);
    // The access byte as it was when the LDT was loaded, not afterwards. This fails if the
    // selector is loaded before its descriptor has been written; selector 0x38 is descriptor 7
    // times 8.
    EXPECT_EQ(fake::table_loads().ldt_access_at_load, 0x82);
    EXPECT_EQ(kernel::cpu_gdt_pointers[0].base,
              reinterpret_cast<unsigned long>(&kernel::cpu_gdt_entries[0][0]));
    EXPECT_EQ(fake::table_loads().last_gdt, &kernel::cpu_gdt_pointers[0]);
    EXPECT_EQ(fake::table_loads().gdt_loads, 1u);
    EXPECT_EQ(fake::table_loads().tss_loads, 1u);
}

TEST_F(DescriptorTables, TssIsClearedExceptForTheRingZeroStackAndSelectors) {
    kernel::descriptor_tables_initialize();
    const void* tss = &kernel::cpu_tss[0];
    // Offset 8 is the ring 0 stack selector, 0x10. Offsets 72 to 92 are the segment registers,
    // whose selectors carry privilege 3 in the low bits: descriptor 4 gives 4 * 8 + 3 = 0x23, and
    // the code segment, descriptor 3, gives 0x1B.
    struct Field {
        size_t offset;
        uint32_t value;
    } fields[] = {{8, 0x10}, {72, 0x23}, {76, 0x1B}, {80, 0x23}, {84, 0x23}, {88, 0x23}, {92, 0x23}};
    // Stops before offset 100 because the last four bytes are two separate 16-bit fields, checked
    // after the loop.
    for (size_t offset = 0; offset < 100; offset += 4) {
        uint32_t expected = 0;
        for (const Field& f : fields)
            if (f.offset == offset) expected = f.value;
        EXPECT_EQ(u32_at(tss, offset), expected) << "offset " << offset;
    }
    EXPECT_EQ(u16_at(tss, 100), 0);    // trap word
    // An offset of 104 lies just beyond the segment limit of 103, which is how the processor
    // learns that there is no bitmap.
    EXPECT_EQ(u16_at(tss, 102), 104);  // no I/O permission bitmap
}

TEST_F(DescriptorTables, IdtGatesPointAtTheStubs) {
    kernel::descriptor_tables_initialize();
    // Flags 0x8E mark a present 32-bit interrupt gate for ring 0. Vector 0x80 has 0xEE, which
    // raises the gate's privilege level to 3 so that user code may issue that interrupt itself.
    struct Gate {
        unsigned vector;
        void (*stub)();
        uint8_t flags;
    } gates[] = {
        {0, isr0, 0x8E},       {8, isr8, 0x8E},       {13, isr13, 0x8E},   {14, isr14, 0x8E},
        {31, isr31, 0x8E},     {0x20, irq0, 0x8E},    {0x27, irq7, 0x8E},  {0x2F, irq15, 0x8E},
        {0x80, isr128, 0xEE},  {0x81, isr129, 0x8E},  {0xD0, isr208, 0x8E}, {0xE1, isr225, 0x8E},
        {0xF2, isr242, 0x8E},  {0xFF, isr255, 0x8E},
    };
    for (const Gate& g : gates) {
        const unsigned long a = address_of(g.stub);
        // A gate splits the handler address: the low half comes first, then code selector 0x08 and
        // a zero byte, the flags, and the high half last.
        const Bytes expected = {uint8_t(a), uint8_t(a >> 8), 0x08, 0x00, 0x00, g.flags,
                                uint8_t(a >> 16), uint8_t(a >> 24)};
        EXPECT_EQ(bytes_of(&kernel::g_idt_entries[g.vector]), expected) << "vector " << g.vector;
    }
    // Every vector without a stub is not present.
    unsigned present = 0;
    // Counts gates with a non-zero byte. Because the table was prefilled with 0xAB, an entry that
    // set-up skipped would also be counted and push the total too high.
    for (unsigned v = 0; v < 256; ++v)
        if (bytes_of(&kernel::g_idt_entries[v]) != Bytes{}) ++present;
    // 32 processor exceptions, 16 interrupt lines at 0x20 to 0x2F, and the six single vectors
    // 0x80, 0x81, 0xD0, 0xE1, 0xF2 and 0xFF.
    EXPECT_EQ(present, 32u + 16u + 6u);
    // These vectors sit directly beside used ones, such as 0x30 after the last interrupt line, so
    // a range that runs one too far shows up here.
    for (unsigned v : {0x30u, 0x7Fu, 0x82u, 0xCFu, 0xFEu})
        EXPECT_EQ(bytes_of(&kernel::g_idt_entries[v]), Bytes{}) << "vector " << v;

    EXPECT_EQ(kernel::g_idt_pointer.limit, 2047);
    EXPECT_EQ(kernel::g_idt_pointer.base, reinterpret_cast<unsigned long>(kernel::g_idt_entries));
    EXPECT_EQ(fake::table_loads().last_idt, &kernel::g_idt_pointer);
    EXPECT_EQ(fake::table_loads().idt_loads, 1u);
}

TEST_F(DescriptorTables, InterruptControllersAreRemappedAndMaskedInOrder) {
    kernel::descriptor_tables_initialize();
    const std::vector<fake::PortWrite> expected = {
        {0x20, 0x11, 1}, {0xA0, 0x11, 1}, {0x21, 0x20, 1}, {0xA1, 0x28, 1}, {0x21, 0x04, 1},
        {0xA1, 0x02, 1}, {0x21, 0x01, 1}, {0xA1, 0x01, 1}, {0x21, 0xFC, 1}, {0xA1, 0xFF, 1},
    };
    EXPECT_EQ(fake::port_writes(), expected);
}

TEST_F(DescriptorTables, HandlerTableIsClearedAndDivideErrorRegistered) {
    // Registered before set-up on purpose: if the table were not cleared, this handler would
    // swallow the interrupt and no message would be logged.
    kernel::interrupt_register(0x21, ignore_handler);
    kernel::descriptor_tables_initialize();
    kernel::Registers frame{};
    frame.int_no = 0x21;
    frame.cs = 0x08;
    handle_irq(&frame);
    smp_kernel_leave();
    char log[lib::KERNEL_LOG_CAPACITY + 1];
    lib::kernel_log_snapshot(log, sizeof log);
    const std::string text = log;
    // The message is 18 characters long with its newline, and 33 is 0x21 in decimal. Taking the
    // tail ignores whatever was logged earlier.
    EXPECT_EQ(text.substr(text.size() - 18), "unhandled IRQ: 33\n");

    frame.int_no = 0;
    // The death test runs the call in a child process, so the panic does not end the test program.
    // The pattern is a regular expression, hence the escaped brackets.
    EXPECT_DEATH(handle_isr(&frame), "\\[kernel::panic\\]=Divide by zero");
}

TEST_F(DescriptorTables, ApplicationProcessorBuildsItsOwnSlotAndLoadsTheSharedIdt) {
    kernel::descriptor_tables_initialize();
    // Kept for the last check, which shows that starting processor 3 leaves processor 0's TSS
    // descriptor untouched.
    const Bytes bsp_tss = bytes_of(&kernel::cpu_gdt_entries[0][5]);
    // Forgets what the first processor wrote and loaded, so the checks below see the second set-up
    // alone.
    fake::reset_ports();
    fake::reset_tables();

    fake::become_cpu(3, 9);
    kernel::descriptor_tables_initialize_ap();
    EXPECT_EQ(kernel::cpu_gdt_pointers[3].limit, 311);
    EXPECT_EQ(fake::table_loads().last_ldt, (7 + 3) * 8);
    EXPECT_EQ(fake::table_loads().ldt_access_at_load, 0x82);
    EXPECT_EQ(kernel::cpu_gdt_pointers[3].base,
              reinterpret_cast<unsigned long>(&kernel::cpu_gdt_entries[3][0]));
    const kernel::GdtEntry& tss = kernel::cpu_gdt_entries[3][5];
    // Puts the base back together from its 16-bit low part and the two single bytes that belong at
    // bits 16 and 24.
    EXPECT_EQ(tss.base_low | tss.base_middle << 16 | tss.base_high << 24,
              reinterpret_cast<unsigned long>(&kernel::cpu_tss[3]));
    EXPECT_EQ(kernel::cpu_tss[3].ss0, 0x10u);
    EXPECT_EQ(fake::table_loads().last_gdt, &kernel::cpu_gdt_pointers[3]);
    EXPECT_EQ(fake::table_loads().last_idt, &kernel::g_idt_pointer);
    EXPECT_TRUE(fake::port_writes().empty());  // the controllers are left alone
    EXPECT_EQ(bytes_of(&kernel::cpu_gdt_entries[0][5]), bsp_tss);
}

TEST_F(DescriptorTables, ReloadRewritesABusyTssAsAvailableBeforeLoadingIt) {
    kernel::descriptor_tables_initialize();
    // Loading the task register sets the busy bit, turning 0x89 into 0x8B, and loading a busy TSS
    // faults. The tables are fakes here, so the test sets the bit by hand.
    kernel::cpu_gdt_entries[0][5].access = 0x8B;  // marked busy by ltr
    kernel::descriptor_tables_initialize_ap();
    EXPECT_EQ(fake::table_loads().tss_access_at_load, 0x89);
}

TEST_F(DescriptorTables, EveryProcessorOwnsDistinctTables) {
    // Set-up runs for the whole range before anything is checked; a processor that overwrote an
    // earlier one's tables would otherwise go unnoticed. The stacks differ too: processor 2 gets
    // 0x102000.
    for (unsigned long cpu = 0; cpu < kernel::smp::MAX_CPUS; ++cpu) {
        fake::become_cpu(cpu, 2 * cpu + 1);
        kernel::descriptor_tables_initialize_ap();
        kernel::set_kernel_stack(0x100000 + cpu * 0x1000);
    }
    for (unsigned long cpu = 0; cpu < kernel::smp::MAX_CPUS; ++cpu) {
        EXPECT_EQ(kernel::cpu_gdt_pointers[cpu].base,
                  reinterpret_cast<unsigned long>(&kernel::cpu_gdt_entries[cpu][0]));
        const kernel::GdtEntry& tss = kernel::cpu_gdt_entries[cpu][5];
        EXPECT_EQ(tss.base_low | tss.base_middle << 16 | tss.base_high << 24,
                  reinterpret_cast<unsigned long>(&kernel::cpu_tss[cpu]));
        EXPECT_EQ(kernel::cpu_tss[cpu].esp0, 0x100000 + cpu * 0x1000) << cpu;
        // Its own LDT slot alone holds an LDT, over its own null descriptor.
        for (unsigned long slot = 0; slot < kernel::smp::MAX_CPUS; ++slot) {
            const kernel::GdtEntry& ldt = kernel::cpu_gdt_entries[cpu][7 + slot];
            EXPECT_EQ(ldt.access, slot == cpu ? 0x82 : 0x00) << cpu << " " << slot;
            if (slot == cpu) {
                EXPECT_EQ(ldt.base_low | ldt.base_middle << 16 | ldt.base_high << 24,
                          reinterpret_cast<unsigned long>(&kernel::cpu_gdt_entries[cpu][0]));
                EXPECT_EQ(ldt.limit_low, 7);
            }
        }
    }
}

TEST_F(DescriptorTables, KernelStackChangesOnlyTheCallersTss) {
    kernel::descriptor_tables_initialize();
    fake::become_cpu(2, 4);
    kernel::descriptor_tables_initialize_ap();
    kernel::set_kernel_stack(0x00C00000);
    EXPECT_EQ(kernel::cpu_tss[2].esp0, 0x00C00000u);
    EXPECT_EQ(kernel::cpu_tss[2].ss0, 0x10u);
    // Still zero from processor 0's own set-up, so the new stack went to the slot of the processor
    // that made the call.
    EXPECT_EQ(kernel::cpu_tss[0].esp0, 0u);
}

}  // namespace
