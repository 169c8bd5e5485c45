// The fuzzer's helper program (/fuzz/helper on the test disk). Its process
// name picks the role (see fuzz.h); an unknown name ends at once.
#include "fuzz/fuzz.h"

#include "runtime/text.h"

namespace {

bool starts_with(const char* text, const char* prefix) {
    while (*prefix != '\0') {
        if (*text++ != *prefix++) return false;
    }
    return true;
}

// Reports "R <calls> <failed>" in the main thread's name, then waits until
// the first program has read every report (its name says so) and ends.
[[noreturn]] void report_and_end(const fuzz::Tally& tally, const char* done_name) {
    dided::Text name;
    name.add("R ").add_unsigned(tally.calls + tally.thread_calls).add(' ').add_unsigned(tally.failed);
    dided::set_thread_name(name.data());
    for (uint32_t round = 0; round < 60000; ++round) {
        abi::ThreadInfo first = {};
        if (dided::thread_info(0, &first) == 0 && strcmp(first.name, done_name) == 0) break;
        dided::sleep(1);
    }
    dided::exit(0);
}

[[noreturn]] void systematic() {
    fuzz::Context ctx;
    fuzz::context_setup(ctx, 1, "[fuzz sys] ");
    fuzz::systematic_pass(ctx);
    report_and_end(ctx.tally, "fuzz reports read");
}

// Worker i of the random phase. Workers are terminals, so that their
// standard output stays in their own ring (the kernel log holds only 4 KiB)
// and the terminal calls have one; failures go to the serial port.
[[noreturn]] void worker(const char* name) {
    uint32_t position = 4;  // after "fz-w"
    const uint32_t index = test::parse_number(name, position);
    ++position;
    const uint32_t seed = test::parse_number(name, position);
    char prefix[16] = "[fuzz w?] ";
    prefix[7] = static_cast<char>('0' + index % 10);

    fuzz::Context ctx;
    fuzz::context_setup(ctx, seed, prefix);
    const uint32_t here = reinterpret_cast<uint32_t>(&ctx);
    if (here < fuzz::SCRATCH + fuzz::SCRATCH_BYTES + 0x8000) {
        fuzz::fail(ctx, "the stack reaches the scratch area", 0, nullptr, static_cast<long>(here));
    }
    if (dided::terminal_attach() == 0) {
        ctx.terminal = true;
        ctx.tally.quiet = true;
    }
    // A block of ud2 instructions that threads may be started on.
    const long block = dided::heap_alloc(64, 16);
    if (block > 0) {
        ctx.exec_block = static_cast<uint32_t>(block);
        for (uint32_t i = 0; i < 16; ++i) reinterpret_cast<volatile uint32_t*>(block)[i] = fuzz::PATTERN;
    }
    fuzz::random_phase(ctx, fuzz::WORKER_CALLS);
    report_and_end(ctx.tally, "fuzz reports read");
}

void sleeping_thread(void*, uint32_t) { test::idle_for_ever(); }

// Warm-up: threads and children up to the random phase's peak, held until
// the first program says so.
[[noreturn]] void warm() {
    uint32_t anchor = 0;
    for (uint32_t i = 0; i < fuzz::WARM_THREADS; ++i) dided::create_thread(sleeping_thread, &anchor, 0, "warm");
    for (uint32_t i = 0; i < fuzz::WARM_CHILDREN; ++i) dided::spawn(fuzz::HELPER, "fz-linger");
    dided::set_thread_name(fuzz::WARM_READY);
    for (uint32_t round = 0; round < 60000; ++round) {
        abi::ThreadInfo first = {};
        if (dided::thread_info(0, &first) == 0 && strcmp(first.name, fuzz::WARM_DONE) == 0) break;
        dided::sleep(1);
    }
    dided::exit(0);
}

[[noreturn]] void linger() {
    abi::ProcessInfo me = {};
    if (test::own_process(me)) {
        for (uint32_t round = 0; round < 60000 && test::process_alive(me.parent_id); ++round) dided::sleep(1);
    }
    dided::exit(0);
}

// "fz-exit <status>": the status may be written as a negative number.
[[noreturn]] void exit_with(const char* name) {
    uint32_t position = 8;  // after "fz-exit "
    const bool negative = name[position] == '-';
    if (negative) ++position;
    const uint32_t value = test::parse_number(name, position);
    dided::exit(static_cast<int32_t>(negative ? 0u - value : value));
}

}  // namespace

DIDED_ENTRY int main() {
    abi::ProcessInfo me = {};
    if (!test::own_process(me)) dided::exit(1);
    const char* name = me.name;
    if (strcmp(name, "fz-sys") == 0) systematic();
    if (starts_with(name, "fz-w") && name[4] >= '0' && name[4] <= '9') worker(name);
    if (strcmp(name, "fz-warm") == 0) warm();
    if (strcmp(name, "fz-linger") == 0) linger();
    if (starts_with(name, "fz-exit ")) exit_with(name);
    dided::exit(0);
}
