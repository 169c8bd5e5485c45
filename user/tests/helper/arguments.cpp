// The helper's roles for calls 57, 58 and 61: a child's view of the
// argument string it was started with, and of ending other processes.
// Each reports its checks in its thread name and then sleeps; the first
// program ends it.
#include "helper/helper.h"

#include "runtime/arguments.h"

namespace helper {

namespace {

constexpr uint32_t CODE = 0x40000000;
constexpr uint32_t KERNEL = 0x00100000;
constexpr uint32_t STACK_END = 0x40061000;

// The errors of call 58 for this process, whose string has `length` characters.
void argument_errors(test::Checks& c, uint32_t length) {
    char short_buffer[abi::ARGUMENTS_MAX_LENGTH];
    memset(short_buffer, 'z', sizeof(short_buffer));
    c.equal(dided::process_arguments(short_buffer, length), abi::ERROR_INVALID_ARGUMENT, "no room for the NUL");
    c.check(short_buffer[0] == 'z', "nothing written when it does not fit");
    c.equal(dided::process_arguments(reinterpret_cast<char*>(CODE), 256), abi::ERROR_BAD_ADDRESS,
            "buffer in the code");
    c.equal(dided::process_arguments(reinterpret_cast<char*>(KERNEL), 256), abi::ERROR_BAD_ADDRESS,
            "buffer in kernel memory");
    c.equal(dided::process_arguments(reinterpret_cast<char*>(STACK_END - 4), 256), abi::ERROR_BAD_ADDRESS,
            "buffer running off the stack");
}

void args_role() {
    test::Checks c("[helper args] ");
    dided::Arguments arguments;
    c.check(dided::read_arguments(&arguments), "read_arguments");
    c.equal(arguments.count, ARGUMENT_WORD_COUNT, "the number of words");
    for (uint32_t i = 0; i < ARGUMENT_WORD_COUNT && i < arguments.count; ++i) {
        c.check(strcmp(arguments.value[i], ARGUMENT_WORDS[i]) == 0, "a word as quoted");
    }
    char text[64];
    const uint32_t length = static_cast<uint32_t>(strlen(ARGUMENTS_TEXT));
    c.equal(dided::process_arguments(text, sizeof(text)), length, "the string's length");
    c.check(strcmp(text, ARGUMENTS_TEXT) == 0, "the string as it was passed");
    argument_errors(c, length);
    c.report_in_name();
}

void args255_role() {
    test::Checks c("[helper args255] ");
    char text[abi::ARGUMENTS_MAX_LENGTH + 1];
    c.equal(dided::process_arguments(text, sizeof(text)), abi::ARGUMENTS_MAX_LENGTH, "255 characters");
    bool all = text[abi::ARGUMENTS_MAX_LENGTH] == '\0';
    for (uint32_t i = 0; i < abi::ARGUMENTS_MAX_LENGTH; ++i) all = all && text[i] == 'a';
    c.check(all, "all of them, then the NUL");
    c.equal(dided::process_arguments(text, abi::ARGUMENTS_MAX_LENGTH), abi::ERROR_INVALID_ARGUMENT,
            "255 bytes are one short");
    dided::Arguments arguments;
    c.check(dided::read_arguments(&arguments) && arguments.count == 1 &&
                strlen(arguments.value[0]) == abi::ARGUMENTS_MAX_LENGTH,
            "one word of 255 characters");
    c.report_in_name();
}

// Ends its own first child; is refused on its parent, a sibling, itself;
// leaves a second child for the first program to end.
void ender_role() {
    test::Checks c("[helper ender] ");
    abi::ProcessInfo me = {};
    c.check(test::own_process(me), "own record");
    const uint32_t self = me.id;
    const uint32_t sibling = test::find_child(me.parent_id, "sleeper");
    c.check(sibling != 0, "a sibling exists");
    c.equal(dided::process_end(me.parent_id), abi::ERROR_NOT_PERMITTED, "ending its parent");
    c.equal(dided::process_end(sibling), abi::ERROR_NOT_PERMITTED, "ending a sibling");
    c.equal(dided::process_end(self), abi::ERROR_NOT_PERMITTED, "ending itself");
    c.equal(dided::process_end(0x7FFFFFF0), abi::ERROR_NO_ENTRY, "ending no process");
    const long first = dided::spawn(PATH, "sleeper");
    c.check(first > 0, "its first child");
    c.equal(first > 0 ? dided::process_end(static_cast<uint32_t>(first)) : -1, 0, "ending its own child");
    c.check(first > 0 && test::wait_gone(static_cast<uint32_t>(first), test::WAIT_ROUNDS), "the child is gone");
    c.check(test::process_alive(sibling), "the sibling lives on");
    c.check(dided::spawn(PATH, "sleeper") > 0, "its second child");
    c.report_in_name();
}

}  // namespace

bool run_argument_role(const char* name) {
    if (strcmp(name, "args") == 0) {
        args_role();
    } else if (strcmp(name, "args255") == 0) {
        args255_role();
    } else if (strcmp(name, "ender") == 0) {
        ender_role();
    } else {
        return false;
    }
    return true;
}

}  // namespace helper
