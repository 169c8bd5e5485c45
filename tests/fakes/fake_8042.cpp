// Host model of the 8042 PS/2 controller, its keyboard and mouse, and the
// 8259 mask registers.
#include "fake_8042.h"

#include "interrupts/isr.h"
#include "smp/smp.h"

namespace fake {

namespace {
// Controller commands.
constexpr uint8_t READ_CONFIG = 0x20;
constexpr uint8_t WRITE_CONFIG = 0x60;
constexpr uint8_t DISABLE_AUX = 0xA7;
constexpr uint8_t ENABLE_AUX = 0xA8;
constexpr uint8_t TEST_AUX = 0xA9;
constexpr uint8_t SELF_TEST = 0xAA;
constexpr uint8_t TEST_KEYBOARD = 0xAB;
constexpr uint8_t DISABLE_KEYBOARD = 0xAD;
constexpr uint8_t ENABLE_KEYBOARD = 0xAE;
constexpr uint8_t WRITE_AUX = 0xD4;
constexpr uint8_t SELF_TEST_PASSED = 0x55;
constexpr uint8_t PORT_TEST_PASSED = 0x00;

// Commands shared by the mouse and the keyboard.
constexpr uint8_t DEVICE_RESET = 0xFF;
constexpr uint8_t DEVICE_SET_DEFAULTS = 0xF6;
constexpr uint8_t DEVICE_DISABLE = 0xF5;
constexpr uint8_t DEVICE_ENABLE = 0xF4;
constexpr uint8_t DEVICE_IDENTIFY = 0xF2;
constexpr uint8_t DEVICE_RATE = 0xF3;  // followed by an argument
// The same value as SELF_TEST, but travelling the other way: 0xAA written to the controller is a
// command, 0xAA read from a device reports a passed reset.
constexpr uint8_t RESET_PASSED = 0xAA;
// Mouse only.
constexpr uint8_t MOUSE_SCALING_1 = 0xE6;
constexpr uint8_t MOUSE_SCALING_2 = 0xE7;
constexpr uint8_t MOUSE_RESOLUTION = 0xE8;  // followed by an argument
constexpr uint8_t MOUSE_STREAM_MODE = 0xEA;
constexpr uint8_t MOUSE_ID = 0x00;
// Keyboard only.
constexpr uint8_t KEYBOARD_LEDS = 0xED;  // followed by an argument
constexpr uint8_t KEYBOARD_ECHO = 0xEE;
constexpr uint8_t KEYBOARD_ID_1 = 0xAB;
constexpr uint8_t KEYBOARD_ID_2 = 0x83;

// Flags in the first byte of a mouse packet; bits 0 to 2 below them carry the buttons.
constexpr uint8_t PACKET_ALWAYS_ONE = 0x08;
constexpr uint8_t PACKET_X_SIGN = 0x10;
constexpr uint8_t PACKET_Y_SIGN = 0x20;
constexpr uint8_t PACKET_X_OVERFLOW = 0x40;
constexpr uint8_t PACKET_Y_OVERFLOW = 0x80;
}  // namespace

// ACK in this table means "no override", so a fresh model handles each mouse command normally.
Fake8042::Fake8042() {
    for (uint8_t& answer : mouse_answers) answer = ACK;
}

// An answer other than ACK replaces the command's whole handling in mouse_byte; setting ACK again
// restores it.
void Fake8042::set_mouse_answer(uint8_t command, uint8_t answer) { mouse_answers[command] = answer; }

// All or nothing: a disabled port takes none of the bytes. They queue behind answers already
// waiting and carry no delay of their own.
bool Fake8042::feed_keyboard(const std::vector<uint8_t>& bytes) {
    if (config_byte & CONFIG_KEYBOARD_DISABLED) return false;
    for (uint8_t byte : bytes) output.push_back({byte, Source::Keyboard, 0});
    return true;
}

// Needs reporting switched on by DEVICE_ENABLE; a reset, disable or set-defaults command switches
// it off again.
bool Fake8042::feed_mouse(const std::vector<uint8_t>& bytes) {
    if (!mouse_present || !reporting || (config_byte & CONFIG_AUX_DISABLED)) return false;
    for (uint8_t byte : bytes) output.push_back({byte, Source::Mouse, 0});
    return true;
}

// Movement is sent as the low 8 bits, with the sign in the flags: dx = -3, dy = 5 and button bit 0
// give 0x19, 0xFD, 0x05.
std::vector<uint8_t> Fake8042::mouse_packet(int dx, int dy, uint8_t buttons) {
    uint8_t flags = static_cast<uint8_t>(PACKET_ALWAYS_ONE | (buttons & 0x07));
    if (dx < 0) flags |= PACKET_X_SIGN;
    if (dy < 0) flags |= PACKET_Y_SIGN;
    if (dx < -256 || dx > 255) flags |= PACKET_X_OVERFLOW;
    if (dy < -256 || dy > 255) flags |= PACKET_Y_OVERFLOW;
    return {flags, static_cast<uint8_t>(dx & 0xFF), static_cast<uint8_t>(dy & 0xFF)};
}

// Only the byte at the head counts, so a mouse byte behind a keyboard byte raises nothing yet. The
// controller's own answers raise no line.
int Fake8042::raised_line() const {
    if (!head_readable()) return 0;
    const Source source = output.front().source;
    if (source == Source::Keyboard && (config_byte & CONFIG_KEYBOARD_INTERRUPT)) return 1;
    if (source == Source::Mouse && (config_byte & CONFIG_AUX_INTERRUPT)) return 12;
    return 0;
}

// One controller clock, taken at every status read: the answer at the head
// of the output buffer gets closer to readable, then a written byte is
// taken once its wait is over.
void Fake8042::step() {
    // Only the head counts down, so delays add up: a second answer starts its wait once the first
    // has been read.
    if (!output.empty() && output.front().delay > 0) --output.front().delay;
    if (!input_full || input_stuck) return;
    // With an input delay of 2, two status reads use up the wait and the third executes the byte.
    // With 0 the first one does.
    if (input_wait > 0) {
        --input_wait;
        return;
    }
    input_full = false;
    execute(input_byte, input_is_command);
}

void Fake8042::execute(uint8_t byte, bool is_command) {
    if (is_command) {
        executed_commands.push_back(byte);
        controller_command(byte);
        return;
    }
    const Pending target = pending;
    // Cleared before the dispatch because a prefix covers one data byte: after 0xD4, 0xF4 goes to
    // the mouse and the next data byte to the keyboard.
    pending = Pending::None;
    switch (target) {
    case Pending::Config: config_byte = byte; break;
    case Pending::Mouse: mouse_byte(byte); break;
    case Pending::None: keyboard_byte(byte); break;
    }
}

void Fake8042::controller_command(uint8_t command) {
    // A new command drops the data byte an earlier one was waiting for: after 0x60 then 0xAE, the
    // next data byte reaches the keyboard, not the configuration.
    pending = Pending::None;
    switch (command) {
    case READ_CONFIG: answer(config_byte, Source::Controller); break;
    case WRITE_CONFIG: pending = Pending::Config; break;
    case DISABLE_AUX: config_byte |= CONFIG_AUX_DISABLED; break;
    case ENABLE_AUX: config_byte &= static_cast<uint8_t>(~CONFIG_AUX_DISABLED); break;
    case DISABLE_KEYBOARD: config_byte |= CONFIG_KEYBOARD_DISABLED; break;
    case ENABLE_KEYBOARD: config_byte &= static_cast<uint8_t>(~CONFIG_KEYBOARD_DISABLED); break;
    case SELF_TEST: answer(SELF_TEST_PASSED, Source::Controller); break;
    case TEST_AUX:
    case TEST_KEYBOARD: answer(PORT_TEST_PASSED, Source::Controller); break;
    case WRITE_AUX: pending = Pending::Mouse; break;
    default: break;  // not modelled: executed without effect
    }
}

void Fake8042::mouse_byte(uint8_t byte) {
    to_mouse.push_back(byte);
    // An absent mouse still has its bytes recorded above, but answers nothing.
    if (!mouse_present) return;
    // Tested before the commands, so an argument equal to a command value, such as 0xF4, is
    // acknowledged without being executed.
    if (mouse_argument_for != 0) {
        mouse_argument_for = 0;
        answer(ACK, Source::Mouse);
        return;
    }
    // Returns before the switch, so the command has no effect: if 0xF4 is overridden, reporting
    // stays as it was.
    if (mouse_answers[byte] != ACK) {
        answer(mouse_answers[byte], Source::Mouse);
        return;
    }
    switch (byte) {
    case DEVICE_ENABLE: reporting = true; answer(ACK, Source::Mouse); break;
    case DEVICE_DISABLE:
    case DEVICE_SET_DEFAULTS: reporting = false; answer(ACK, Source::Mouse); break;
    case DEVICE_RESET:
        reporting = false;
        answer(ACK, Source::Mouse);
        answer(RESET_PASSED, Source::Mouse);
        answer(MOUSE_ID, Source::Mouse);
        break;
    case DEVICE_IDENTIFY:
        answer(ACK, Source::Mouse);
        answer(MOUSE_ID, Source::Mouse);
        break;
    case MOUSE_SCALING_1:
    case MOUSE_SCALING_2:
    case MOUSE_STREAM_MODE: answer(ACK, Source::Mouse); break;
    case MOUSE_RESOLUTION:
    case DEVICE_RATE:
        // Holds the command itself, which is never 0, so 0 can stand for "no argument expected".
        mouse_argument_for = byte;
        answer(ACK, Source::Mouse);
        break;
    default: answer(RESEND, Source::Mouse); break;
    }
}

void Fake8042::keyboard_byte(uint8_t byte) {
    to_keyboard.push_back(byte);
    if (keyboard_argument_for != 0) {
        keyboard_argument_for = 0;
        answer(ACK, Source::Keyboard);
        return;
    }
    switch (byte) {
    case KEYBOARD_LEDS:
    case DEVICE_RATE:
        keyboard_argument_for = byte;
        answer(ACK, Source::Keyboard);
        break;
    // Acknowledged without any state change; feed_keyboard looks only at the configuration byte.
    case DEVICE_ENABLE:
    case DEVICE_DISABLE:
    case DEVICE_SET_DEFAULTS: answer(ACK, Source::Keyboard); break;
    case DEVICE_RESET:
        answer(ACK, Source::Keyboard);
        answer(RESET_PASSED, Source::Keyboard);
        break;
    // Echo is answered with its own value in place of ACK.
    case KEYBOARD_ECHO: answer(KEYBOARD_ECHO, Source::Keyboard); break;
    case DEVICE_IDENTIFY:
        answer(ACK, Source::Keyboard);
        answer(KEYBOARD_ID_1, Source::Keyboard);
        answer(KEYBOARD_ID_2, Source::Keyboard);
        break;
    default: answer(RESEND, Source::Keyboard); break;
    }
}

void Fake8042::answer(uint8_t value, Source source) {
    // Muting silences the controller alone; keyboard and mouse answers still arrive.
    if (source == Source::Controller && controller_mute) return;
    output.push_back({value, source, output_delay});
}

uint32_t Fake8042::read(uint16_t port, int) {
    if (port == STATUS_PORT) {
        ++status_read_count;
        // Runs before the status is built, so a byte executed by this read already shows as taken.
        // Data reads do not advance the clock.
        step();
        uint8_t status = STATUS_SYSTEM;
        if (head_readable()) {
            status |= STATUS_OUTPUT_FULL;
            if (output.front().source == Source::Mouse) status |= STATUS_AUX_DATA;
        }
        if (input_full) status |= STATUS_INPUT_FULL;
        if (last_was_command) status |= STATUS_LAST_WAS_COMMAND;
        return status;
    }
    ++data_read_count;
    if (head_readable()) {
        last_read = output.front().value;
        output.pop_front();
    } else {
        // Nothing readable: the previous value is returned again and the read is counted.
        ++empty_read_count;
    }
    return last_read;
}

void Fake8042::write(uint16_t port, uint32_t value, int) {
    // A byte written before the previous one was taken replaces it, and the loss is counted.
    if (input_full) ++overrun_count;
    input_full = true;
    input_is_command = port == STATUS_PORT;
    input_byte = static_cast<uint8_t>(value);
    input_wait = input_delay;
    last_was_command = input_is_command;
}

bool Fake8259Masks::line_enabled(int line) const {
    if (line < 8) return (primary & (1u << line)) == 0;
    return (secondary & (1u << (line - 8))) == 0 && (primary & 0x04) == 0;
}

uint32_t Fake8259Masks::read(uint16_t port, int) { return port == PRIMARY_DATA ? primary : secondary; }

void Fake8259Masks::write(uint16_t port, uint32_t value, int) {
    (port == PRIMARY_DATA ? primary : secondary) = static_cast<uint8_t>(value);
}

void raise_irq(int line) {
    kernel::Registers frame{};
    frame.int_no = 0x20 + line;
    frame.cs = 0x08;  // kernel code
    handle_irq(&frame);
    smp_kernel_leave();
}

void deliver_interrupts(Fake8042& controller, const Fake8259Masks& masks) {
    // The count is taken once, so the loop ends even if a handler reads nothing. The line is
    // worked out anew each time because the head may have changed source.
    for (size_t n = controller.output_pending(); n > 0; --n) {
        const int line = controller.raised_line();
        // A masked or silent head stops delivery, as the bytes behind it cannot be reached first.
        if (line == 0 || !masks.line_enabled(line)) return;
        raise_irq(line);
    }
}

}  // namespace fake
