// Host model of the 8042 PS/2 controller with a keyboard on its first port
// and a mouse on its auxiliary port, plus the mask registers of the two
// 8259 interrupt controllers that the PS/2 drivers unmask.
//
// The controller works like the chip, clocked by reads of its status port:
// - A byte written to port 0x64 (command) or 0x60 (data) sits in the input
//   buffer, with INPUT_FULL shown, for a set number of status reads; then the
//   controller takes it and acts on it. A byte written while INPUT_FULL is
//   still set replaces the one not yet taken (counted as an overrun).
// - Answers go through one output buffer in order of arrival. A command's
//   answer becomes readable (OUTPUT_FULL) only after a set number of status
//   reads; bytes sent by the keyboard and the mouse are readable at once.
//   Reading port 0x60 takes the oldest readable byte; with none it returns
//   the last byte read again (counted as an empty read).
// - Controller commands: 0x20 read and 0x60 write the configuration byte,
//   0xA7/0xA8 disable/enable the auxiliary port (configuration bit 5),
//   0xAD/0xAE the keyboard port (bit 4), 0xAA/0xA9/0xAB self and port tests,
//   and 0xD4, which sends the next data byte to the mouse. Data bytes
//   written without a pending 0x60 or 0xD4 go to the keyboard.
// - The mouse answers 0xFA to the commands it knows (0xF4 enables data
//   reporting, 0xF5 and 0xF6 disable it, 0xFF resets, 0xF2 reports its id,
//   0xE8 and 0xF3 take an argument) and 0xFE to others. It can be made
//   absent (the controller gets no answer) or told to answer one command
//   with another byte. It sends movement only while data reporting is on
//   and the auxiliary port is enabled.
// - The keyboard answers 0xFA to its commands and sends scan codes while
//   the keyboard port is enabled.
// - The byte at the head of the output buffer raises line 1 (keyboard) or
//   line 12 (mouse) while the configuration byte enables that interrupt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "fake_ports.h"

namespace fake {

class Fake8042 : public PortDevice {
public:
    static constexpr uint16_t DATA_PORT = 0x60;
    static constexpr uint16_t STATUS_PORT = 0x64;

    static constexpr uint8_t STATUS_OUTPUT_FULL = 0x01;
    static constexpr uint8_t STATUS_INPUT_FULL = 0x02;
    static constexpr uint8_t STATUS_SYSTEM = 0x04;
    static constexpr uint8_t STATUS_LAST_WAS_COMMAND = 0x08;
    static constexpr uint8_t STATUS_AUX_DATA = 0x20;

    static constexpr uint8_t CONFIG_KEYBOARD_INTERRUPT = 0x01;
    static constexpr uint8_t CONFIG_AUX_INTERRUPT = 0x02;
    static constexpr uint8_t CONFIG_SYSTEM = 0x04;
    static constexpr uint8_t CONFIG_KEYBOARD_DISABLED = 0x10;
    static constexpr uint8_t CONFIG_AUX_DISABLED = 0x20;
    static constexpr uint8_t CONFIG_TRANSLATE = 0x40;
    // As firmware leaves it: keyboard interrupt on, auxiliary port disabled,
    // translation to set 1 on.
    static constexpr uint8_t DEFAULT_CONFIG =
        CONFIG_KEYBOARD_INTERRUPT | CONFIG_SYSTEM | CONFIG_AUX_DISABLED | CONFIG_TRANSLATE;

    static constexpr uint8_t ACK = 0xFA;
    static constexpr uint8_t RESEND = 0xFE;

    Fake8042();

    // Routes ports 0x60 and 0x64 to this model (fake_ports).
    void attach() {
        attach_ports(DATA_PORT, DATA_PORT, this);
        attach_ports(STATUS_PORT, STATUS_PORT, this);
    }

    // Status reads that still show INPUT_FULL after a write (default 2).
    void set_input_delay(uint32_t polls) { input_delay = polls; }
    // Status reads before a command's answer becomes readable (default 2).
    void set_output_delay(uint32_t polls) { output_delay = polls; }
    // The controller never takes a written byte: INPUT_FULL stays set.
    void set_input_stuck(bool on) { input_stuck = on; }
    // The controller takes and executes bytes but never answers a
    // controller command (a damaged chip).
    void set_controller_mute(bool on) { controller_mute = on; }
    // No mouse on the auxiliary port: bytes sent to it are never answered.
    void set_mouse_present(bool on) { mouse_present = on; }
    // The mouse answers `command` with `answer` (and does not act on it);
    // answer ACK restores the normal behaviour.
    void set_mouse_answer(uint8_t command, uint8_t answer);

    void set_config(uint8_t value) { config_byte = value; }
    uint8_t config() const { return config_byte; }

    // The keyboard sends these bytes, in order; false (nothing sent) while
    // the keyboard port is disabled.
    bool feed_keyboard(const std::vector<uint8_t>& bytes);
    // The mouse sends these bytes, in order, whatever they are; false
    // (nothing sent) unless data reporting is on and the port enabled.
    bool feed_mouse(const std::vector<uint8_t>& bytes);
    // The three bytes a mouse sends for a movement: nine-bit two's
    // complement with the sign in the first byte; a value outside -256..255
    // sets the overflow bit of its axis.
    static std::vector<uint8_t> mouse_packet(int dx, int dy, uint8_t buttons);

    bool mouse_reporting() const { return reporting; }
    // Every byte the mouse / keyboard received, in order.
    const std::vector<uint8_t>& mouse_received() const { return to_mouse; }
    const std::vector<uint8_t>& keyboard_received() const { return to_keyboard; }
    // Every command byte the controller executed, in order.
    const std::vector<uint8_t>& commands() const { return executed_commands; }

    // Interrupt line raised for the byte at the head of the output buffer:
    // 1, 12, or 0 for none.
    int raised_line() const;
    // Bytes in the output buffer, readable or not.
    size_t output_pending() const { return output.size(); }

    uint32_t status_reads() const { return status_read_count; }
    uint32_t data_reads() const { return data_read_count; }
    uint32_t empty_reads() const { return empty_read_count; }
    uint32_t overruns() const { return overrun_count; }

    uint32_t read(uint16_t port, int size) override;
    void write(uint16_t port, uint32_t value, int size) override;

private:
    enum class Source { Controller, Keyboard, Mouse };
    enum class Pending { None, Config, Mouse };
    struct OutByte {
        uint8_t value;
        Source source;
        uint32_t delay;  // status reads left before it is readable
    };

    void step();
    void execute(uint8_t byte, bool is_command);
    void controller_command(uint8_t command);
    void mouse_byte(uint8_t byte);
    void keyboard_byte(uint8_t byte);
    void answer(uint8_t value, Source source);
    bool head_readable() const { return !output.empty() && output.front().delay == 0; }

    uint32_t input_delay = 2;
    uint32_t output_delay = 2;
    bool input_stuck = false;
    bool controller_mute = false;
    bool mouse_present = true;
    uint8_t mouse_answers[256];

    uint8_t config_byte = DEFAULT_CONFIG;
    bool input_full = false;
    bool input_is_command = false;
    uint8_t input_byte = 0;
    uint32_t input_wait = 0;
    bool last_was_command = false;
    Pending pending = Pending::None;
    std::deque<OutByte> output;
    uint8_t last_read = 0;

    bool reporting = false;
    uint8_t mouse_argument_for = 0;  // command whose argument byte comes next, 0 for none
    uint8_t keyboard_argument_for = 0;

    std::vector<uint8_t> to_mouse, to_keyboard, executed_commands;
    uint32_t status_read_count = 0, data_read_count = 0, empty_read_count = 0, overrun_count = 0;
};

// The data ports of the two 8259s (0x21 primary, 0xA1 secondary) as mask
// registers, starting as the interrupt set-up leaves them (0xFC, 0xFF).
class Fake8259Masks : public PortDevice {
public:
    static constexpr uint16_t PRIMARY_DATA = 0x21;
    static constexpr uint16_t SECONDARY_DATA = 0xA1;

    void attach() {
        attach_ports(PRIMARY_DATA, PRIMARY_DATA, this);
        attach_ports(SECONDARY_DATA, SECONDARY_DATA, this);
    }
    uint8_t primary = 0xFC;
    uint8_t secondary = 0xFF;
    // Whether legacy line 0..15 reaches the processor: unmasked, and for
    // lines 8..15 the cascade line 2 unmasked too.
    bool line_enabled(int line) const;

    uint32_t read(uint16_t port, int size) override;
    void write(uint16_t port, uint32_t value, int size) override;
};

// Interrupt line `line` taken by the processor while running kernel code:
// one pass through the kernel's dispatcher and the stub's lock release.
void raise_irq(int line);
// Raises the controller's interrupt line through the dispatcher for as long
// as it is raised and unmasked, as the processor would.
void deliver_interrupts(Fake8042& controller, const Fake8259Masks& masks);

}  // namespace fake
