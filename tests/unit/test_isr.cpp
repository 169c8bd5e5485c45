// Interrupt dispatch: controller acknowledgement, the tick counter and the
// preemption test, the lock around handlers, and the routing of exceptions,
// the yield vector and the inter-processor vectors.
#include <gtest/gtest.h>

#include <string>

#include "lib/kernel_log.h"
#include "fake_cpu.h"
#include "fake_ports.h"
#include "fake_sched.h"
#include "interrupts/isr.h"
#include "interrupts/timer.h"
#include "smp/smp.h"
#include "smp/smp_state.h"

namespace smp = kernel::smp;
using kernel::Registers;

// The exception entry stubs of kernel/arch/i386/interrupt.S (linked in).
#define DIDED_STUB(n) extern "C" void isr##n();
DIDED_STUB(0) DIDED_STUB(1) DIDED_STUB(2) DIDED_STUB(3) DIDED_STUB(4) DIDED_STUB(5) DIDED_STUB(6) DIDED_STUB(7)
DIDED_STUB(8) DIDED_STUB(9) DIDED_STUB(10) DIDED_STUB(11) DIDED_STUB(12) DIDED_STUB(13) DIDED_STUB(14)
DIDED_STUB(15) DIDED_STUB(16) DIDED_STUB(17) DIDED_STUB(18) DIDED_STUB(19) DIDED_STUB(20) DIDED_STUB(21)
DIDED_STUB(22) DIDED_STUB(23) DIDED_STUB(24) DIDED_STUB(25) DIDED_STUB(26) DIDED_STUB(27) DIDED_STUB(28)
DIDED_STUB(29) DIDED_STUB(30) DIDED_STUB(31)
#undef DIDED_STUB

namespace {

constexpr unsigned long KERNEL_CS = 0x08;
// The low two bits of a selector are the privilege level: 0x1B has 3, 0x08 has 0. The dispatcher
// tells ring 3 from kernel code by this field of the frame.
constexpr unsigned long USER_CS = 0x1B;
// Register offset in bytes turned into an array index: 0xB0 / 4 = 44.
constexpr unsigned long EOI = 0xB0 / 4;

// Plays the local APIC's register page. A test that needs it points smp::lapic here, then reads
// back what the dispatcher stored.
unsigned long apic_registers[1024];

// What a handler saw when it ran.
struct HandlerCall {
    Registers* frame;
    // Compared with the full count of expected writes, this shows whether the acknowledgement was
    // already complete when the handler started.
    size_t port_writes_before;
    bool lock_owned;
};
std::vector<HandlerCall> handler_calls;
void recording_handler(Registers* frame) {
    handler_calls.push_back({frame, fake::port_writes().size(), smp::kernel_owned()});
}

// Fields not set here are zero. The eip and esp values are the ones the panic test looks for in
// the logged register line.
Registers make_frame(unsigned long vector, unsigned long cs) {
    Registers frame{};
    frame.int_no = vector;
    frame.cs = cs;
    frame.eip = 0x00C0FFEE;
    frame.esp = 0x00123450;
    return frame;
}

std::string kernel_log() {
    // One byte more than the log can hold, for the terminating NUL. The buffer is reused by each
    // call, but the caller gets its own std::string copy.
    static char text[lib::KERNEL_LOG_CAPACITY + 1];
    lib::kernel_log_snapshot(text, sizeof text);
    return text;
}

bool log_ends_with(const std::string& tail) {
    const std::string text = kernel_log();
    // The length test must come first: with a log shorter than the tail, the unsigned subtraction
    // would wrap and compare would throw. Only the end is compared, so text logged earlier does
    // not matter.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The two 8259 command ports: OCW3 0x0B selects the in-service register for
// the next read; any other write (an end-of-interrupt) is only recorded by
// the port log. Reads give the in-service byte of that controller.
class FakePics : public fake::PortDevice {
public:
    uint8_t in_service[2] = {0, 0};  // primary, secondary
    int isr_reads[2] = {0, 0};
    void attach() {
        fake::attach_ports(0x20, 0x20, this);
        fake::attach_ports(0xA0, 0xA0, this);
    }
    uint32_t read(uint16_t port, int) override {
        const int which = port == 0xA0 ? 1 : 0;
        if (!isr_selected[which]) return 0;  // the interrupt request register, unused here
        ++isr_reads[which];
        return in_service[which];
    }
    void write(uint16_t port, uint32_t value, int) override {
        if (value == 0x0B) isr_selected[port == 0xA0 ? 1 : 0] = true;
    }

private:
    bool isr_selected[2] = {false, false};
};

class Dispatch : public ::testing::Test {
protected:
    void SetUp() override {
        fake::reset_cpu();
        fake::reset_ports();
        fake::reset_sched();
        fake::reset_cpu_tables();
        kernel::interrupt_clear_handlers();
        handler_calls.clear();
        for (unsigned long& reg : apic_registers) reg = 0;
    }
    void TearDown() override {
        // The hook goes first because it may hold references to locals of the finished test, and
        // the calls below must not run it.
        fake::set_pause_hook(nullptr);
        fake::become_cpu(1, 5);
        // Some tests end without a matching leave, so both CPUs the tests act as are cleaned up.
        // CPU 0 comes last and stays current.
        smp::suspend_kernel();
        fake::become_cpu(0, 0);
        smp::suspend_kernel();
    }
};

TEST_F(Dispatch, NullFrameIsReturnedUnchanged) {
    EXPECT_EQ(handle_isr(nullptr), nullptr);
    EXPECT_EQ(handle_irq(nullptr), nullptr);
}

// Lines 8..15 acknowledge the secondary controller first; every line the
// primary; all before the handler runs, which holds the lock.
TEST_F(Dispatch, LegacyLinesAreAcknowledgedBeforeTheirHandlerRuns) {
    for (unsigned long line = 1; line < 16; ++line) {
        kernel::interrupt_register(static_cast<unsigned char>(0x20 + line), recording_handler);
        fake::clear_port_writes();
        handler_calls.clear();
        Registers frame = make_frame(0x20 + line, KERNEL_CS);
        EXPECT_EQ(handle_irq(&frame), &frame);

        std::vector<fake::PortWrite> expected;
        // Lines 7 and 15 first ask their controller whether the line is in service
        // (unowned ports read all ones: it is).
        if (line == 7) expected.push_back({0x20, 0x0B, 1});
        if (line == 15) expected.push_back({0xA0, 0x0B, 1});
        if (line >= 8) expected.push_back({0xA0, 0x20, 1});
        expected.push_back({0x20, 0x20, 1});
        EXPECT_EQ(fake::port_writes(), expected) << "line " << line;
        ASSERT_EQ(handler_calls.size(), 1u);
        EXPECT_EQ(handler_calls[0].frame, &frame);
        EXPECT_EQ(handler_calls[0].port_writes_before, expected.size());
        EXPECT_TRUE(handler_calls[0].lock_owned);
        smp_kernel_leave();
        EXPECT_FALSE(smp::kernel_owned());
    }
}

TEST_F(Dispatch, LegacyLineAlsoSignalsTheLocalApicOnceMapped) {
    smp::lapic = apic_registers;
    // A non-zero filler, since SetUp cleared the register: the 0 expected below can then only come
    // from a write by the dispatcher.
    apic_registers[EOI] = 0xDEAD;
    Registers frame = make_frame(0x21, KERNEL_CS);
    handle_irq(&frame);
    EXPECT_EQ(apic_registers[EOI], 0u);
}

TEST_F(Dispatch, UnhandledLineIsLoggedAndStillAcknowledged) {
    Registers frame = make_frame(0x27, KERNEL_CS);
    EXPECT_EQ(handle_irq(&frame), &frame);
    EXPECT_TRUE(log_ends_with("unhandled IRQ: 39\n")) << kernel_log();
    EXPECT_EQ(fake::port_writes(), (std::vector<fake::PortWrite>{{0x20, 0x0B, 1}, {0x20, 0x20, 1}}));
}

// Lines 7 and 15 with and without their in-service bit: a real request is
// acknowledged and handled as any line; a spurious one is counted, gets no
// end-of-interrupt from the controller that raised it (line 15: the primary
// alone, for its cascade line), runs no handler and is logged only once.
TEST_F(Dispatch, SpuriousLinesSevenAndFifteenAreCountedNotAcknowledged) {
    struct Case {
        const char* name;
        unsigned long vector;
        uint8_t primary_isr, secondary_isr;
        bool spurious;
        std::vector<fake::PortWrite> writes;
    } cases[] = {
        {"line 7 in service", 0x27, 0x80, 0x00, false, {{0x20, 0x0B, 1}, {0x20, 0x20, 1}}},
        {"line 7 spurious", 0x27, 0x00, 0x80, true, {{0x20, 0x0B, 1}}},
        {"line 7 spurious, others in service", 0x27, 0x7F, 0xFF, true, {{0x20, 0x0B, 1}}},
        {"line 15 in service", 0x2F, 0x04, 0x80, false, {{0xA0, 0x0B, 1}, {0xA0, 0x20, 1}, {0x20, 0x20, 1}}},
        {"line 15 spurious", 0x2F, 0x04, 0x00, true, {{0xA0, 0x0B, 1}, {0x20, 0x20, 1}}},
        {"line 15 spurious, others in service", 0x2F, 0x84, 0x7F, true, {{0xA0, 0x0B, 1}, {0x20, 0x20, 1}}},
    };
    kernel::interrupt_register(0x27, recording_handler);
    kernel::interrupt_register(0x2F, recording_handler);
    smp::lapic = apic_registers;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake::reset_ports();
        FakePics pics;
        pics.attach();
        pics.in_service[0] = c.primary_isr;
        pics.in_service[1] = c.secondary_isr;
        handler_calls.clear();
        apic_registers[EOI] = 0xDEAD;
        const unsigned char line = c.vector == 0x27 ? 7 : 15;
        const unsigned long count = kernel::interrupt_spurious_count(line);

        Registers frame = make_frame(c.vector, KERNEL_CS);
        EXPECT_EQ(handle_irq(&frame), &frame);
        smp_kernel_leave();
        EXPECT_FALSE(smp::kernel_owned());

        EXPECT_EQ(fake::port_writes(), c.writes);
        EXPECT_EQ(pics.isr_reads[c.vector == 0x27 ? 0 : 1], 1);
        EXPECT_EQ(pics.isr_reads[c.vector == 0x27 ? 1 : 0], 0);
        EXPECT_EQ(kernel::interrupt_spurious_count(line), count + (c.spurious ? 1 : 0));
        EXPECT_EQ(handler_calls.size(), c.spurious ? 0u : 1u);
        // The local APIC is signalled only for a real request.
        EXPECT_EQ(apic_registers[EOI], c.spurious ? 0xDEADu : 0u);
    }
    EXPECT_EQ(kernel::interrupt_spurious_count(3), 0u);
}

// A storm of spurious line-7 requests leaves one log line, and the count.
TEST_F(Dispatch, SpuriousRequestsAreLoggedOnce) {
    FakePics pics;
    pics.attach();
    const unsigned long before = kernel::interrupt_spurious_count(7);
    const std::string log_before = kernel_log();
    for (int i = 0; i < 50; ++i) {
        Registers frame = make_frame(0x27, KERNEL_CS);
        handle_irq(&frame);
        smp_kernel_leave();
    }
    EXPECT_EQ(kernel::interrupt_spurious_count(7), before + 50);
    const std::string log = kernel_log();
    size_t lines = 0;
    for (size_t at = log.find("spurious IRQ: 7"); at != std::string::npos; at = log.find("spurious IRQ: 7", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << log;
    EXPECT_EQ(log.find("unhandled IRQ: 39", log_before.size()), std::string::npos);
}

// Whether a tick schedules, for both timer paths: legacy line 0 and the
// local APIC timer vector.
TEST_F(Dispatch, TimerTickSchedulesUnlessItInterruptedALocklessKernelThread) {
    struct Case {
        unsigned long cs;
        bool owned, idle;
        bool schedules;
    } cases[] = {
        {KERNEL_CS, false, false, false},  // kernel thread outside the lock: passed over
        {KERNEL_CS, false, true, true},    // idle thread
        {KERNEL_CS, true, false, true},    // code holding the lock
        {USER_CS, false, false, true},     // ring 3
        {USER_CS, false, true, true},
    };
    for (unsigned long vector : {0x20ul, static_cast<unsigned long>(smp::TIMER_VECTOR)}) {
        for (const Case& c : cases) {
            fake::reset_sched();
            fake::set_current_idle(c.idle);
            Registers other = make_frame(0, USER_CS);
            fake::set_schedule_result(&other);
            if (c.owned) smp::kernel_enter();
            const unsigned long ticks = kernel::timer_get_ticks();

            Registers frame = make_frame(vector, c.cs);
            Registers* resumed = vector == 0x20 ? handle_irq(&frame) : handle_isr(&frame);

            SCOPED_TRACE(testing::Message() << "vector " << vector << " cs " << c.cs << " owned "
                                            << c.owned << " idle " << c.idle);
            EXPECT_EQ(kernel::timer_get_ticks(), ticks + (vector == 0x20 ? 1 : 0));
            if (c.schedules) {
                EXPECT_EQ(resumed, &other);
                ASSERT_EQ(fake::schedule_calls().size(), 1u);
                EXPECT_EQ(fake::schedule_calls()[0].frame, &frame);
                EXPECT_TRUE(fake::schedule_calls()[0].from_timer);
                EXPECT_TRUE(fake::schedule_calls()[0].lock_owned);
                // The frame-bound check sees every scheduled tick first, under the lock.
                ASSERT_EQ(fake::frame_watch_calls().size(), 1u);
                EXPECT_EQ(fake::frame_watch_calls()[0].frame, &frame);
                EXPECT_TRUE(fake::frame_watch_calls()[0].lock_owned);
            } else {
                EXPECT_EQ(resumed, &frame);
                EXPECT_TRUE(fake::schedule_calls().empty());
                EXPECT_TRUE(fake::frame_watch_calls().empty());
                EXPECT_FALSE(smp::kernel_owned());
            }
            smp_kernel_leave();
            if (c.owned) smp::kernel_leave();
            EXPECT_FALSE(smp::kernel_owned());
        }
    }
}

TEST_F(Dispatch, TickCounterWraps) {
    // The counter is 32 bits wide, so one more tick takes it from 0xFFFFFFFF to 0.
    kernel::g_timer_ticks = 0xFFFFFFFF;
    Registers frame = make_frame(0x20, KERNEL_CS);
    handle_irq(&frame);  // passed over, still counted
    EXPECT_EQ(kernel::timer_get_ticks(), 0u);
}

TEST_F(Dispatch, ApicTimerVectorSignalsEndOfInterruptEvenWhenPassedOver) {
    smp::lapic = apic_registers;
    apic_registers[EOI] = 0xDEAD;
    Registers frame = make_frame(smp::TIMER_VECTOR, KERNEL_CS);
    EXPECT_EQ(handle_isr(&frame), &frame);
    // Without this signal the local APIC would hold back later interrupts of the same or lower
    // priority, including the next tick.
    EXPECT_EQ(apic_registers[EOI], 0u);
    EXPECT_TRUE(fake::schedule_calls().empty());
}

// A tick that lands while the idle thread spins for the lock (interrupts
// briefly on inside kernel_enter) must not enter the scheduler.
TEST_F(Dispatch, TickInsideTheLockWaitWindowIsPassedOver) {
    // An idle thread's tick normally schedules, so if this one is passed over, the lock wait must
    // be the reason.
    fake::set_current_idle(true);
    fake::become_cpu(1, 5);
    smp::kernel_enter();
    fake::become_cpu(0, 0);
    bool ticked = false;
    // Runs from inside CPU 0's spin loop. It delivers one tick, then releases the lock as CPU 1;
    // without that release the kernel_enter below would spin forever.
    fake::set_pause_hook([&] {
        if (!ticked) {
            ticked = true;
            Registers frame = make_frame(0x20, KERNEL_CS);
            EXPECT_EQ(handle_irq(&frame), &frame);
            smp_kernel_leave();
            EXPECT_TRUE(fake::schedule_calls().empty());
        }
        fake::become_cpu(1, 5);
        smp::kernel_leave();
        fake::become_cpu(0, 0);
    });
    smp::kernel_enter();
    EXPECT_TRUE(ticked);
    EXPECT_TRUE(smp::kernel_owned());
}

TEST_F(Dispatch, RingThreeExceptionsGoToUserModeNotToTheirHandlers) {
    // Both handlers are registered on purpose: the first would panic and the second would record a
    // call, so a wrongly routed ring 3 exception shows up.
    kernel::interrupt_register(0, kernel::cpu_zero_div_error);
    kernel::interrupt_register(14, recording_handler);
    for (unsigned long vector : {0ul, 6ul, 13ul, 14ul, 31ul}) {
        // Also clears the recorded user exceptions, so the count of 1 below holds for each vector
        // separately.
        fake::reset_sched();
        Registers frame = make_frame(vector, USER_CS);
        EXPECT_EQ(handle_isr(&frame), &frame);
        ASSERT_EQ(fake::user_exception_calls().size(), 1u) << vector;
        EXPECT_EQ(fake::user_exception_calls()[0], &frame);
        EXPECT_TRUE(smp::kernel_owned());
        smp_kernel_leave();
    }
    EXPECT_TRUE(handler_calls.empty());
}

TEST_F(Dispatch, KernelExceptionWithAHandlerCallsIt) {
    kernel::interrupt_register(14, recording_handler);
    Registers frame = make_frame(14, KERNEL_CS);
    EXPECT_EQ(handle_isr(&frame), &frame);
    ASSERT_EQ(handler_calls.size(), 1u);
    EXPECT_TRUE(handler_calls[0].lock_owned);
    EXPECT_TRUE(fake::user_exception_calls().empty());
}

TEST_F(Dispatch, KernelDivideErrorPanics) {
    kernel::interrupt_register(0, kernel::cpu_zero_div_error);
    Registers frame = make_frame(0, KERNEL_CS);
    // The statement runs in a child process, so the panic ends only the child. The pattern is a
    // regular expression, hence the escaped brackets.
    EXPECT_DEATH(handle_isr(&frame), "\\[kernel::panic\\]=Divide by zero");
}

TEST_F(Dispatch, UnhandledKernelExceptionIsLoggedAndPanics) {
    Registers frame = make_frame(13, KERNEL_CS);
    frame.err_code = 0x1A;
    EXPECT_DEATH(handle_isr(&frame),
                 "\\[ISR\\] vector=13 error=0x1A eip=0xC0FFEE cs=0x8 esp=0x123450\n"
                 ".*\\[kernel::panic\\]=Unhandled kernel exception");
}

TEST_F(Dispatch, YieldVectorReschedulesWithoutTheTickFlag) {
    Registers other = make_frame(0, KERNEL_CS);
    fake::set_schedule_result(&other);
    // The same frame on a timer vector would be passed over, being a kernel thread without the
    // lock. A yield is a request to switch and schedules regardless.
    Registers frame = make_frame(0x81, KERNEL_CS);
    EXPECT_EQ(handle_isr(&frame), &other);
    ASSERT_EQ(fake::schedule_calls().size(), 1u);
    EXPECT_FALSE(fake::schedule_calls()[0].from_timer);
    EXPECT_TRUE(fake::schedule_calls()[0].lock_owned);
}

TEST_F(Dispatch, RegisteredSoftwareVectorRunsItsHandlerUnderTheLock) {
    kernel::interrupt_register(0x80, recording_handler);
    // Comes from ring 3 like the exceptions above, yet vector 0x80 still reaches its registered
    // handler: the user-mode diversion is for exceptions.
    Registers frame = make_frame(0x80, USER_CS);
    EXPECT_EQ(handle_isr(&frame), &frame);
    ASSERT_EQ(handler_calls.size(), 1u);
    EXPECT_TRUE(handler_calls[0].lock_owned);
    smp_kernel_leave();
    EXPECT_FALSE(smp::kernel_owned());
}

// The system call's own dispatcher ends as handle_isr does for vector 0x80,
// with and without a handler, from ring 3 and ring 0.
TEST_F(Dispatch, SyscallPathMatchesTheGenericDispatcherForVector128) {
    for (bool registered : {true, false}) {
        for (unsigned long cs : {USER_CS, KERNEL_CS}) {
            SCOPED_TRACE(testing::Message() << "handler " << registered << " cs " << cs);
            struct Outcome {
                Registers* resumed;
                size_t handler_calls;
                bool lock_owned;
                std::string log_tail;
                size_t schedules;
            } outcomes[2];
            for (int path = 0; path < 2; ++path) {
                kernel::interrupt_clear_handlers();
                if (registered) kernel::interrupt_register(0x80, recording_handler);
                handler_calls.clear();
                fake::reset_sched();
                const size_t log_before = kernel_log().size();
                Registers frame = make_frame(0x80, cs);
                Registers* resumed = path == 0 ? handle_isr(&frame) : handle_syscall(&frame);
                outcomes[path] = {resumed == &frame ? nullptr : resumed, handler_calls.size(),
                                  smp::kernel_owned(), kernel_log().substr(log_before), fake::schedule_calls().size()};
                if (registered) {
                    ASSERT_EQ(handler_calls.size(), 1u);
                    EXPECT_EQ(handler_calls[0].frame, &frame);
                    EXPECT_TRUE(handler_calls[0].lock_owned);
                }
                smp_kernel_leave();
                EXPECT_FALSE(smp::kernel_owned());
            }
            EXPECT_EQ(outcomes[1].resumed, outcomes[0].resumed);
            EXPECT_EQ(outcomes[1].handler_calls, outcomes[0].handler_calls);
            EXPECT_EQ(outcomes[1].lock_owned, outcomes[0].lock_owned);
            EXPECT_EQ(outcomes[1].log_tail, outcomes[0].log_tail);
            EXPECT_EQ(outcomes[1].schedules, 0u);
            EXPECT_EQ(outcomes[1].log_tail.empty(), registered);
        }
    }
    EXPECT_EQ(handle_syscall(nullptr), nullptr);
}

TEST_F(Dispatch, UnhandledOtherVectorIsLogged) {
    Registers frame = make_frame(0x80, USER_CS);
    EXPECT_EQ(handle_isr(&frame), &frame);
    EXPECT_TRUE(log_ends_with("isr_unhandled interrupt: 128\n")) << kernel_log();
}

// TLB and spurious vectors never take the lock; an owner's depth survives
// the stub's leave.
TEST_F(Dispatch, TlbAndSpuriousVectorsKeepTheInterruptedDepth) {
    smp::lapic = apic_registers;
    for (unsigned long vector : {static_cast<unsigned long>(smp::TLB_VECTOR),
                                 static_cast<unsigned long>(smp::SPURIOUS_VECTOR)}) {
        apic_registers[EOI] = 0xDEAD;
        Registers frame = make_frame(vector, KERNEL_CS);
        EXPECT_EQ(handle_isr(&frame), &frame);
        // Nothing was taken, so this leave must not release or underflow anything.
        smp_kernel_leave();
        EXPECT_FALSE(smp::kernel_owned()) << vector;

        // Now the interrupted code holds the lock at depth 1. The stub's leave must not use up
        // that hold; only the explicit kernel_leave further down may free it.
        smp::kernel_enter();
        EXPECT_EQ(handle_isr(&frame), &frame);
        smp_kernel_leave();
        EXPECT_TRUE(smp::kernel_owned()) << vector;
        smp::kernel_leave();
        EXPECT_FALSE(smp::kernel_owned());
        // Only the TLB vector signals end of interrupt.
        EXPECT_EQ(apic_registers[EOI], vector == smp::TLB_VECTOR ? 0u : 0xDEADu) << vector;
    }
    EXPECT_TRUE(fake::schedule_calls().empty());
}

TEST_F(Dispatch, ParkVectorGoesToTheParkHandler) {
    // A recognisable page-table base, checked at the end: it must still be in force after the park
    // handler has run.
    fake::set_cr3(0x5000);
    Registers frame = make_frame(smp::PARK_VECTOR, USER_CS);
    EXPECT_EQ(handle_isr(&frame), &frame);
    // Interrupted ring 3: rescheduled after the (empty) rendezvous.
    ASSERT_EQ(fake::schedule_calls().size(), 1u);
    EXPECT_FALSE(fake::schedule_calls()[0].from_timer);
    EXPECT_EQ(fake::cr3(), 0x5000u);
}

// The processor pushes an error code for vectors 8, 10 to 14 and 17 (the
// alignment check); every other exception stub pushes a 0 in its place
// (push imm8 0: 6A 00) before its vector number (push imm8 n: 6A n).
TEST(ExceptionStubs, PushAZeroErrorCodeExactlyWhereTheProcessorPushesNone) {
    void (*const stubs[32])() = {isr0,  isr1,  isr2,  isr3,  isr4,  isr5,  isr6,  isr7,  isr8,  isr9,  isr10,
                                 isr11, isr12, isr13, isr14, isr15, isr16, isr17, isr18, isr19, isr20, isr21,
                                 isr22, isr23, isr24, isr25, isr26, isr27, isr28, isr29, isr30, isr31};
    for (unsigned vector = 0; vector < 32; ++vector) {
        SCOPED_TRACE("vector " + std::to_string(vector));
        const auto* code = reinterpret_cast<const unsigned char*>(stubs[vector]);
        const bool pushed_by_processor = vector == 8 || (vector >= 10 && vector <= 14) || vector == 17;
        if (pushed_by_processor) {
            EXPECT_EQ(code[0], 0x6A);
            EXPECT_EQ(code[1], vector);
        } else {
            EXPECT_EQ(code[0], 0x6A);
            EXPECT_EQ(code[1], 0u);
            EXPECT_EQ(code[2], 0x6A);
            EXPECT_EQ(code[3], vector);
        }
    }
}

// Once a panicking processor has asked for a stop, the non-maskable
// interrupt halts the processor it reaches, with interrupts off, whatever
// it was running (ring 3 here, which would otherwise be a program's fault).
void take_stop_interrupt(unsigned long cs) {
    smp::stop_requested_flag = 1;
    fake::set_interrupts_enabled(false);
    Registers frame = make_frame(2, cs);
    handle_isr(&frame);
}

TEST(StopInterruptDeathTest, HaltsTheProcessorInRing3AndInTheKernel) {
    EXPECT_EXIT(take_stop_interrupt(USER_CS), testing::ExitedWithCode(86), "\\[fake cpu\\] halted");
    EXPECT_EXIT(take_stop_interrupt(KERNEL_CS), testing::ExitedWithCode(86), "\\[fake cpu\\] halted");
}

TEST_F(Dispatch, WithoutAStopRequestTheNonMaskableInterruptTakesTheExceptionPath) {
    smp::stop_requested_flag = 0;
    Registers frame = make_frame(2, USER_CS);
    handle_isr(&frame);
    EXPECT_EQ(fake::user_exception_calls().size(), 1u);
    smp_kernel_leave();
}

}  // namespace
