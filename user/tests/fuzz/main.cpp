// The first program of the fuzzing test kernel (dided-test-fuzz).
//
// 1. Picks the seed: the number in /fuzz/seed on the test disk if there is
//    one (to replay a run), else one made from the clock, the tick count and
//    the random call; prints it.
// 2. Warm-up: helpers that hold more threads and processes at once than the
//    random phase ever will, so the kernel's thread and process tables (whose
//    records are kept for reuse, never freed) already have every slot the
//    run needs.
// 3. Reads the kernel heap in use (call 4), the free pages (call 29) and the
//    thread slots (call 51), prints them and waits for a key: the system test
//    reads the kernel heap's break meanwhile.
// 4. The systematic pass in a helper, call 0 from helpers ending with
//    interesting statuses, then the random phase: four workers at once, each
//    with its own seed derived from the run's seed.
// 5. Once every helper is gone: the counts again. The heap in use and the
//    thread slots must be back exactly; free pages may be lower only by what
//    the kernel heap grew (its pages are never given back), which the system
//    test checks against the break.
// 6. The machine still paints and takes input: a frame is drawn, then a key
//    typed by the system test must arrive through call 9.
// 7. Prints the summary line and "N passed, N failed", ends with status 0.
#include "fuzz/fuzz.h"

#include "runtime/text.h"

namespace {

constexpr uint32_t LONG_WAIT = 30000;  // rounds: 1000 yields, then ~290 s of ticks

struct Counts {
    uint32_t heap = 0;
    uint32_t free_pages = 0;
    uint32_t slots = 0;
};

Counts read_counts() {
    Counts counts;
    counts.heap = static_cast<uint32_t>(dided::kernel_heap_used());
    abi::SystemInfo info = {};
    if (dided::system_info(&info) == 0) counts.free_pages = info.free_pages;
    counts.slots = static_cast<uint32_t>(dided::thread_slot_count());
    return counts;
}

void print_counts(const char* when, const Counts& counts) {
    dided::Text line;
    line.add("\nfuzz: ").add(when).add(" heap ").add_unsigned(counts.heap).add(" free pages ");
    line.add_unsigned(counts.free_pages).add(" thread slots ").add_unsigned(counts.slots).add('\n');
    line.write();
}

// The seed of /fuzz/seed, or 0 when there is none.
uint32_t seed_from_disk() {
    const long fd = dided::file_open("/fuzz/seed");
    if (fd < 0) return 0;
    char text[16] = {};
    const long got = dided::read(static_cast<uint32_t>(fd), text, sizeof(text) - 1);
    dided::file_close(static_cast<uint32_t>(fd));
    if (got <= 0) return 0;
    uint32_t position = 0;
    return test::parse_number(text, position);
}

// Waits for one key event, at most `rounds` times 100 ticks; its character,
// or -1 if none came.
long wait_key(uint32_t rounds) {
    for (uint32_t round = 0; round < rounds; ++round) {
        abi::InputEvent event = {};
        if (dided::input_poll(&event, 100) != 1) return -2;
        if (event.type == abi::INPUT_EVENT_KEY) return static_cast<long>(event.a);
    }
    return -1;
}

// Waits until only the first program is left.
bool wait_alone(uint32_t rounds) {
    for (uint32_t round = 0; dided::process_count() != 1; ++round) {
        if (round >= rounds) return false;
        test::pause_round(round);
    }
    return true;
}

void warm_up(test::Checks& c) {
    uint32_t pids[fuzz::WORKERS] = {};
    for (uint32_t& pid : pids) {
        const long spawned = dided::spawn(fuzz::HELPER, "fz-warm");
        pid = spawned > 0 ? static_cast<uint32_t>(spawned) : 0;
    }
    bool ready = true;
    for (uint32_t pid : pids) ready = ready && pid != 0 && test::wait_name(pid, fuzz::WARM_READY, LONG_WAIT);
    c.check(ready, "warm-up helpers ready");
    // Peak of the random phase: THREAD_LIMIT live threads, plus one more
    // from each other worker between its check and its call, plus one dead
    // thread still current on each processor.
    const uint32_t peak_threads = fuzz::THREAD_LIMIT + fuzz::WORKERS + 4;
    const uint32_t peak_processes = fuzz::PROCESS_LIMIT + fuzz::WORKERS;
    c.check(static_cast<uint32_t>(dided::thread_count()) >= peak_threads, "warm-up reaches the thread peak");
    c.check(static_cast<uint32_t>(dided::process_count()) >= peak_processes, "warm-up reaches the process peak");
    dided::set_thread_name(fuzz::WARM_DONE);
    c.check(wait_alone(LONG_WAIT), "warm-up helpers gone");
    dided::set_thread_name("fuzz");
}

// Spawns a helper, reads its report and adds it; false if it never reported.
bool run_reporting(test::Checks& c, const char* name, uint32_t& calls) {
    const long pid = dided::spawn(fuzz::HELPER, name);
    uint32_t got = 0, failed = 0;
    const bool reported = pid > 0 && fuzz::read_worker_report(static_cast<uint32_t>(pid), LONG_WAIT, got, failed);
    c.add_report(name, reported, got - failed, failed, 0);
    calls += got;
    return reported;
}

void exit_statuses(test::Checks& c, uint32_t& calls) {
    const char* const names[] = {"fz-exit 0", "fz-exit 1", "fz-exit -1", "fz-exit 2147483647",
                                 "fz-exit 2147483648", "fz-exit -142", "fz-exit 4294967295"};
    for (const char* name : names) {
        const long pid = dided::spawn(fuzz::HELPER, name);
        ++calls;
        dided::Text what;
        what.add(name).add(" ends");
        c.check(pid > 0 && test::wait_gone(static_cast<uint32_t>(pid), LONG_WAIT), what.data());
    }
}

void random_phase(test::Checks& c, uint32_t seed, uint32_t& calls) {
    uint32_t pids[fuzz::WORKERS] = {};
    for (uint32_t i = 0; i < fuzz::WORKERS; ++i) {
        dided::Text name;
        name.add("fz-w").add_unsigned(i).add(' ').add_unsigned(fuzz::mix(seed, i + 1));
        const long pid = dided::spawn(fuzz::HELPER, name.data());
        pids[i] = pid > 0 ? static_cast<uint32_t>(pid) : 0;
    }
    uint32_t got[fuzz::WORKERS] = {}, failed[fuzz::WORKERS] = {};
    for (uint32_t i = 0; i < fuzz::WORKERS; ++i) {
        const bool reported = pids[i] != 0 && fuzz::read_worker_report(pids[i], LONG_WAIT, got[i], failed[i]);
        dided::Text who;
        who.add("worker ").add_unsigned(i);
        c.add_report(who.data(), reported, got[i] - failed[i], failed[i], 0);
        c.check(got[i] >= fuzz::WORKER_CALLS, "a worker made all its calls");
        calls += got[i];
    }
    dided::set_thread_name("fuzz reports read");
    c.check(wait_alone(LONG_WAIT), "every worker and child ended");
    // Printed once the workers are gone: their threads' fault lines no longer
    // crowd the small kernel log.
    for (uint32_t i = 0; i < fuzz::WORKERS; ++i) {
        dided::Text line;
        line.add("\nfuzz: worker ").add_unsigned(i).add(": ").add_unsigned(got[i]).add(" calls, ");
        line.add_unsigned(failed[i]).add(" failures\n");
        line.write();
    }
}

// Prints how long a phase took.
void phase_done(const char* phase, uint32_t calls, uint32_t& since) {
    const uint32_t now = static_cast<uint32_t>(dided::ticks());
    dided::Text line;
    line.add("\nfuzz: ").add(phase).add(" done, ").add_unsigned(calls).add(" calls so far, ");
    line.add_unsigned(now - since).add(" ticks\n");
    line.write();
    since = now;
}

// Draws a frame into the background layer and prints where; the system
// test looks at the screen.
void draw_frame(test::Checks& c) {
    c.equal(dided::graphics_set_cursor(0, 0, false), 0, "hide the pointer");
    c.equal(dided::graphics_begin_frame(), 0, "begin_frame after the run");
    c.equal(dided::graphics_fill_rect(0, 0, 1024, 768, 0xFF203040), 1024 * 768, "fill the screen");
    c.equal(dided::graphics_fill_rect(100, 100, 300, 120, 0xFFE0A020), 300 * 120, "fill a panel");
    const char text[] = "fuzz: cizim tamam";
    c.equal(dided::graphics_draw_text(120, 150, text, sizeof(text) - 1, 0xFF000000), sizeof(text) - 1,
            "draw text");
    c.equal(dided::graphics_end_frame(), 0, "end_frame after the run");
}

}  // namespace

DIDED_ENTRY int main() {
    test::Checks c("[fuzz] ");
    uint32_t seed = seed_from_disk();
    const bool replay = seed != 0;
    if (!replay) {
        // The tick count at this point hardly changes from boot to boot, and
        // the random call answers 0 without an entropy source: the clock
        // makes each run different.
        uint32_t date[6] = {};
        dided::rtc_time(date);
        uint32_t clock = 0;
        for (uint32_t part : date) clock = clock * 61 + part;
        seed = fuzz::mix(static_cast<uint32_t>(dided::ticks()) * 0x9E3779B1u ^ clock,
                         static_cast<uint32_t>(dided::random(0xFFFFFFFF)));
    }
    {
        dided::Text line;
        line.add("\nfuzz: seed ").add_unsigned(seed).add(replay ? " (from /fuzz/seed)\n" : "\n");
        line.write();
    }
    const uint32_t base_threads = static_cast<uint32_t>(dided::thread_count());

    warm_up(c);
    c.equal(dided::input_focus(), 1, "the focus is back with the first program after the warm-up");
    const Counts before = read_counts();
    print_counts("before", before);
    dided::Text waiting;
    waiting.add("\nfuzz: press a key to start\n");
    waiting.write();
    const long go = wait_key(60);
    c.check(go >= 0, "a key starts the run");

    uint32_t calls = 0;
    uint32_t since = static_cast<uint32_t>(dided::ticks());
    run_reporting(c, "fz-sys", calls);
    dided::set_thread_name("fuzz reports read");
    c.check(wait_alone(LONG_WAIT), "the systematic pass ended");
    dided::set_thread_name("fuzz");
    exit_statuses(c, calls);
    phase_done("systematic pass", calls, since);

    random_phase(c, seed, calls);
    phase_done("random phase", calls, since);
    for (uint32_t round = 0; static_cast<uint32_t>(dided::thread_count()) != base_threads && round < LONG_WAIT; ++round) {
        test::pause_round(round);
    }
    c.equal(dided::thread_count(), base_threads, "the live threads are back");
    dided::set_thread_name("fuzz");

    const Counts after = read_counts();
    print_counts("after", after);
    c.equal(after.heap, before.heap, "kernel heap in use back to its level");
    c.equal(after.slots, before.slots, "no new thread slots");
    c.check(after.free_pages <= before.free_pages, "free pages not above their level");
    c.equal(dided::input_focus(), 1, "the focus is back with the first program");

    draw_frame(c);
    dided::Text drawn;
    drawn.add("\nfuzz: frame drawn, press a key\n");
    drawn.write();
    c.equal(wait_key(60), 'k', "the key typed after the run arrives through input_poll");

    dided::Text summary;
    summary.add("\nfuzz: ").add_unsigned(calls).add(" calls, seed ").add_unsigned(seed).add(", heap ");
    summary.add_unsigned(before.heap).add(" -> ").add_unsigned(after.heap).add(", free pages ");
    summary.add_unsigned(before.free_pages).add(" -> ").add_unsigned(after.free_pages).add(", ");
    summary.add_unsigned(c.failed).add(" failures\n");
    summary.write();
    dided::write(abi::STDOUT, "\n", 1);
    c.summary();
    dided::exit(0);
}
