// The PC speaker: channel-2 divisor, the gate bits of port 0x61 around the
// note's sleep, and silencing.
#include <gtest/gtest.h>

#include <vector>

#include "devices/pc_speaker.h"
#include "fake_ports.h"
#include "fake_uart.h"

namespace {

// What the speaker did while the note's thread slept.
struct Sleep {
    unsigned long ticks;
    bool sounding;
    uint32_t tone_reload;
};
std::vector<Sleep> sleeps;
fake::FakePcSpeaker* speaker = nullptr;

}  // namespace

// Stand-in for the scheduler's sleep: records the request and the speaker's state.
namespace kernel {
void thread_sleep(unsigned long ticks) {
    sleeps.push_back({ticks, speaker && speaker->sounding(), speaker ? speaker->reload() : 0});
}
}  // namespace kernel

namespace {

class Speaker : public ::testing::Test {
protected:
    void SetUp() override { sleeps.clear(); }
    void TearDown() override {
        fake::reset_ports();
        speaker = nullptr;
    }
    void use(fake::FakePcSpeaker* model) {
        fake::reset_ports();
        model->attach();
        speaker = model;
    }
};

TEST_F(Speaker, NotePlaysItsDivisorForWholeTicksThenStops) {
    struct Case {
        unsigned long frequency, duration_ms;
        uint32_t divisor;
        unsigned long ticks;
    } cases[] = {
        {440, 1, 2711, 1},
        {440, 10, 2711, 1},
        {1000, 11, 1193, 2},
        {20, 2000, 59659, 200},
        {20000, 1999, 59, 200},
        {261, 0, 4571, 0},
        {19, 5, 62798, 1},
        {1, 30, 13532, 3},                 // 1193180 truncated to 16 bits
        {880, 0xFFFFFFFF, 1355, 429496730},  // rounding up does not wrap
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frequency << " Hz, " << c.duration_ms << " ms");
        sleeps.clear();
        fake::FakePcSpeaker model(0x2C);  // bits 2 and 3 set, gate and speaker off
        use(&model);
        device::play_note(c.frequency, c.duration_ms);

        const std::vector<fake::PortWrite> programming = {
            {0x43, 0xB6, 1}, {0x42, c.divisor & 0xFF, 1}, {0x42, c.divisor >> 8, 1},
        };
        ASSERT_GE(fake::port_writes().size(), 3u);
        EXPECT_EQ(std::vector<fake::PortWrite>(fake::port_writes().begin(), fake::port_writes().begin() + 3),
                  programming);
        EXPECT_EQ(model.reload(), c.divisor);
        EXPECT_EQ(model.mode(), 3);
        EXPECT_FALSE(model.bcd());
        EXPECT_EQ(model.protocol_errors(), 0u);

        ASSERT_EQ(sleeps.size(), 1u);
        EXPECT_EQ(sleeps[0].ticks, c.ticks);
        EXPECT_TRUE(sleeps[0].sounding);
        EXPECT_EQ(sleeps[0].tone_reload, c.divisor);

        EXPECT_FALSE(model.sounding());
        EXPECT_EQ(model.control(), 0x2C);  // the other bits survive
        EXPECT_EQ(model.control_writes(), 2u);  // gate on, gate off
    }
}

TEST_F(Speaker, FrequencyZeroDoesNothing) {
    fake::FakePcSpeaker model(0x23);
    use(&model);
    device::play_note(0, 500);
    EXPECT_TRUE(fake::port_writes().empty());
    EXPECT_TRUE(sleeps.empty());
    EXPECT_EQ(model.control(), 0x23);
}

TEST_F(Speaker, GateAlreadyOnIsNotRewritten) {
    fake::FakePcSpeaker model(0x2F);
    use(&model);
    device::play_note(440, 100);
    ASSERT_EQ(sleeps.size(), 1u);
    EXPECT_TRUE(sleeps[0].sounding);
    EXPECT_EQ(model.control_writes(), 1u);  // only the stop
    EXPECT_EQ(model.control(), 0x2C);
}

TEST_F(Speaker, StopClearsOnlyGateAndSpeakerBits) {
    for (uint8_t initial : {0x00, 0x01, 0x02, 0x03, 0x0F, 0x2D}) {
        fake::FakePcSpeaker model(initial);
        use(&model);
        device::stop();
        EXPECT_EQ(model.control(), initial & ~0x03) << int(initial);
        EXPECT_EQ(fake::port_writes(), (std::vector<fake::PortWrite>{{0x61, uint32_t(initial & ~0x03), 1}}));
    }
}

}  // namespace
