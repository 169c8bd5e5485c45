// Processor start-up (kernel::smp::initialize, smp_ap_entry and
// release_processors) against a model of the machine.
//
// The model has one local APIC per processor behind the kernel's register
// page at LAPIC_VIRTUAL_ADDRESS. The page is kept inaccessible: every access
// faults, the fault handler puts the addressed register's value of the
// current processor there (for a read), lets the one instruction run with
// the trap flag set, and on the following trap takes the written value (for
// a write) and protects the page again. So the model sees every register
// access in order: it answers the ID, version, command-status and timer
// current-count registers, logs every inter-processor interrupt, and keeps
// the delivery-status bit set for one read after each command.
//
// Model time only advances in 8254 channel-2 delays, which the port model
// (ports 0x42, 0x43, 0x61) runs to completion at the first poll of port 0x61;
// a local APIC timer counts bus cycles over that time with its divider.
//
// A started processor really runs smp_ap_entry on a coroutine stack of its
// own, as the processor the mailbox names (CPUID reports its APIC id); it
// gives control back when it halts or enters the scheduler, and a fixed
// interrupt sent to it while it is halted resumes it. Queued interrupts are
// acted on whenever the bootstrap processor polls (a pause hint or a read of
// port 0x61), as a real processor would see them arrive while it waits.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "arch/i386/cpu.h"
#include "arch/i386/msr.h"
#include "lib/kernel_log.h"
#include "fake_cpu.h"
#include "fake_ports.h"
#include "fake_sched.h"
#include "interrupts/descriptortables.h"
#include "memory/vmm.h"
#include "smp/smp.h"
#include "smp/smp_state.h"
#include "smp/topology.h"
#include "task/thread.h"

namespace smp = kernel::smp;

namespace {

// Register offsets and values the checks name.
constexpr unsigned long ID = 0x20, VERSION = 0x30, TASK_PRIORITY = 0x80, SPURIOUS = 0xF0;
constexpr unsigned long ICR_LOW = 0x300, ICR_HIGH = 0x310, LVT_TIMER = 0x320, LVT_THERMAL = 0x330;
constexpr unsigned long LVT_PERFORMANCE = 0x340, LVT_LINT0 = 0x350, LVT_LINT1 = 0x360, LVT_ERROR = 0x370;
constexpr unsigned long TIMER_INITIAL = 0x380, TIMER_CURRENT = 0x390, TIMER_DIVIDE = 0x3E0;
constexpr uint32_t MASKED = 0x10000;
constexpr uint32_t UNTOUCHED = 0xDEADBEEF;  // initial value of every modelled register
constexpr uint32_t INIT_ASSERT = 0xC500, INIT_DEASSERT = 0x8500, STARTUP = 0x0608;
constexpr uint32_t PIT_HZ = 1193182;
constexpr uint64_t APIC_BASE_MSR = 0xFEE00000ull | 0x900;  // enabled, bootstrap flag
constexpr uint32_t CPUID_APIC_AND_MSR = (1u << 9) | (1u << 5);

constexpr unsigned long BSP_APIC = 3;

struct Ipi {
    uint32_t destination;
    uint32_t command;
    bool operator==(const Ipi&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Ipi& ipi) {
    return out << "{apic " << ipi.destination << ", 0x" << std::hex << ipi.command << std::dec << "}";
}

enum class ApState { Off, WaitingForStartup, Halted, Scheduling, Stuck };

struct Processor {
    uint32_t apic_id = 0;
    uint32_t registers[1024];
    uint64_t apic_base_msr = APIC_BASE_MSR & ~0x100ull;
    bool interrupts = false;
    // Which start-up interrupt after an INIT makes it run (0: none does).
    int start_on = 1;
    int startups = 0;
    ApState state = ApState::Off;
    uint64_t timer_start = 0;
    // What the processor saw when it ran.
    uint32_t mailbox[4] = {};
    bool program_matches = false;
    int halts = 0;
    bool yielded_with_interrupts = false;
    ucontext_t context{};
    std::vector<char> stack;

    Processor() {
        for (uint32_t& r : registers) r = UNTOUCHED;
    }
};

// The whole machine; one at a time, built by the fixture.
struct Machine {
    std::vector<std::unique_ptr<Processor>> processors;
    Processor* current = nullptr;
    Processor* bsp = nullptr;
    ucontext_t bsp_context{};
    std::vector<Ipi> ipis;
    std::vector<size_t> pending_events;  // indices into ipis not acted on yet
    uint32_t version = 0x00050014;       // highest LVT entry 5
    uint64_t bus_hz = 1000000000;
    bool timer_frozen = false;
    uint32_t cpuid_features = CPUID_APIC_AND_MSR;
    uint64_t now = 0;                    // model time in 8254 ticks
    unsigned long delivery_reads = 0;    // delivery-status reads still showing "pending"
    unsigned long writes_without_id_read = 0;
    bool expect_id_read = false;
    bool in_events = false;

    Processor* by_apic(uint32_t id) {
        for (auto& p : processors)
            if (p->apic_id == id) return p.get();
        return nullptr;
    }
    unsigned long timer_divider(const Processor& p) const {
        const uint32_t v = p.registers[TIMER_DIVIDE / 4];
        if (v == UNTOUCHED) return 2;
        const uint32_t code = (v & 3) | ((v & 8) >> 1);
        return code == 7 ? 1 : 2ul << code;
    }
    uint32_t current_count(const Processor& p) const {
        const uint32_t initial = p.registers[TIMER_INITIAL / 4];
        if (initial == UNTOUCHED || initial == 0) return 0;
        if (timer_frozen) return initial;
        const uint64_t ticks = (now - p.timer_start) * bus_hz / PIT_HZ / timer_divider(p);
        return ticks >= initial ? 0 : static_cast<uint32_t>(initial - ticks);
    }

    uint32_t read(unsigned long offset) {
        Processor& p = *current;
        expect_id_read = false;
        switch (offset) {
            case ID: return p.apic_id << 24;
            case VERSION: return version;
            case ICR_LOW: {
                uint32_t value = p.registers[offset / 4] & ~0x1000u;
                if (delivery_reads > 0) {
                    --delivery_reads;
                    value |= 0x1000;
                }
                return value;
            }
            case TIMER_CURRENT: return current_count(p);
            default: return p.registers[offset / 4];
        }
    }

    void write(unsigned long offset, uint32_t value) {
        Processor& p = *current;
        if (expect_id_read) ++writes_without_id_read;
        expect_id_read = true;
        p.registers[offset / 4] = value;
        if (offset == TIMER_INITIAL) p.timer_start = now;
        if (offset == ICR_LOW) {
            ipis.push_back({p.registers[ICR_HIGH / 4] >> 24, value});
            pending_events.push_back(ipis.size() - 1);
            delivery_reads = 1;
        }
    }

    void become(Processor& p) {
        current->interrupts = fake::interrupts_enabled();
        current = &p;
        fake::set_cpuid(1, fake::CpuidLeaf{0, p.apic_id << 24, 0, cpuid_features});
        fake::set_interrupts_enabled(p.interrupts);
    }

    // Runs processor `p` until it gives control back.
    void run(Processor& p) {
        become(p);
        swapcontext(&bsp_context, &p.context);
        become(*bsp);
    }

    // On a started processor: back to the bootstrap processor.
    void yield_to_bsp() {
        Processor& self = *current;
        swapcontext(&self.context, &bsp_context);
    }

    void boot(Processor& p, uint32_t vector);
    void events();
};

Machine* machine = nullptr;

// -- the fault-driven register page ---------------------------------------

volatile uint32_t* const apic_page = reinterpret_cast<volatile uint32_t*>(smp::LAPIC_VIRTUAL_ADDRESS);
unsigned long trapped_offset = 0;
bool trapped_write = false;
bool trap_pending = false;

void protect(int protection) {
    if (mprotect(const_cast<uint32_t*>(apic_page), 4096, protection) != 0) abort();
}

void on_fault(int, siginfo_t* info, void* context) {
    const auto address = reinterpret_cast<unsigned long>(info->si_addr);
    if (machine == nullptr || address < smp::LAPIC_VIRTUAL_ADDRESS ||
        address >= smp::LAPIC_VIRTUAL_ADDRESS + 4096) {
        signal(SIGSEGV, SIG_DFL);
        return;  // faults again, now fatally
    }
    auto* uc = static_cast<ucontext_t*>(context);
    trapped_offset = (address - smp::LAPIC_VIRTUAL_ADDRESS) & ~3ul;
    trapped_write = (uc->uc_mcontext.gregs[REG_ERR] & 2) != 0;
    trap_pending = true;
    protect(PROT_READ | PROT_WRITE);
    if (!trapped_write) apic_page[trapped_offset / 4] = machine->read(trapped_offset);
    uc->uc_mcontext.gregs[REG_EFL] |= 0x100;  // trap after the access
}

void on_trap(int, siginfo_t*, void* context) {
    auto* uc = static_cast<ucontext_t*>(context);
    uc->uc_mcontext.gregs[REG_EFL] &= ~0x100;
    if (!trap_pending) return;
    trap_pending = false;
    if (trapped_write) machine->write(trapped_offset, apic_page[trapped_offset / 4]);
    protect(PROT_NONE);
}

// -- started processors ---------------------------------------------------

void ap_main() {
    Processor& self = *machine->current;
    auto entry = reinterpret_cast<void (*)(unsigned long)>(static_cast<uintptr_t>(self.mailbox[2]));
    entry(self.mailbox[3]);
    ADD_FAILURE() << "smp_ap_entry returned";
    for (;;) machine->yield_to_bsp();
}

void Machine::boot(Processor& p, uint32_t vector) {
    const unsigned char* program = smp::low_memory(vector << 12);
    const size_t size = smp_trampoline_end - smp_trampoline_start;
    p.program_matches = std::memcmp(program, smp_trampoline_start, size) == 0;
    std::memcpy(p.mailbox, smp::low_memory(smp::MAILBOX), sizeof p.mailbox);
    p.stack.assign(128 * 1024, 0);
    getcontext(&p.context);
    p.context.uc_stack.ss_sp = p.stack.data();
    p.context.uc_stack.ss_size = p.stack.size();
    p.context.uc_link = nullptr;
    makecontext(&p.context, ap_main, 0);
    p.interrupts = false;
    p.state = ApState::Halted;  // until it says otherwise
    run(p);
}

// Acts on the interrupts sent since the last call, in order.
void Machine::events() {
    if (in_events || current != bsp) return;
    in_events = true;
    for (size_t i = 0; i < pending_events.size(); ++i) {
        const Ipi ipi = ipis[pending_events[i]];
        Processor* target = by_apic(ipi.destination);
        if (target == nullptr || target == bsp) continue;
        if (ipi.command == INIT_ASSERT) {
            target->state = ApState::WaitingForStartup;
            target->startups = 0;
        } else if ((ipi.command & 0xFF00) == 0x0600) {
            if (target->state != ApState::WaitingForStartup) continue;
            if (++target->startups == target->start_on) boot(*target, ipi.command & 0xFF);
        } else if ((ipi.command & 0xFF00) == 0 && target->state == ApState::Halted &&
                   target->interrupts) {
            run(*target);  // wakes from its halt
        }
    }
    pending_events.clear();
    in_events = false;
}

// -- the 8254 channel 2 and port 0x61 -------------------------------------

class Pit : public fake::PortDevice {
public:
    uint8_t port61 = 0x0E;  // speaker data and the two check-enable bits on
    uint32_t read(uint16_t port, int) override {
        if (port != 0x61) return 0xFF;
        machine->events();
        if (armed_) {
            machine->now += count_ == 0 ? 0x10000 : count_;
            armed_ = false;
            output_ = true;
        }
        return port61 | (output_ ? 0x20 : 0);
    }
    void write(uint16_t port, uint32_t value, int) override {
        if (port == 0x43) {
            programmed_ = value == 0xB0;
            bytes_ = 0;
            output_ = false;
        } else if (port == 0x42 && programmed_) {
            count_ = bytes_ == 0 ? value : (count_ | value << 8);
            ++bytes_;
        } else if (port == 0x61) {
            const bool rising = (port61 & 1) == 0 && (value & 1) != 0;
            if (rising && programmed_ && bytes_ == 2) armed_ = true;
            if ((value & 1) == 0) armed_ = false;
            port61 = value & 0x0F;
        }
    }

private:
    bool programmed_ = false, armed_ = false, output_ = false;
    int bytes_ = 0;
    uint32_t count_ = 0;
};

// -- collaborators of the start-up code ------------------------------------

struct AttachCall {
    unsigned long cpu;
    unsigned long stack_top;
    bool lock_owned;
};
std::vector<mem::Vmm*> vmm_objects;
struct MapCall {
    unsigned long virtual_address, physical;
    int flags;
};
std::vector<MapCall> map_calls;
bool map_result = true;
std::vector<AttachCall> attach_calls;
bool attach_gets_stuck = false;  // the processor stops inside, holding the kernel lock
std::vector<unsigned long> ap_table_loads;  // processor index of each load
bool ap_tables_with_interrupts = false;
std::vector<std::pair<unsigned long, unsigned long>> progress_calls;

void record_progress(unsigned long started, unsigned long total, void* context) {
    EXPECT_EQ(context, &progress_calls);
    progress_calls.emplace_back(started, total);
}

}  // namespace

namespace mem {
bool Vmm::add_page_to_pd(VirtualAddress& virtual_address, PhysicalAddress& physical, int flags) {
    map_calls.push_back({virtual_address.get(), physical.get(), flags});
    return map_result;
}
}  // namespace mem

namespace kernel {
void descriptor_tables_initialize_ap() {
    ap_table_loads.push_back(smp::current_cpu());
    ap_tables_with_interrupts |= fake::interrupts_enabled();
}
bool thread_attach_cpu(unsigned long kernel_stack_top) {
    attach_calls.push_back({smp::current_cpu(), kernel_stack_top, smp::kernel_owned()});
    while (attach_gets_stuck) {
        machine->current->state = ApState::Stuck;
        machine->yield_to_bsp();
    }
    return true;
}
void thread_yield() {
    Processor& self = *machine->current;
    self.state = ApState::Scheduling;
    self.yielded_with_interrupts = fake::interrupts_enabled();
    machine->yield_to_bsp();
    ADD_FAILURE() << "a processor that entered the scheduler was resumed";
}
}  // namespace kernel

extern "C" {
unsigned long long read_msr(unsigned long msr) {
    return msr == MSR_APIC_BASE ? machine->current->apic_base_msr : 0;
}
void write_msr(unsigned long msr, unsigned long long value) {
    if (msr == MSR_APIC_BASE) machine->current->apic_base_msr = value;
}
void enable_interrupt_and_halt() {
    enable_interrupt();
    cpu_halt();
}
}

namespace {

class SmpStartup : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        void* page = mmap(const_cast<uint32_t*>(apic_page), 4096, PROT_NONE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
        ASSERT_EQ(page, const_cast<uint32_t*>(apic_page)) << "cannot place the register page";
        struct sigaction action {};
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
        action.sa_sigaction = on_fault;
        sigaction(SIGSEGV, &action, nullptr);
        action.sa_sigaction = on_trap;
        sigaction(SIGTRAP, &action, nullptr);
    }

    void SetUp() override {
        fake::reset_cpu();
        fake::reset_sched();
        fake::reset_cpu_tables();
        fake::reset_ports();
        map_calls.clear();
        map_result = true;
        attach_calls.clear();
        attach_gets_stuck = false;
        ap_table_loads.clear();
        ap_tables_with_interrupts = false;
        progress_calls.clear();
        low.assign(0x10000, 0);
        smp::set_low_memory_for_test(low.data());
        model = Machine{};
        machine = &model;
        add_processor(BSP_APIC);
        model.bsp = model.current = model.processors[0].get();
        model.bsp->apic_base_msr = APIC_BASE_MSR;
        model.become(*model.bsp);
        fake::attach_ports(0x42, 0x43, &pit);
        fake::attach_ports(0x61, 0x61, &pit);
        fake::set_pause_hook([] { machine->events(); });
        fake::set_halt_hook([] {
            Processor& self = *machine->current;
            if (&self == machine->bsp) return;
            self.state = ApState::Halted;
            ++self.halts;
            machine->yield_to_bsp();
        });
        char sink[lib::KERNEL_LOG_CAPACITY];
        while (lib::kernel_log_read(sink, sizeof sink, &log_cursor) != 0) {
        }
    }

    void TearDown() override {
        fake::set_pause_hook(nullptr);
        fake::set_halt_hook(nullptr);
        EXPECT_EQ(model.writes_without_id_read, 0u) << "a register write not followed by an ID read";
        smp::set_low_memory_for_test(nullptr);
        machine = nullptr;
        fake::reset_ports();
    }

    Processor& add_processor(uint32_t apic_id, int start_on = 1) {
        model.processors.push_back(std::make_unique<Processor>());
        Processor& p = *model.processors.back();
        p.apic_id = apic_id;
        p.start_on = start_on;
        return p;
    }

    static smp::CpuTopology topology(std::vector<unsigned long> ids) {
        smp::CpuTopology t;
        t.count = ids.size();
        for (size_t i = 0; i < ids.size(); ++i) t.apic_ids[i] = ids[i];
        t.local_apic_address = 0xFEE00000;
        t.madt_found = true;
        t.has_local_apic = true;
        return t;
    }

    unsigned long start(const smp::CpuTopology& t) {
        mem::Vmm vmm;
        const unsigned long result = smp::initialize(t, vmm, record_progress, &progress_calls);
        model.events();
        return result;
    }

    std::string new_log() {
        std::string text;
        char buffer[lib::KERNEL_LOG_CAPACITY];
        unsigned long n;
        while ((n = lib::kernel_log_read(buffer, sizeof buffer, &log_cursor)) != 0) text.append(buffer, n);
        return text;
    }

    std::vector<Ipi> ipis_to(uint32_t apic_id) const {
        std::vector<Ipi> out;
        for (const Ipi& ipi : model.ipis)
            if (ipi.destination == apic_id) out.push_back(ipi);
        return out;
    }

    // The 8254 counts programmed by the delays, in order, after checking
    // that each delay wrote the whole sequence around the count. Port 0x61
    // reads back the channel's output in bit 5, which the delays write back
    // with the rest; only bits 0..3 can be written.
    std::vector<uint32_t> delay_counts() {
        std::vector<uint32_t> counts;
        const auto& w = fake::port_writes();
        for (size_t i = 0; i + 5 < w.size(); ++i) {
            if (w[i].port != 0x61 || w[i + 1].port != 0x43) continue;
            EXPECT_EQ(w[i].value & 0x0F, 0x0Cu);
            EXPECT_EQ(w[i + 1].value, 0xB0u);
            EXPECT_EQ(w[i + 2].port, 0x42);
            EXPECT_EQ(w[i + 3].port, 0x42);
            EXPECT_EQ(w[i + 4].port, 0x61);
            EXPECT_EQ(w[i + 4].value & 0x0F, 0x0Du);
            EXPECT_EQ(w[i + 5].port, 0x61);
            EXPECT_EQ(w[i + 5].value & 0x0F, 0x0Eu);
            counts.push_back(w[i + 2].value | w[i + 3].value << 8);
        }
        return counts;
    }

    uint32_t reg(const Processor& p, unsigned long offset) const { return p.registers[offset / 4]; }

    Machine model;
    Pit pit;
    std::vector<unsigned char> low;
    unsigned long log_cursor = 0;
};

using Progress = std::vector<std::pair<unsigned long, unsigned long>>;

TEST_F(SmpStartup, OneProcessorReturnsOneAfterOneProgressCall) {
    for (unsigned long count : {0ul, 1ul}) {
        progress_calls.clear();
        smp::CpuTopology t = topology({BSP_APIC});
        t.count = count;
        EXPECT_EQ(start(t), 1u);
        EXPECT_EQ(progress_calls, (Progress{{1, 1}})) << "count " << count;
    }
    EXPECT_TRUE(map_calls.empty());
    EXPECT_TRUE(model.ipis.empty());
    EXPECT_EQ(smp::apic_ids[0], BSP_APIC);
    EXPECT_EQ(smp::apic_to_cpu[BSP_APIC], 0u);
    EXPECT_EQ(smp::online[0], 1u);
}

TEST_F(SmpStartup, FourProcessorsWithoutLocalApicAddressReturnOne) {
    for (unsigned long id : {0ul, 1ul, 2ul}) add_processor(id);
    smp::CpuTopology t = topology({BSP_APIC, 0, 1, 2});
    t.local_apic_address = 0;
    t.has_local_apic = false;
    EXPECT_EQ(start(t), 1u);
    EXPECT_EQ(progress_calls, (Progress{{1, 4}}));
    EXPECT_TRUE(map_calls.empty());
    EXPECT_TRUE(model.ipis.empty());
    EXPECT_EQ(smp::lapic, nullptr);
}

TEST_F(SmpStartup, NothingStartsWhenTheLocalApicCannotBeUsed) {
    struct Case {
        const char* what;
        uint32_t features;
        uint64_t msr;
        bool map;
        bool frozen_timer;
        bool maps;       // whether the register page is mapped
        bool enables;    // whether the bootstrap processor's APIC gets enabled
    } cases[] = {
        {"no APIC in CPUID", 1u << 5, APIC_BASE_MSR, true, false, false, false},
        {"no MSRs in CPUID", 1u << 9, APIC_BASE_MSR, true, false, false, false},
        {"x2APIC mode on", CPUID_APIC_AND_MSR, APIC_BASE_MSR | 0x400, true, false, false, false},
        {"base above 4 GiB", CPUID_APIC_AND_MSR, APIC_BASE_MSR | 0x100000000ull, true, false, false, false},
        {"mapping refused", CPUID_APIC_AND_MSR, APIC_BASE_MSR, false, false, true, false},
        {"timer does not count", CPUID_APIC_AND_MSR, APIC_BASE_MSR, true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        add_processor(0);
        add_processor(1);
        model.cpuid_features = c.features;
        model.become(*model.bsp);
        model.bsp->apic_base_msr = c.msr;
        map_result = c.map;
        model.timer_frozen = c.frozen_timer;
        EXPECT_EQ(start(topology({BSP_APIC, 0, 1})), 1u);
        EXPECT_EQ(progress_calls, (Progress{{1, 3}}));
        EXPECT_EQ(map_calls.size(), c.maps ? 1u : 0u);
        EXPECT_EQ(smp::lapic != nullptr, c.map && c.maps);
        EXPECT_EQ(reg(*model.bsp, SPURIOUS) == 0x1FF, c.enables);
        EXPECT_TRUE(model.ipis.empty());
        EXPECT_EQ(smp::online[1], 0u);
        EXPECT_EQ(smp::cpu_count, 1u);
    }
}

TEST_F(SmpStartup, FourProcessorsAllStartInTopologyOrder) {
    // The bootstrap processor's own id is listed second; the others get
    // indices 1, 2, 3 in the order they are listed.
    Processor& a = add_processor(0);
    Processor& b = add_processor(5);
    Processor& c = add_processor(6);
    EXPECT_EQ(start(topology({0, BSP_APIC, 5, 6})), 4u);

    EXPECT_EQ(progress_calls, (Progress{{1, 4}, {2, 4}, {3, 4}, {4, 4}}));
    EXPECT_EQ(smp::cpu_count, 4u);
    const unsigned long expected_ids[] = {BSP_APIC, 0, 5, 6};
    for (unsigned long index = 0; index < 4; ++index) {
        EXPECT_EQ(smp::apic_ids[index], expected_ids[index]);
        EXPECT_EQ(smp::apic_to_cpu[expected_ids[index]], index);
        EXPECT_EQ(smp::online[index], 1u);
    }
    EXPECT_EQ(smp::online[4], 0u);
    EXPECT_EQ(new_log(), "[SMP] CPU 1 hazir | APIC 0\n[SMP] CPU 2 hazir | APIC 5\n[SMP] CPU 3 hazir | APIC 6\n");

    // The register page: the APIC base's frame, writable and uncached.
    ASSERT_EQ(map_calls.size(), 1u);
    EXPECT_EQ(map_calls[0].virtual_address, smp::LAPIC_VIRTUAL_ADDRESS);
    EXPECT_EQ(map_calls[0].physical, 0xFEE00000u);
    EXPECT_EQ(map_calls[0].flags, 0x12);

    // INIT, de-assert, one start-up each: every processor came up at once.
    const std::vector<Ipi> sequence[] = {
        {{0, INIT_ASSERT}, {0, INIT_DEASSERT}, {0, STARTUP}},
        {{5, INIT_ASSERT}, {5, INIT_DEASSERT}, {5, STARTUP}},
        {{6, INIT_ASSERT}, {6, INIT_DEASSERT}, {6, STARTUP}},
    };
    std::vector<Ipi> all;
    for (const auto& s : sequence) all.insert(all.end(), s.begin(), s.end());
    EXPECT_EQ(model.ipis, all);

    // What each processor found and did.
    Processor* started[] = {&a, &b, &c};
    for (unsigned long index = 1; index <= 3; ++index) {
        const Processor& p = *started[index - 1];
        SCOPED_TRACE("processor " + std::to_string(index));
        EXPECT_TRUE(p.program_matches);
        EXPECT_EQ(p.mailbox[0], 0x1000u);
        EXPECT_EQ(p.mailbox[2], reinterpret_cast<uintptr_t>(&smp_ap_entry));
        EXPECT_EQ(p.mailbox[3], index);
        EXPECT_EQ(p.mailbox[1] % 16, 0u);
        EXPECT_EQ(p.mailbox[1], started[0]->mailbox[1] + (index - 1) * smp::AP_STACK_SIZE);
        EXPECT_EQ(p.apic_base_msr & 0x800, 0x800u);
        EXPECT_EQ(reg(p, LVT_LINT0), MASKED);
        EXPECT_EQ(reg(p, LVT_LINT1), MASKED);
        EXPECT_EQ(reg(p, SPURIOUS), 0x1FFu);
        EXPECT_EQ(reg(p, TASK_PRIORITY), 0u);
        // Waiting for release: halted, its timer masked, not scheduling.
        EXPECT_EQ(p.state, ApState::Halted);
        EXPECT_EQ(reg(p, LVT_TIMER), MASKED);
        EXPECT_EQ(p.interrupts, true);
    }
    EXPECT_EQ(ap_table_loads, (std::vector<unsigned long>{1, 2, 3}));
    EXPECT_FALSE(ap_tables_with_interrupts);
    ASSERT_EQ(attach_calls.size(), 3u);
    for (unsigned long i = 0; i < 3; ++i) {
        EXPECT_EQ(attach_calls[i].cpu, i + 1);
        EXPECT_EQ(attach_calls[i].stack_top, started[i]->mailbox[1]);
        EXPECT_TRUE(attach_calls[i].lock_owned);
    }
    EXPECT_FALSE(smp::kernel_owned());

    // The bootstrap processor: 8259 through LINT0, NMI on LINT1.
    const Processor& bsp = *model.bsp;
    EXPECT_EQ(reg(bsp, LVT_LINT0), 0x700u);
    EXPECT_EQ(reg(bsp, LVT_LINT1), 0x400u);
    EXPECT_EQ(reg(bsp, LVT_ERROR), MASKED);
    EXPECT_EQ(reg(bsp, LVT_TIMER), MASKED);
    EXPECT_EQ(reg(bsp, SPURIOUS), 0x1FFu);
    EXPECT_EQ(reg(bsp, TIMER_INITIAL), 0u) << "timer stopped after calibration";
}

TEST_F(SmpStartup, HighestLvtEntryDecidesWhichEntriesAreMasked) {
    const struct {
        uint32_t version;
        uint32_t performance, thermal;
    } cases[] = {{0x00030014, UNTOUCHED, UNTOUCHED}, {0x00040014, MASKED, UNTOUCHED}, {0x00050014, MASKED, MASKED}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        TearDown();
        SetUp();
        add_processor(0);
        model.version = c.version;
        EXPECT_EQ(start(topology({BSP_APIC, 0})), 2u);
        EXPECT_EQ(reg(*model.bsp, LVT_PERFORMANCE), c.performance);
        EXPECT_EQ(reg(*model.bsp, LVT_THERMAL), c.thermal);
        EXPECT_EQ(reg(*model.processors[1], LVT_PERFORMANCE), c.performance);
    }
}

TEST_F(SmpStartup, SecondStartupOnlyWhenTheFirstWasNotEnough) {
    add_processor(0, 1);
    add_processor(1, 2);
    EXPECT_EQ(start(topology({BSP_APIC, 0, 1})), 3u);
    EXPECT_EQ(ipis_to(0), (std::vector<Ipi>{{0, INIT_ASSERT}, {0, INIT_DEASSERT}, {0, STARTUP}}));
    EXPECT_EQ(ipis_to(1), (std::vector<Ipi>{{1, INIT_ASSERT}, {1, INIT_DEASSERT}, {1, STARTUP}, {1, STARTUP}}));
}

TEST_F(SmpStartup, ProcessorThatNeverComesOnlineStopsStartUp) {
    // Which listed processor fails, and what is left running.
    const struct {
        int failing;  // position among the application processors
        unsigned long result;
        Progress progress;
    } cases[] = {{0, 1, {{1, 4}}}, {1, 2, {{1, 4}, {2, 4}}}};
    const uint32_t ids[] = {7, 8, 9};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failing);
        TearDown();
        SetUp();
        for (int i = 0; i < 3; ++i) add_processor(ids[i], i == c.failing ? 0 : 1);
        EXPECT_EQ(start(topology({BSP_APIC, 7, 8, 9})), c.result);
        EXPECT_EQ(progress_calls, c.progress);
        EXPECT_EQ(smp::cpu_count, c.result);

        const uint32_t failed = ids[c.failing];
        EXPECT_EQ(ipis_to(failed), (std::vector<Ipi>{{failed, INIT_ASSERT}, {failed, INIT_DEASSERT},
                                                     {failed, STARTUP}, {failed, STARTUP},
                                                     {failed, INIT_ASSERT}}));
        for (int later = c.failing + 1; later < 3; ++later) EXPECT_TRUE(ipis_to(ids[later]).empty());
        EXPECT_EQ(smp::online[c.failing + 1], 0u);
        for (int i = 0; i < c.failing; ++i) EXPECT_EQ(smp::online[i + 1], 1u);

        std::string log = new_log();
        EXPECT_NE(log.find("[SMP] APIC " + std::to_string(failed) + " baslatilamadi; diger islemcilerle devam\n"),
                  std::string::npos)
            << log;
        // It was given 100 polls of 1 ms after the start-ups, then reset
        // and given 10 ms in reset.
        std::vector<uint32_t> counts = delay_counts();
        unsigned long polls = 0;
        for (uint32_t count : counts) polls += count == 1193;
        EXPECT_EQ(polls, 100u);
        ASSERT_FALSE(counts.empty());
        EXPECT_EQ(counts.back(), 11931u);
    }
}

TEST_F(SmpStartup, ProcessorResetWhileHoldingTheKernelLockDoesNotKeepIt) {
    Processor& stuck = add_processor(4);
    attach_gets_stuck = true;
    EXPECT_EQ(start(topology({BSP_APIC, 4})), 1u);
    EXPECT_EQ(stuck.state, ApState::WaitingForStartup) << "held in reset";
    EXPECT_EQ(ipis_to(4).back(), (Ipi{4, INIT_ASSERT}));
    model.become(stuck);
    const bool still_owned = smp::kernel_owned();
    smp::suspend_kernel();  // so that a failure here does not hang the BSP below
    model.become(*model.bsp);
    ASSERT_FALSE(still_owned);
    smp::kernel_enter();
    EXPECT_TRUE(smp::kernel_owned());
    smp::kernel_leave();
}

TEST_F(SmpStartup, IdsAbove255AreSkippedSilently) {
    add_processor(300);
    add_processor(1);
    EXPECT_EQ(start(topology({BSP_APIC, 300, 1})), 2u);
    EXPECT_EQ(progress_calls, (Progress{{1, 3}, {2, 3}}));
    EXPECT_TRUE(ipis_to(300).empty());
    EXPECT_TRUE(ipis_to(300 & 0xFF).empty());
    EXPECT_EQ(smp::apic_ids[1], 1u);
    EXPECT_EQ(new_log(), "[SMP] CPU 1 hazir | APIC 1\n");
}

TEST_F(SmpStartup, DelaysProgramChannelTwoAndLeaveTheSpeakerAsFound) {
    add_processor(0);
    EXPECT_EQ(start(topology({BSP_APIC, 0})), 2u);
    // The exact sequence of one delay (calibration, 10 ms = 11931 counts).
    const std::vector<fake::PortWrite> first(fake::port_writes().begin(), fake::port_writes().begin() + 6);
    EXPECT_EQ(first, (std::vector<fake::PortWrite>{
                         {0x61, 0x0C, 1}, {0x43, 0xB0, 1}, {0x42, 0x9B, 1}, {0x42, 0x2E, 1}, {0x61, 0x0D, 1},
                         {0x61, 0x0E, 1}}));
    // Calibration 10 ms, INIT 10 ms, 200 us after de-assert and after the
    // start-up; nothing else once the processor is online.
    EXPECT_EQ(delay_counts(), (std::vector<uint32_t>{11931, 11931, 238, 238}));
    EXPECT_EQ(fake::port_writes().size(), 4 * 6u);
}

TEST_F(SmpStartup, ReleaseStartsCalibratedTimersAndTheScheduler) {
    const struct {
        uint64_t bus_hz;
        uint32_t ticks_per_10ms;  // 11931 counts of the 8254 at bus_hz / 16
    } cases[] = {{1000000000, 624957}, {200000000, 124991}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bus_hz);
        TearDown();
        SetUp();
        model.bus_hz = c.bus_hz;
        add_processor(0);
        add_processor(1, 0);  // never starts
        add_processor(2);
        // Stops at the processor that does not start: index 1 only.
        EXPECT_EQ(start(topology({BSP_APIC, 0, 1, 2})), 2u);
        Processor& ap = *model.processors[1];
        EXPECT_EQ(ap.state, ApState::Halted);
        const int halts = ap.halts;
        EXPECT_EQ(smp::processors_released, 0u);

        // A stray interrupt before the release only wakes it to halt again.
        model.ipis.push_back({0, 0xFF});
        model.pending_events.push_back(model.ipis.size() - 1);
        model.events();
        EXPECT_EQ(ap.state, ApState::Halted);
        EXPECT_EQ(ap.halts, halts + 1);
        EXPECT_EQ(reg(ap, LVT_TIMER), MASKED);
        model.ipis.pop_back();

        const size_t before = model.ipis.size();
        smp::release_processors();
        model.events();
        EXPECT_EQ(smp::processors_released, 1u);
        EXPECT_EQ(std::vector<Ipi>(model.ipis.begin() + before, model.ipis.end()),
                  (std::vector<Ipi>{{0, smp::TLB_VECTOR}}));
        EXPECT_EQ(ap.state, ApState::Scheduling);
        EXPECT_TRUE(ap.yielded_with_interrupts);
        EXPECT_EQ(reg(ap, TIMER_DIVIDE), 3u);
        EXPECT_EQ(reg(ap, LVT_TIMER), 0x200D0u);
        EXPECT_EQ(reg(ap, TIMER_INITIAL), c.ticks_per_10ms);
        EXPECT_EQ(reg(*model.bsp, LVT_TIMER), MASKED) << "the bootstrap processor keeps the 8254";
    }
}

TEST_F(SmpStartup, StartupProgramFitsAPageAndCarriesItsOwnGdt) {
    const size_t size = smp_trampoline_end - smp_trampoline_start;
    ASSERT_GT(size, 6u + 24u);
    ASSERT_LE(size, smp::MAX_STARTUP_PROGRAM);
    // The GDT pointer ends the program: limit 23, base inside the copy at
    // 0x8000, where the three descriptors are.
    const unsigned char* pointer = smp_trampoline_end - 6;
    uint16_t limit;
    uint32_t base;
    std::memcpy(&limit, pointer, 2);
    std::memcpy(&base, pointer + 2, 4);
    EXPECT_EQ(limit, 23);
    ASSERT_GE(base, smp::BASE);
    ASSERT_LE(base - smp::BASE + 24, size);
    uint64_t gdt[3];
    std::memcpy(gdt, smp_trampoline_start + (base - smp::BASE), sizeof gdt);
    EXPECT_EQ(gdt[0], 0u);
    EXPECT_EQ(gdt[1], 0x00CF9A000000FFFFull);
    EXPECT_EQ(gdt[2], 0x00CF92000000FFFFull);
}

}  // namespace
