// The serial port: the register sequence of its programming, polled
// transmission without translation, and polled reception.
#include <gtest/gtest.h>

#include "devices/serial_device.h"
#include "fake_cpu.h"
#include "fake_ports.h"
#include "fake_uart.h"

namespace {

class Serial : public ::testing::Test {
protected:
    void SetUp() override {
        fake::reset_cpu();
        fake::reset_ports();
        uart.attach();
    }
    void TearDown() override { fake::reset_ports(); }

    fake::FakeUart uart;
};

TEST_F(Serial, InitializeWritesTheRegistersInOrder) {
    device::serial_initialize();
    const std::vector<fake::PortWrite> expected = {
        {0x3F9, 0x00, 1},  // interrupts off
        {0x3FB, 0x80, 1},  // divisor latch open
        {0x3F8, 0x03, 1},  // divisor low
        {0x3F9, 0x00, 1},  // divisor high
        {0x3FB, 0x03, 1},  // 8N1, latch closed
        {0x3FA, 0xC7, 1},  // FIFOs on and cleared, 14-byte trigger
        {0x3FC, 0x0B, 1},  // DTR, RTS, OUT2
    };
    EXPECT_EQ(fake::port_writes(), expected);

    EXPECT_EQ(uart.baud(), 38400u);
    EXPECT_EQ(uart.line_control(), 0x03);
    EXPECT_EQ(uart.interrupt_enable(), 0x00);
    EXPECT_EQ(uart.modem_control(), 0x0B);
    EXPECT_EQ(uart.receive_fifo_clears(), 1u);
    EXPECT_EQ(uart.transmit_fifo_clears(), 1u);
    EXPECT_TRUE(uart.transmitted().empty());  // the divisor bytes went to the latch
}

TEST_F(Serial, TextIsSentUnchangedWaitingForTheTransmitter) {
    device::serial_initialize();
    struct Case {
        uint32_t busy_polls;
        const char* text;
    } cases[] = {
        {1, "merhaba\n"},
        {0, "a\r\nb\tc"},
        {25, "xyz"},
        {3, "\x7F\x80\xFF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        fake::FakeUart port;
        fake::reset_ports();
        port.attach();
        device::serial_initialize();
        port.set_transmit_polls(c.busy_polls);
        device::serial_write_text(c.text);
        EXPECT_EQ(port.transmitted(), std::string(c.text));
        EXPECT_EQ(port.overruns(), 0u);
        // Every byte but the first had to wait out the busy polls of the one before it.
        EXPECT_GE(port.line_status_reads(), (std::string(c.text).size() - 1) * (c.busy_polls + 1) + 1);
    }
}

TEST_F(Serial, NullOrEmptyTextTouchesNoPort) {
    device::serial_write_text(nullptr);
    device::serial_write_text("");
    EXPECT_TRUE(fake::port_writes().empty());
    EXPECT_EQ(uart.line_status_reads(), 0u);
    EXPECT_TRUE(uart.transmitted().empty());
}

TEST_F(Serial, ReceptionFollowsDataReady) {
    device::serial_initialize();
    EXPECT_FALSE(device::serial_data_ready());
    uart.receive('k');
    EXPECT_TRUE(device::serial_data_ready());
    EXPECT_EQ(device::serial_read_char(), 'k');
    EXPECT_FALSE(device::serial_data_ready());

    // A byte that arrives only later is waited for.
    uart.receive_after(40, '\xE7');
    const uint32_t before = uart.line_status_reads();
    EXPECT_EQ(device::serial_read_char(), '\xE7');
    EXPECT_GT(uart.line_status_reads() - before, 40u);
    EXPECT_EQ(uart.receive_queue(), 0u);
}

}  // namespace
