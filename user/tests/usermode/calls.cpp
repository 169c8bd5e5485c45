// The call entry (numbers, registers) and the tables of the process, thread
// and memory calls, seen from the first program (process 1, thread 0).
#include "usermode/usermode.h"

namespace usermode {

namespace {

// A read-only user address (the code) and a kernel address.
constexpr uint32_t CODE = 0x40000000;
constexpr uint32_t KERNEL = 0x00100000;
// The end of the main stack: the page above it is not mapped.
constexpr uint32_t STACK_END = 0x40061000;

void entry_checks(test::Checks& c) {
    c.equal(dided::syscall(abi::SYSCALL_COUNT), abi::ERROR_NO_SYSCALL, "the first number without a call");
    // As a signed number this is -1, so it would slip past an entry that compared only against the
    // upper limit with signed arithmetic.
    c.equal(dided::syscall(0xFFFFFFFF), abi::ERROR_NO_SYSCALL, "call 0xFFFFFFFF");
    // The low byte is 0, so an entry that looked at AL alone would serve call 0 instead of
    // refusing.
    c.equal(dided::syscall(0x100), abi::ERROR_NO_SYSCALL, "call 0x100");

    // Only EAX changes, for a served call and for an unassigned one.
    const uint32_t numbers[] = {abi::SYSCALL_THREAD_ID, abi::SYSCALL_COUNT};
    // The first result is 0 because thread_id is called from thread 0; the second call must fail
    // without touching the other registers either.
    const long results[] = {0, abi::ERROR_NO_SYSCALL};
    for (uint32_t i = 0; i < 2; ++i) {
        long eax = numbers[i];
        // Each register gets its own pattern, so two registers swapped on the way back are noticed
        // as well as a lost one.
        uint32_t ebx = 0x11111111, ecx = 0x22222222, edx = 0x33333333, esi = 0x44444444, edi = 0x55555555;
        // The registers are in-out operands so that their values after the call are read back. As
        // plain inputs the compiler could assume them unchanged, and the check below would prove
        // nothing.
        asm volatile("int $0x80" : "+a"(eax), "+b"(ebx), "+c"(ecx), "+d"(edx), "+S"(esi), "+D"(edi) : : "memory");
        c.equal(eax, results[i], "result in EAX");
        c.check(ebx == 0x11111111 && ecx == 0x22222222 && edx == 0x33333333 && esi == 0x44444444 &&
                    edi == 0x55555555,
                "other registers unchanged");
    }
}

void memory_checks(test::Checks& c) {
    c.check(dided::kernel_heap_used() > 0, "kernel_heap_used");
    abi::SystemInfo info = {};
    c.equal(dided::system_info(&info), 0, "system_info");
    c.check(info.total_pages >= info.free_pages && info.free_pages > 0, "system_info page counts");
    c.check(info.cpu_count >= 1 && info.vendor_end == 0, "system_info processors and vendor");
    // The code is mapped and readable, so this tests that the kernel asks for write permission on
    // a record it fills, not merely for a valid address.
    c.equal(dided::system_info(reinterpret_cast<abi::SystemInfo*>(CODE)), abi::ERROR_BAD_ADDRESS,
            "system_info into the code");
    // The screen GRUB sets up for the kernel's video request.
    uint32_t size[2] = {};
    c.equal(dided::graphics_screen_size(size), 0, "graphics_screen_size");
    c.check(size[0] == 1024 && size[1] == 768, "the screen is 1024 x 768");
    c.equal(dided::graphics_screen_size(reinterpret_cast<uint32_t*>(CODE)), abi::ERROR_BAD_ADDRESS,
            "graphics_screen_size into the code");
}

// The checks expect thread 0 to have its starting name and then leave it named "usermode", so they
// cannot pass a second time in the same run.
void thread_table_checks(test::Checks& c) {
    c.equal(dided::thread_id(), 0, "the first program runs on thread 0");
    const long count = dided::thread_count();
    const long slots = dided::thread_slot_count();
    // Slots may be empty, so their number can exceed the count of threads. It is also the first
    // index that thread_info refuses, as used below.
    c.check(count >= 2 && slots >= count, "thread_count and thread_slot_count");
    c.equal(dided::yield(), 0, "yield");
    c.equal(dided::sleep(0), 0, "sleep(0)");
    const long switches = dided::switch_count();
    c.equal(dided::sleep(3), 0, "sleep(3)");
    // The sleeping thread has to give up the processor, so the counter must have grown by the time
    // it runs again.
    c.check(dided::switch_count() > switches, "switch_count grows while sleeping");

    abi::ThreadInfo info = {};
    c.equal(dided::thread_info(0, &info), 0, "thread_info(0)");
    c.check(info.id == 0 && info.process_id == 1 && (info.flags & abi::THREAD_INFO_USER) != 0,
            "thread 0 is the user thread of process 1");
    c.check(strcmp(info.name, "Masaustu") == 0, "thread 0 is named Masaustu");
    c.equal(dided::thread_info(static_cast<uint32_t>(slots), &info), abi::ERROR_NO_ENTRY,
            "thread_info(thread_slot_count)");
    c.equal(dided::thread_info(0, reinterpret_cast<abi::ThreadInfo*>(CODE)), abi::ERROR_BAD_ADDRESS,
            "thread_info into the code");
    // Both arguments are wrong on purpose, and the error shows which is tested first:
    // ERROR_NO_ENTRY would mean that the index was looked at before the address.
    c.equal(dided::thread_info(static_cast<uint32_t>(slots), reinterpret_cast<abi::ThreadInfo*>(CODE)),
            abi::ERROR_BAD_ADDRESS, "thread_info checks the record before the index");
    c.equal(dided::thread_info(0, reinterpret_cast<abi::ThreadInfo*>(KERNEL)), abi::ERROR_BAD_ADDRESS,
            "thread_info into kernel memory");
    // The first 20 bytes of the record lie on the stack and the rest on the unmapped page. A
    // kernel that tested just the start address would accept this and fault while copying.
    c.equal(dided::thread_info(0, reinterpret_cast<abi::ThreadInfo*>(STACK_END - 20)), abi::ERROR_BAD_ADDRESS,
            "thread_info across the end of the stack");

    // Names are cut to 23 characters; an empty one gets the default.
    c.equal(dided::set_thread_name("abcdefghijklmnopqrstuvwxyz0123"), 0, "set_thread_name of 30");
    dided::thread_info(0, &info);
    c.check(strcmp(info.name, "abcdefghijklmnopqrstuvw") == 0, "a 30-character name is cut to 23");
    c.equal(dided::set_thread_name(""), 0, "set_thread_name of an empty name");
    dided::thread_info(0, &info);
    c.check(strcmp(info.name, "Kullanici thread") == 0, "an empty name gives the default");
    c.equal(dided::set_thread_name(nullptr), abi::ERROR_BAD_ADDRESS, "set_thread_name(null)");
    c.equal(dided::set_thread_name(reinterpret_cast<const char*>(KERNEL)), abi::ERROR_BAD_ADDRESS,
            "set_thread_name from kernel memory");
    // This renames the thread and not the process: process_table_checks runs later and still
    // expects the process to be called "Masaustu".
    c.equal(dided::set_thread_name("usermode"), 0, "set_thread_name");
    dided::thread_info(0, &info);
    c.check(strcmp(info.name, "usermode") == 0, "the new name");
}

void process_table_checks(test::Checks& c) {
    const long count = dided::process_count();
    // Any child still running from an earlier test would break this and the final count in
    // string_argument_checks.
    c.equal(count, 1, "process_count with the first program alone");
    abi::ProcessInfo info = {};
    // The argument is an index into the process table, not a process number: index 0 yields
    // process 1. That makes count the first index to be refused below.
    c.equal(dided::process_info(0, &info), 0, "process_info(0)");
    c.check(info.id == 1 && info.parent_id == 0 && info.main_thread == 0 && strcmp(info.name, "Masaustu") == 0,
            "the first program is process 1 \"Masaustu\" on thread 0");
    c.equal(dided::process_info(static_cast<uint32_t>(count), &info), abi::ERROR_NO_ENTRY,
            "process_info(process_count)");
    c.equal(dided::process_info(0, reinterpret_cast<abi::ProcessInfo*>(CODE)), abi::ERROR_BAD_ADDRESS,
            "process_info into the code");
    c.equal(dided::process_info(static_cast<uint32_t>(count), reinterpret_cast<abi::ProcessInfo*>(CODE)),
            abi::ERROR_BAD_ADDRESS, "process_info checks the record before the index");

    c.equal(dided::input_focus(), 1, "the first program has the focus");
    c.equal(dided::is_minimized(0), 0, "not minimized");
    c.equal(dided::minimize(), 0, "minimize");
    c.equal(dided::is_minimized(0), 1, "minimized");
    // Asking with 0 and with the process's own number must agree here, while a number without a
    // process gives 0, as the last check shows.
    c.equal(dided::is_minimized(1), 1, "is_minimized(1)");
    c.equal(dided::input_focus(), 0, "minimizing the first program leaves no focus");
    // focus does two things, both tested below: it restores the minimized process and gives it the
    // input. stream_checks depends on this, since its first keyboard read expects the focus.
    c.equal(dided::focus(1), 0, "focus on itself");
    c.equal(dided::is_minimized(0), 0, "restored");
    c.equal(dided::input_focus(), 1, "focus back");
    c.equal(dided::focus(0x7FFFFFF0), abi::ERROR_NOT_PERMITTED, "focus on a missing process");
    c.equal(dided::is_minimized(0x7FFFFFF0), 0, "is_minimized of a missing process");
}

void string_argument_checks(test::Checks& c) {
    // The path buffer holds 127 characters: 127 are looked up, 128 refused.
    char path[130];
    // The array is filled with 'p' and the NUL then moved from index 127 to 128, giving paths of
    // exactly 127 and 128 characters. ERROR_NO_ENTRY shows that the first was accepted and looked
    // up; ERROR_BAD_ADDRESS shows that the second was refused for its length.
    path[0] = '/';
    for (uint32_t i = 1; i < sizeof(path); ++i) path[i] = 'p';
    path[127] = '\0';
    c.equal(dided::spawn(path, "long"), abi::ERROR_NO_ENTRY, "spawn with a 127-character path");
    path[127] = 'p';
    path[128] = '\0';
    c.equal(dided::spawn(path, "long"), abi::ERROR_BAD_ADDRESS, "spawn with a 128-character path");
    c.equal(dided::spawn("", "x"), abi::ERROR_BAD_ADDRESS, "spawn with an empty path");
    c.equal(dided::spawn(nullptr, "x"), abi::ERROR_BAD_ADDRESS, "spawn with a null path");
    c.equal(dided::spawn(reinterpret_cast<const char*>(KERNEL), "x"), abi::ERROR_BAD_ADDRESS,
            "spawn with a kernel path");
    c.equal(dided::spawn(HELPER, ""), abi::ERROR_BAD_ADDRESS, "spawn with an empty name");
    // A process name over 23 characters is refused, unlike a thread name, which set_thread_name
    // cuts to that length.
    c.equal(dided::spawn(HELPER, "abcdefghijklmnopqrstuvwx"), abi::ERROR_BAD_ADDRESS,
            "spawn with a 24-character name");
    // A string that runs into the unmapped page above the stack.
    char* edge = reinterpret_cast<char*>(STACK_END - 4);
    // The four bytes fill the stack up to its last address, without a NUL, which would fall on the
    // unmapped page and fault in this program. The kernel has to stop at the page's edge while
    // looking for the end of the string.
    memcpy(edge, "/abc", 4);
    c.equal(dided::spawn(edge, "x"), abi::ERROR_BAD_ADDRESS, "spawn with a path running off the stack");
    c.equal(dided::process_count(), 1, "failed spawns leave no process");
}

// Standard streams of a process without a terminal: output goes into the
// kernel log, input is the keyboard while the process has the focus.
void stream_checks(test::Checks& c) {
    // The lengths here and below are counted by hand, newline included and NUL left out, so a
    // changed text needs a new number in both places.
    c.equal(dided::write(abi::STDOUT, "[usermode] standard output\n", 27), 27, "write to standard output");
    c.equal(dided::write(abi::STDERR, "[usermode] standard error\n", 26), 26, "write to standard error");
    c.equal(dided::write(abi::STDOUT, nullptr, 0), 0, "write of 0 bytes from null");
    char buffer[8] = {};
    // The buffer has just 8 bytes; the call must refuse the length before it reads any of them.
    c.equal(dided::write(abi::STDOUT, buffer, 4097), abi::ERROR_INVALID_ARGUMENT, "write of 4097");
    c.equal(dided::write(abi::STDOUT, reinterpret_cast<const void*>(KERNEL), 4), abi::ERROR_BAD_ADDRESS,
            "write from kernel memory");
    c.equal(dided::write(abi::STDIN, buffer, 1), abi::ERROR_BAD_HANDLE, "write to descriptor 0");
    c.equal(dided::write(3, buffer, 1), abi::ERROR_BAD_HANDLE, "write to descriptor 3");
    c.equal(dided::read(abi::STDOUT, buffer, 1), abi::ERROR_BAD_HANDLE, "read of descriptor 1");
    c.equal(dided::read(abi::STDERR, buffer, 1), abi::ERROR_BAD_HANDLE, "read of descriptor 2");
    c.equal(dided::read(3, buffer, 1), abi::ERROR_BAD_HANDLE, "read of a descriptor never opened");
    c.equal(dided::read(abi::STDIN, buffer, 4097), abi::ERROR_INVALID_ARGUMENT, "read of 4097");
    c.equal(dided::read(abi::STDIN, reinterpret_cast<void*>(CODE), 4), abi::ERROR_BAD_ADDRESS, "read into the code");
    // With the focus an empty keyboard gives 0, without it the same read gives ERROR_TRY_AGAIN. A
    // key pressed during the run would make this check fail.
    c.equal(dided::read(abi::STDIN, buffer, sizeof(buffer)), 0, "no key typed: nothing to read");
    c.equal(dided::minimize(), 0, "minimize to lose the focus");
    c.equal(dided::read(abi::STDIN, buffer, sizeof(buffer)), abi::ERROR_TRY_AGAIN, "read without the focus");
    // A length of 0 succeeds whether or not the process has the focus.
    c.equal(dided::read(abi::STDIN, buffer, 0), 0, "read of 0 bytes without the focus");
    // Without this the process would stay minimized and without input for whatever runs next.
    c.equal(dided::focus(1), 0, "focus back");
    c.equal(dided::terminal_read(buffer, sizeof(buffer)), abi::ERROR_BAD_HANDLE, "terminal_read of a non-terminal");
    c.equal(dided::terminal_send(1, buffer, 1), abi::ERROR_NOT_PERMITTED, "terminal_send of a non-terminal");
    c.equal(dided::terminal_interrupt(1), abi::ERROR_NOT_PERMITTED, "terminal_interrupt of a non-terminal");
}

}  // namespace

// thread_table_checks and process_table_checks need the state the program started with: the first
// thread name, the focus and no other process. stream_checks follows them because it takes the
// focus away for a moment and returns it.
void call_checks(test::Checks& c) {
    entry_checks(c);
    memory_checks(c);
    thread_table_checks(c);
    process_table_checks(c);
    stream_checks(c);
    string_argument_checks(c);
}

}  // namespace usermode
