// The interval timer: divisor computation and clamping, the channel-0 port
// sequence and the read-modify-write of the primary controller's mask.
#include <gtest/gtest.h>

#include "fake_ports.h"
#include "interrupts/timer.h"

namespace {

// The primary controller's data port as a mask register.
class MaskRegister : public fake::PortDevice {
public:
    explicit MaskRegister(uint8_t mask) : mask_(mask) {}
    // Returns the last value written, so the driver's read-modify-write works as on a real mask
    // register.
    uint32_t read(uint16_t, int) override { return mask_; }
    void write(uint16_t, uint32_t value, int) override { mask_ = static_cast<uint8_t>(value); }
    uint8_t mask() const { return mask_; }

private:
    uint8_t mask_;
};

class Timer : public ::testing::Test {
protected:
    void SetUp() override { fake::reset_ports(); }
};

TEST_F(Timer, ProgramsChannelZeroWithAClampedDivisor) {
    // The divisor is 1193180 / frequency rounded down and held within 1 to 65535. 1193181 Hz gives
    // 0, raised to 1; 18 Hz gives 66287, lowered to 65535.
    struct Case {
        unsigned long frequency, divisor;
    } cases[] = {
        {100, 11931}, {1000, 1193}, {1193180, 1}, {1193181, 1}, {4000000000ul, 1},
        {19, 62798},  {18, 65535},  {1, 65535},
    };
    for (const Case& c : cases) {
        fake::reset_ports();
        MaskRegister pic(0xFD);
        fake::attach_ports(0x21, 0x21, &pic);
        kernel::timer_initialize(c.frequency);
        // The order matters: the command byte first, then the divisor's low byte, then its high
        // byte. For 100 Hz, 11931 is 0x2E9B, so 0x9B goes before 0x2E.
        const std::vector<fake::PortWrite> expected = {
            {0x43, 0x36, 1},
            {0x40, c.divisor & 0xFF, 1},
            {0x40, c.divisor >> 8, 1},
            {0x21, 0xFC, 1},
        };
        EXPECT_EQ(fake::port_writes(), expected) << "frequency " << c.frequency;
    }
}

TEST_F(Timer, UnmasksOnlyLineZero) {
    // Bit 0 is cleared and the others survive: 0x5D becomes 0x5C, while 0xFC already has it clear
    // and stays.
    for (uint8_t before : {0xFF, 0xFC, 0x5D, 0x01}) {
        fake::reset_ports();
        MaskRegister pic(before);
        fake::attach_ports(0x21, 0x21, &pic);
        kernel::timer_initialize(100);
        EXPECT_EQ(pic.mask(), before & 0xFE) << int(before);
    }
}

TEST_F(Timer, FrequencyZeroDoesNothing) {
    // A zero frequency has no divisor, so the call must return before touching a port.
    kernel::timer_initialize(0);
    EXPECT_TRUE(fake::port_writes().empty());
}

TEST_F(Timer, TicksReadTheCounter) {
    kernel::g_timer_ticks = 12345;
    EXPECT_EQ(kernel::timer_get_ticks(), 12345u);
}

}  // namespace
