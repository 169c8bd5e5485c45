// The PS/2 keyboard: both translation tables, the prefix, Shift and both
// Control keys, releases, the 127-character queue and its wake-ups, and the
// set-up. Scan codes come from the 8042 model and reach the driver through
// the interrupt dispatcher on the vector the driver registered.
//
// The driver's source is compiled into this program so that each test can
// start from an empty queue with no key held.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "abi/keys.h"
#include "lib/kernel_log.h"
#include "devices/ps2_keyboard.cpp"
#include "fake_8042.h"
#include "fake_cpu.h"
#include "fake_ports.h"
#include "fake_sched.h"
#include "interrupts/isr.h"
#include "smp/smp.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Queue length seen by each wake-up of the input waiters.
std::vector<int> wakes;
int queued_now() { return (device::queue_write - device::queue_read) & device::QUEUE_MASK; }

}  // namespace

namespace kernel {
void thread_wake_input_waiters() { wakes.push_back(queued_now()); }
}  // namespace kernel

namespace {

class KeyboardBase : public ::testing::Test {
protected:
    void SetUp() override {
        fake::reset_cpu();
        fake::reset_ports();
        fake::reset_sched();
        fake::reset_cpu_tables();
        kernel::interrupt_clear_handlers();
        device::queue_read = device::queue_write = 0;
        device::shift_pressed = false;
        device::control_keys = 0;
        device::alt_keys = 0;
        device::caps_lock = false;
        device::extended_scancode = false;
        wakes.clear();
        controller = fake::Fake8042{};
        masks = fake::Fake8259Masks{};
        controller.attach();
        masks.attach();
    }

    void deliver() { fake::deliver_interrupts(controller, masks); }
    static void interrupt(int line) { fake::raise_irq(line); }
    // The keyboard sends `bytes`, each raising line 1.
    void type(const Bytes& bytes) {
        ASSERT_TRUE(controller.feed_keyboard(bytes));
        deliver();
    }
    static Bytes drain() {
        Bytes out;
        for (int c; (c = device::keyboard_read_char()) >= 0;) out.push_back(static_cast<uint8_t>(c));
        return out;
    }

    fake::Fake8042 controller;
    fake::Fake8259Masks masks;
};

class Keyboard : public KeyboardBase {
protected:
    void SetUp() override {
        KeyboardBase::SetUp();
        device::keyboard_initialize();
        fake::clear_port_writes();
    }
};

std::string hex(const Bytes& bytes) {
    std::string text;
    char cell[4];
    for (uint8_t b : bytes) {
        snprintf(cell, sizeof cell, "%02X ", b);
        text += cell;
    }
    return text;
}

// The key table as the keyboard's documentation lists it.
struct KeyRow {
    uint8_t code, normal, shifted;
};
const KeyRow KEY_TABLE[] = {
    {0x01, 0x1B, 0x1B}, {0x02, '1', '!'},   {0x03, '2', '@'},   {0x04, '3', '#'},   {0x05, '4', '$'},
    {0x06, '5', '%'},   {0x07, '6', '^'},   {0x08, '7', '&'},   {0x09, '8', '*'},   {0x0A, '9', '('},
    {0x0B, '0', ')'},   {0x0C, '-', '_'},   {0x0D, '=', '+'},   {0x0E, 0x08, 0x08}, {0x0F, 0x09, 0x09},
    {0x10, 'q', 'Q'},   {0x11, 'w', 'W'},   {0x12, 'e', 'E'},   {0x13, 'r', 'R'},   {0x14, 't', 'T'},
    {0x15, 'y', 'Y'},   {0x16, 'u', 'U'},   {0x17, 'i', 'I'},   {0x18, 'o', 'O'},   {0x19, 'p', 'P'},
    {0x1A, '[', '{'},   {0x1B, ']', '}'},   {0x1C, 0x0A, 0x0A}, {0x1E, 'a', 'A'},   {0x1F, 's', 'S'},
    {0x20, 'd', 'D'},   {0x21, 'f', 'F'},   {0x22, 'g', 'G'},   {0x23, 'h', 'H'},   {0x24, 'j', 'J'},
    {0x25, 'k', 'K'},   {0x26, 'l', 'L'},   {0x27, ';', ':'},   {0x28, '\'', '"'},  {0x29, '`', '~'},
    {0x2B, '\\', '|'},  {0x2C, 'z', 'Z'},   {0x2D, 'x', 'X'},   {0x2E, 'c', 'C'},   {0x2F, 'v', 'V'},
    {0x30, 'b', 'B'},   {0x31, 'n', 'N'},   {0x32, 'm', 'M'},   {0x33, ',', '<'},   {0x34, '.', '>'},
    {0x35, '/', '?'},   {0x37, '*', '*'},   {0x39, ' ', ' '},   {0x47, 0xE0, 0xE0}, {0x48, 0xE2, 0xE2},
    {0x49, 0xE6, 0xE6}, {0x4A, '-', '-'},   {0x4B, 0xE4, 0xE4}, {0x4C, '5', '5'},   {0x4D, 0xE5, 0xE5},
    {0x4E, '+', '+'},   {0x4F, 0xE1, 0xE1}, {0x50, 0xE3, 0xE3}, {0x51, 0xE7, 0xE7}, {0x52, 0xE8, 0xE8},
    {0x53, 0xE9, 0xE9},
};

const KeyRow* find_key(unsigned code) {
    for (const KeyRow& row : KEY_TABLE)
        if (row.code == code) return &row;
    return nullptr;
}

TEST(KeyboardTranslate, BothTablesForEveryScanCode) {
    EXPECT_EQ(abi::KEY_HOME, 0xE0);
    EXPECT_EQ(abi::KEY_END, 0xE1);
    EXPECT_EQ(abi::KEY_UP, 0xE2);
    EXPECT_EQ(abi::KEY_DOWN, 0xE3);
    EXPECT_EQ(abi::KEY_LEFT, 0xE4);
    EXPECT_EQ(abi::KEY_RIGHT, 0xE5);
    EXPECT_EQ(abi::KEY_PAGEUP, 0xE6);
    EXPECT_EQ(abi::KEY_PAGEDOWN, 0xE7);
    EXPECT_EQ(abi::KEY_INSERT, 0xE8);
    EXPECT_EQ(abi::KEY_DELETE, 0xE9);
    for (unsigned code = 0; code < 256; ++code) {
        const KeyRow* row = code < 0x80 ? find_key(code) : nullptr;
        const unsigned char normal = row ? row->normal : 0, shifted = row ? row->shifted : 0;
        EXPECT_EQ(device::keyboard_translate_scancode(static_cast<unsigned char>(code), false), normal)
            << "code " << code;
        EXPECT_EQ(device::keyboard_translate_scancode(static_cast<unsigned char>(code), true), shifted)
            << "code " << code;
    }
}

// Every key of the table typed alone and with each Shift key gives its
// character once; a key without a character queues nothing.
TEST_F(Keyboard, EveryKeyPressQueuesItsCharacter) {
    for (unsigned code = 0x01; code < 0x80; ++code) {
        if (code == 0x1D || code == 0x2A || code == 0x36) continue;  // modifiers, below
        const KeyRow* row = find_key(code);
        const uint8_t make = static_cast<uint8_t>(code), brk = static_cast<uint8_t>(code | 0x80);
        type({make, brk});
        type({0x2A, make, brk, 0xAA});
        type({0x36, make, brk, 0xB6});
        const Bytes expected = row ? Bytes{row->normal, row->shifted, row->shifted} : Bytes{};
        EXPECT_EQ(drain(), expected) << "code " << code;
    }
}

// Prefixes, Shift, both Control and Alt keys and Caps Lock: a scan-code
// stream and what it queues.
TEST_F(Keyboard, ModifierAndPrefixSequences) {
    const struct Case {
        const char* what;
        Bytes codes;
        Bytes queued;
    } cases[] = {
        {"grey up arrow", {0xE0, 0x48, 0xE0, 0xC8}, {0xE2}},
        {"keypad 8", {0x48, 0xC8}, {0xE2}},
        {"grey delete with shift", {0x2A, 0xE0, 0x53, 0xE0, 0xD3, 0xAA}, {0xE9}},
        {"keypad enter", {0xE0, 0x1C, 0xE0, 0x9C}, {0x0A}},
        {"keypad slash", {0xE0, 0x35, 0xE0, 0xB5}, {'/'}},
        {"shift 1", {0x2A, 0x02, 0x82, 0xAA}, {'!'}},
        {"right shift a", {0x36, 0x1E, 0x9E, 0xB6}, {'A'}},
        {"shift keypad 5", {0x2A, 0x4C, 0xCC, 0xAA}, {'5'}},
        {"shift released", {0x2A, 0x1E, 0xAA, 0x1E}, {'A', 'a'}},
        {"either shift release clears", {0x2A, 0x36, 0xB6, 0x1E}, {'a'}},
        {"typematic repeat", {0x1E, 0x1E, 0x1E, 0x9E}, {'a', 'a', 'a'}},
        {"control c", {0x1D, 0x2E, 0xAE, 0x9D}, {0x03}},
        {"control l", {0x1D, 0x26, 0xA6, 0x9D}, {0x0C}},
        {"control d", {0x1D, 0x20, 0xA0, 0x9D}, {0x04}},
        {"control a", {0x1D, 0x1E, 0x9E, 0x9D}, {0x01}},
        {"control s", {0x1D, 0x1F, 0x9F, 0x9D}, {0x13}},
        {"control o", {0x1D, 0x18, 0x98, 0x9D}, {0x0F}},
        {"control z", {0x1D, 0x2C, 0xAC, 0x9D}, {0x1A}},
        {"control shift c", {0x1D, 0x2A, 0x2E, 0xAE, 0xAA, 0x9D}, {0x03}},
        {"control shift a", {0x1D, 0x2A, 0x1E, 0x9E, 0xAA, 0x9D}, {0x01}},
        {"control digit and space", {0x1D, 0x02, 0x82, 0x39, 0xB9, 0x9D}, {}},
        {"control enter, backspace, up", {0x1D, 0x1C, 0x9C, 0x0E, 0x8E, 0xE0, 0x48, 0xE0, 0xC8, 0x9D},
         {0x0A, 0x08, 0xE2}},
        {"alt letter, digit, shifted", {0x38, 0x1E, 0x9E, 0x02, 0x82, 0x2A, 0x1F, 0x9F, 0xAA, 0xB8}, {}},
        {"right alt letter", {0xE0, 0x38, 0x1E, 0x9E, 0xE0, 0xB8}, {}},
        {"alt released", {0x38, 0xB8, 0x1E}, {'a'}},
        {"left alt held, right released", {0x38, 0xE0, 0x38, 0xE0, 0xB8, 0x1E}, {}},
        {"alt enter and escape", {0x38, 0x1C, 0x9C, 0x01, 0x81, 0xB8}, {0x0A, 0x1B}},
        {"control alt letter", {0x1D, 0x38, 0x1F, 0x9F, 0xB8, 0x9D}, {0x13}},
        {"caps lock letters", {0x3A, 0xBA, 0x1E, 0x9E, 0x10, 0x90}, {'A', 'Q'}},
        {"caps lock with shift", {0x3A, 0xBA, 0x2A, 0x1E, 0x9E, 0xAA}, {'a'}},
        {"caps lock leaves digits", {0x3A, 0xBA, 0x02, 0x82, 0x2A, 0x02, 0x82, 0xAA}, {'1', '!'}},
        {"caps lock twice", {0x3A, 0xBA, 0x3A, 0xBA, 0x1E}, {'a'}},
        {"caps lock and control", {0x3A, 0xBA, 0x1D, 0x1E, 0x9E, 0x9D}, {0x01}},
        {"right control c", {0xE0, 0x1D, 0x2E, 0xE0, 0x9D}, {0x03}},
        {"control released", {0x1D, 0x9D, 0x2E}, {'c'}},
        {"right control held, left released", {0x1D, 0xE0, 0x1D, 0x9D, 0x2E}, {0x03}},
        {"left control held, right released", {0x1D, 0xE0, 0x1D, 0xE0, 0x9D, 0x2E}, {0x03}},
        {"both controls released", {0x1D, 0xE0, 0x1D, 0x9D, 0xE0, 0x9D, 0x2E}, {'c'}},
        {"control with a prefixed c", {0x1D, 0xE0, 0x2E, 0xE0, 0xAE, 0x9D}, {0x03}},
        {"lone prefix then a release", {0xE0, 0xC8, 0x1D, 0x9D, 0x2E}, {'c'}},
        {"pause key", {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5, 0x2E}, {'c'}},
        {"lock and function keys", {0x3A, 0xBA, 0x45, 0xC5, 0x3B, 0xBB, 0x38, 0xB8, 0x3A, 0xBA}, {}},
    };
    for (const Case& c : cases) {
        SetUp();
        type(c.codes);
        EXPECT_EQ(hex(drain()), hex(c.queued)) << c.what;
        EXPECT_EQ(wakes.size(), c.queued.size()) << c.what;
    }
}

// A release never queues a character nor wakes anybody, whatever key held.
TEST_F(Keyboard, ReleasesQueueNothing) {
    for (unsigned code = 0x81; code < 0x100; ++code) {
        if (code == 0xE0 || code == 0xE1) continue;  // prefixes
        type({static_cast<uint8_t>(code)});
        type({0xE0, static_cast<uint8_t>(code)});
    }
    EXPECT_EQ(device::keyboard_peek_char(), -1);
    EXPECT_TRUE(wakes.empty());
}

// Each queued character wakes the waiters once, after it can be read.
TEST_F(Keyboard, EachQueuedCharacterWakesTheWaiters) {
    type({0x1E, 0x9E, 0x2A, 0x30, 0xAA, 0x1D, 0x2E});
    EXPECT_EQ(wakes, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(drain(), (Bytes{'a', 'B', 0x03}));
}

TEST_F(Keyboard, QueueHoldsAtMost127Characters) {
    const uint8_t letters[] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19};
    Bytes expected;
    for (int i = 0; i < 127; ++i) {
        const uint8_t code = letters[i % 10];
        type({code});
        expected.push_back(find_key(code)->normal);
    }
    EXPECT_EQ(wakes.size(), 127u);
    type({0x2C});  // z: the queue is full, the newest character is lost
    EXPECT_EQ(wakes.size(), 127u);

    EXPECT_EQ(device::keyboard_read_char(), 'q');
    type({0x2D});  // x: fits in the freed place
    type({0x2C});  // z: full again
    EXPECT_EQ(wakes.size(), 128u);
    expected.erase(expected.begin());
    expected.push_back('x');
    EXPECT_EQ(hex(drain()), hex(expected));
}

TEST_F(Keyboard, PeekKeepsAndEmptyReadsLeaveTheIndices) {
    EXPECT_EQ(device::keyboard_peek_char(), -1);
    EXPECT_EQ(device::keyboard_read_char(), -1);
    type({0x1D, 0x2E, 0x9D, 0xE0, 0x4D});  // Control+C, then a navigation code above 0x7F
    EXPECT_EQ(device::keyboard_peek_char(), 0x03);
    EXPECT_EQ(device::keyboard_peek_char(), 0x03);
    EXPECT_EQ(device::keyboard_read_char(), 0x03);
    EXPECT_EQ(device::keyboard_peek_char(), 0xE5);
    EXPECT_EQ(device::keyboard_read_char(), 0xE5);
    const uint8_t read_index = device::queue_read, write_index = device::queue_write;
    EXPECT_EQ(device::keyboard_peek_char(), -1);
    EXPECT_EQ(device::keyboard_read_char(), -1);
    EXPECT_EQ(device::queue_read, read_index);
    EXPECT_EQ(device::queue_write, write_index);
}

// An interrupt with nothing in the output buffer reads no data.
TEST_F(Keyboard, InterruptWithoutDataReadsNothing) {
    interrupt(1);
    EXPECT_EQ(controller.data_reads(), 0u);
    EXPECT_EQ(device::keyboard_peek_char(), -1);
    EXPECT_TRUE(wakes.empty());
}

// Set-up: vector 33 serves the keyboard, at most 32 stale bytes are read,
// only line 1 is unmasked, and nothing is ever sent to the keyboard.
TEST_F(KeyboardBase, InitializeDiscardsStaleBytesAndUnmasksLineOne) {
    const struct Case {
        size_t stale;
        uint8_t mask_before;
        size_t left;
    } cases[] = {{0, 0xFC, 0}, {5, 0xFF, 0}, {32, 0x00, 0}, {40, 0xFE, 8}};
    for (const Case& c : cases) {
        SetUp();
        masks.primary = c.mask_before;
        controller.feed_keyboard(Bytes(c.stale, 0x9E));
        device::keyboard_initialize();
        EXPECT_EQ(controller.data_reads(), c.stale - c.left) << c.stale;
        EXPECT_EQ(controller.output_pending(), c.left) << c.stale;
        EXPECT_EQ(fake::port_writes(),
                  (std::vector<fake::PortWrite>{{0x21, uint32_t(c.mask_before & 0xFD), 1}}))
            << c.stale;
        EXPECT_EQ(masks.secondary, 0xFF);
    }
    // The handler is the one on vector 33: a key now reaches the queue.
    SetUp();
    device::keyboard_initialize();
    type({0x1E});
    EXPECT_EQ(device::keyboard_read_char(), 'a');
    EXPECT_TRUE(controller.keyboard_received().empty());
    EXPECT_TRUE(controller.commands().empty());
}

}  // namespace
