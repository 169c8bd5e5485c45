// The PS/2 mouse: the controller handshakes of the set-up and its refusal
// paths, packet alignment and decoding with the overflow bits, the 15-event
// queue, its wake-ups and the merging of movements. The driver talks to the
// 8042 model; packets reach it through the interrupt dispatcher on the
// vector it registered, once the lines it unmasked let them through.
//
// The driver's source is compiled into this program so that each test can
// start from a driver that was never set up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/kernel_log.h"
#include "devices/ps2_mouse.cpp"
#include "fake_8042.h"
#include "fake_cpu.h"
#include "fake_ports.h"
#include "fake_sched.h"
#include "interrupts/isr.h"
#include "smp/smp.h"

namespace {

using Bytes = std::vector<uint8_t>;
using fake::PortWrite;

// Queue length seen by each wake-up of the input waiters.
std::vector<int> wakes;
int queued_now() { return (device::queue_write - device::queue_read + 16) % 16; }

}  // namespace

namespace kernel {
void thread_wake_input_waiters() { wakes.push_back(queued_now()); }
}  // namespace kernel

namespace {


struct Event {
    int32_t dx, dy;
    uint8_t buttons;
    bool operator==(const Event&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Event& e) {
    return out << "{" << e.dx << ", " << e.dy << ", " << int(e.buttons) << "}";
}

std::string kernel_log() {
    static char text[lib::KERNEL_LOG_CAPACITY + 1];
    lib::kernel_log_snapshot(text, sizeof text);
    return text;
}

class MouseBase : public ::testing::Test {
protected:
    void SetUp() override {
        fake::reset_cpu();
        fake::reset_ports();
        fake::reset_sched();
        fake::reset_cpu_tables();
        kernel::interrupt_clear_handlers();
        device::queue_read = device::queue_write = 0;
        device::packet_index = 0;
        device::mouse_ready = false;
        device::delivered_buttons = 0;
        wakes.clear();
        controller = fake::Fake8042{};
        masks = fake::Fake8259Masks{};
        controller.attach();
        masks.attach();
    }

    void deliver() { fake::deliver_interrupts(controller, masks); }
    static void interrupt(int line) { fake::raise_irq(line); }
    // The mouse sends `bytes`, each raising line 12.
    void send(const Bytes& bytes) {
        ASSERT_TRUE(controller.feed_mouse(bytes));
        deliver();
    }
    void move(int dx, int dy, uint8_t buttons) { send(fake::Fake8042::mouse_packet(dx, dy, buttons)); }
    static std::vector<Event> read_all() {
        std::vector<Event> events;
        device::MouseEvent event;
        while (device::mouse_read_event(&event)) events.push_back({event.dx, event.dy, event.buttons});
        return events;
    }

    fake::Fake8042 controller;
    fake::Fake8259Masks masks;
};

class Mouse : public MouseBase {
protected:
    void SetUp() override {
        MouseBase::SetUp();
        ASSERT_TRUE(device::mouse_initialize());
    }
};

// The exact port traffic of a successful set-up, however slowly the
// controller and the mouse answer: the writes never overrun the input
// buffer and every read finds a byte.
TEST_F(MouseBase, InitializeHandshakes) {
    const struct Case {
        uint32_t input_delay, output_delay;
        uint8_t config_before, config_written;
        size_t stale;
    } cases[] = {
        {0, 0, 0x65, 0x47, 0},     {2, 2, 0x65, 0x47, 5},       {7, 300, 0x00, 0x02, 0},
        {300, 7, 0xFF, 0xDF, 32},  {99999, 0, 0x65, 0x47, 0},  {0, 99999, 0x65, 0x47, 0},
    };
    for (const Case& c : cases) {
        SetUp();
        controller.set_input_delay(c.input_delay);
        controller.set_output_delay(c.output_delay);
        ASSERT_TRUE(controller.feed_keyboard(Bytes(c.stale, 0x1E)));
        controller.set_config(c.config_before);
        masks.primary = 0xFC;
        masks.secondary = 0xFF;

        EXPECT_TRUE(device::mouse_initialize());
        EXPECT_TRUE(device::mouse_is_ready());
        const std::vector<PortWrite> expected = {
            {0x64, 0xA8, 1}, {0x64, 0x20, 1}, {0x64, 0x60, 1}, {0x60, c.config_written, 1},
            {0x64, 0xD4, 1}, {0x60, 0xF6, 1}, {0x64, 0xD4, 1}, {0x60, 0xF4, 1},
            {0xA1, 0xEF, 1}, {0x21, 0xF8, 1},
        };
        EXPECT_EQ(fake::port_writes(), expected) << c.input_delay << "/" << c.output_delay;
        EXPECT_EQ(controller.commands(), (Bytes{0xA8, 0x20, 0x60, 0xD4, 0xD4}));
        EXPECT_EQ(controller.mouse_received(), (Bytes{0xF6, 0xF4}));
        EXPECT_TRUE(controller.keyboard_received().empty());
        EXPECT_EQ(controller.config(), c.config_written);
        EXPECT_TRUE(controller.mouse_reporting());
        EXPECT_EQ(controller.overruns(), 0u);
        EXPECT_EQ(controller.empty_reads(), 0u);
        EXPECT_EQ(controller.data_reads(), c.stale + 3);  // config byte, two acknowledgements
        EXPECT_EQ(controller.output_pending(), 0u);
        EXPECT_TRUE(masks.line_enabled(12));
    }
}

// Only the line-12 and cascade bits of the masks change.
TEST_F(MouseBase, InitializeUnmasksOnlyLinesTwelveAndTwo) {
    for (uint8_t before : {0x00, 0x5A, 0xFF}) {
        SetUp();
        masks.primary = masks.secondary = before;
        ASSERT_TRUE(device::mouse_initialize());
        EXPECT_EQ(masks.primary, before & 0xFB);
        EXPECT_EQ(masks.secondary, before & 0xEF);
    }
}

// Every way the set-up can fail stops at that step: nothing more is
// written, the mouse is not ready and vector 44 has no handler.
TEST_F(MouseBase, InitializeRefusals) {
    const std::vector<PortWrite> upto_config_read = {{0x64, 0xA8, 1}, {0x64, 0x20, 1}};
    const std::vector<PortWrite> upto_defaults = {{0x64, 0xA8, 1}, {0x64, 0x20, 1}, {0x64, 0x60, 1},
                                                  {0x60, 0x47, 1}, {0x64, 0xD4, 1}, {0x60, 0xF6, 1}};
    std::vector<PortWrite> upto_enable = upto_defaults;
    upto_enable.insert(upto_enable.end(), {{0x64, 0xD4, 1}, {0x60, 0xF4, 1}});

    const struct Case {
        const char* what;
        void (*arrange)(fake::Fake8042&);
        std::vector<PortWrite> writes;
    } cases[] = {
        {"controller never takes a byte", [](fake::Fake8042& c) { c.set_input_stuck(true); },
         {{0x64, 0xA8, 1}}},
        {"input buffer past the poll limit", [](fake::Fake8042& c) { c.set_input_delay(100000); },
         {{0x64, 0xA8, 1}}},
        {"configuration never answered", [](fake::Fake8042& c) { c.set_controller_mute(true); },
         upto_config_read},
        {"answer past the poll limit", [](fake::Fake8042& c) { c.set_output_delay(100000); },
         upto_config_read},
        {"no mouse", [](fake::Fake8042& c) { c.set_mouse_present(false); }, upto_defaults},
        {"defaults resent", [](fake::Fake8042& c) { c.set_mouse_answer(0xF6, 0xFE); }, upto_defaults},
        {"defaults failed", [](fake::Fake8042& c) { c.set_mouse_answer(0xF6, 0xFC); }, upto_defaults},
        {"reporting resent", [](fake::Fake8042& c) { c.set_mouse_answer(0xF4, 0xFE); }, upto_enable},
        {"reporting failed", [](fake::Fake8042& c) { c.set_mouse_answer(0xF4, 0xFC); }, upto_enable},
    };
    for (const Case& c : cases) {
        SetUp();
        c.arrange(controller);
        EXPECT_FALSE(device::mouse_initialize()) << c.what;
        EXPECT_FALSE(device::mouse_is_ready()) << c.what;
        EXPECT_EQ(fake::port_writes(), c.writes) << c.what;
        EXPECT_EQ(controller.overruns(), 0u) << c.what;
        EXPECT_EQ(masks.primary, 0xFC) << c.what;
        EXPECT_EQ(masks.secondary, 0xFF) << c.what;
        interrupt(12);
        const std::string log = kernel_log(), line = "unhandled IRQ: 44\n";
        EXPECT_TRUE(log.size() >= line.size() && log.compare(log.size() - line.size(), line.size(), line) == 0)
            << c.what;
    }
}

// A wait gives up after exactly 100,000 polls of the status port.
TEST_F(MouseBase, WaitsPollAtMostOneHundredThousandTimes) {
    controller.set_input_stuck(true);
    EXPECT_FALSE(device::mouse_initialize());
    // One poll for the stale bytes, one before 0xA8, then the limit.
    EXPECT_EQ(controller.status_reads(), 1u + 1u + 100000u);

    SetUp();
    controller.set_controller_mute(true);
    controller.set_input_delay(0);
    EXPECT_FALSE(device::mouse_initialize());
    // Stale bytes, before 0xA8, before 0x20, then the limit.
    EXPECT_EQ(controller.status_reads(), 3u + 100000u);
}

TEST_F(Mouse, PacketDecodingAndAlignment) {
    const struct Case {
        const char* what;
        Bytes bytes;
        std::vector<Event> events;
    } cases[] = {
        {"left one, up one", {0x18, 0xFF, 0x01}, {{-1, 1, 0}}},
        {"positive", {0x08, 0x05, 0xFB}, {{5, 251, 0}}},
        {"down five", {0x28, 0x05, 0xFB}, {{5, -5, 0}}},
        {"most negative", {0x38, 0x00, 0x00}, {{-256, -256, 0}}},
        {"left button", {0x09, 0x00, 0x00}, {{0, 0, 1}}},
        {"all buttons", {0x0F, 0x02, 0x03}, {{2, 3, 7}}},
        {"x overflow", {0x4A, 0x55, 0x07}, {{0, 7, 2}}},
        {"x overflow negative", {0x5C, 0xF0, 0x07}, {{0, 7, 4}}},
        {"y overflow", {0x88, 0x55, 0x07}, {{0x55, 0, 0}}},
        {"both overflow", {0xF9, 0x12, 0x34}, {{0, 0, 1}}},
        {"first byte without bit 3 dropped", {0x07, 0x18, 0xFF, 0x01}, {{-1, 1, 0}}},
        {"several dropped", {0x00, 0x37, 0xF7, 0x08, 0x03, 0x04}, {{3, 4, 0}}},
        {"later bytes need no bit 3", {0x08, 0x00, 0x00}, {{0, 0, 0}}},
        {"half a packet", {0x08, 0x01}, {}},
    };
    for (const Case& c : cases) {
        SetUp();
        send(c.bytes);
        EXPECT_EQ(wakes.size(), c.events.size()) << c.what;
        EXPECT_EQ(read_all(), c.events) << c.what;
    }
}

// A request of line 12 raised by the set-up's acknowledgements while the
// line was masked arrives once interrupts are on, with the buffer empty: it
// reads nothing, and the next packet is still decoded from its first byte.
TEST_F(Mouse, InterruptWithoutDataReadsNothing) {
    const uint32_t reads = controller.data_reads();
    interrupt(12);
    EXPECT_EQ(controller.data_reads(), reads);
    EXPECT_EQ(controller.empty_reads(), 0u);
    move(5, 0, 0);
    EXPECT_EQ(read_all(), (std::vector<Event>{{5, 0, 0}}));
    EXPECT_EQ(wakes.size(), 1u);
}

// What a mouse sends for a movement decodes back to it; an axis beyond
// -256..255 reads 0.
TEST_F(Mouse, MovementsRoundTrip) {
    const int values[] = {-300, -256, -255, -129, -1, 0, 1, 127, 128, 255, 256};
    uint8_t buttons = 0;
    for (int dx : values) {
        for (int dy : values) {
            buttons = static_cast<uint8_t>((buttons + 1) & 7);
            move(dx, dy, buttons);
            const auto events = read_all();
            const Event expected = {dx < -256 || dx > 255 ? 0 : dx, dy < -256 || dy > 255 ? 0 : dy, buttons};
            ASSERT_EQ(events, std::vector<Event>{expected}) << dx << "," << dy;
        }
    }
}

TEST_F(Mouse, QueueHoldsAtMost15Events) {
    // Alternating buttons, so that every event is handed out on its own.
    for (int i = 0; i < 16; ++i) move(i, -i, static_cast<uint8_t>(i & 1));
    EXPECT_EQ(wakes, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));

    device::MouseEvent event;
    ASSERT_TRUE(device::mouse_read_event(&event));
    EXPECT_EQ((Event{event.dx, event.dy, event.buttons}), (Event{0, 0, 0}));
    move(20, 21, 1);  // the freed slot takes it; the stream is still aligned
    move(30, 31, 0);  // full again: dropped
    EXPECT_EQ(wakes.size(), 16u);

    std::vector<Event> expected;
    for (int i = 1; i < 15; ++i) expected.push_back({i, -i, static_cast<uint8_t>(i & 1)});
    expected.push_back({20, 21, 1});
    EXPECT_EQ(read_all(), expected);
}

TEST_F(Mouse, MovementsWithUnchangedButtonsAreMerged) {
    struct Move {
        int dx, dy;
        uint8_t buttons;
    };
    const struct Case {
        const char* what;
        std::vector<Move> moves;
        std::vector<Event> reads;
    } cases[] = {
        {"three moves, then a press",
         {{1, 2, 0}, {3, 4, 0}, {5, -6, 0}, {0, 0, 1}},
         {{9, 0, 0}, {0, 0, 1}}},
        {"a press is alone, the drag after it merges",
         {{0, 0, 1}, {2, 2, 1}, {3, 3, 1}, {4, 4, 1}, {-1, 0, 0}},
         {{0, 0, 1}, {9, 9, 1}, {-1, 0, 0}}},
        {"merging stops at a change",
         {{1, 0, 0}, {1, 0, 0}, {0, 0, 2}, {1, 0, 0}, {1, 1, 0}},
         {{2, 0, 0}, {0, 0, 2}, {1, 0, 0}, {1, 1, 0}}},
        {"a change keeps its own movement only",
         {{7, 7, 4}, {1, 1, 4}},
         {{7, 7, 4}, {1, 1, 4}}},
    };
    for (const Case& c : cases) {
        SetUp();
        for (const Move& m : c.moves) move(m.dx, m.dy, m.buttons);
        EXPECT_EQ(read_all(), c.reads) << c.what;
    }
}

// Each read merges only what was queued at the time; later movement with
// the same buttons as the one delivered before merges again.
TEST_F(Mouse, MergingContinuesAcrossReads) {
    move(1, 1, 0);
    device::MouseEvent event;
    ASSERT_TRUE(device::mouse_read_event(&event));
    move(2, 2, 0);
    move(3, 3, 0);
    EXPECT_EQ(read_all(), (std::vector<Event>{{5, 5, 0}}));
}

TEST_F(Mouse, ReadWithoutRecordOrEventsFails) {
    device::MouseEvent event = {11, 22, 3};
    EXPECT_FALSE(device::mouse_read_event(&event));
    EXPECT_EQ((Event{event.dx, event.dy, event.buttons}), (Event{11, 22, 3}));
    move(4, 5, 0);
    EXPECT_FALSE(device::mouse_read_event(nullptr));
    EXPECT_EQ(read_all(), (std::vector<Event>{{4, 5, 0}}));
}

}  // namespace
