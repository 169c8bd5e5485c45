// The first program of the soak test kernel (dided-test-soak), run on the
// soak disk of user/tests/soak.cmake with four processors.
//
// ROUNDS rounds, each: spawn the eight helpers of soak.h (one spawns a ninth)
// and hold them at the gate until all exist, open the gate, run four threads
// of its own (one ends by returning from its entry), read, rewrite and create
// files while the helpers draw windows, fault, run threads and use files,
// then wait until every process and thread of the round is gone, fill and
// empty the whole descriptor table, and read the kernel log to count the
// round's faults by vector and the helpers' failure lines.
//
// After round 1 the level (kernel heap bytes, free pages, processes,
// threads, thread slots) becomes the base. Every CHECK_EVERY rounds the level
// is compared with it and printed as
//   "soak: round N heap H pages P processes X threads Y"
// What the kernel keeps for good is allowed for. Thread records are never
// freed but reused (a record with its 8 KiB kernel stack per slot, the slot
// pointer array doubling): a warm-up before round 1 makes as many slots as a
// round can need at once, so the base already holds them. Kernel heap pages
// are never given back, so if the thread table still grows, the heap may
// take pages with it, also when the heap in use is back at the base (see
// checkpoint). With the thread slots of the base the heap in use must be
// exactly at the base. After each level line the program holds still until
// a key comes (the system test reads the heap's end from outside then and
// accounts for every free page) or 20 seconds pass.
//
// The end: "soak: N rounds, ... N failures", "N passed, N failed", exit 0.
#include "soak/soak.h"

#include "runtime/text.h"

#ifndef DIDED_SOAK_ROUNDS
#define DIDED_SOAK_ROUNDS 1000
#endif

namespace {

using test::Checks;

constexpr uint32_t ROUNDS = DIDED_SOAK_ROUNDS;
constexpr uint32_t CHECK_EVERY = 100;
constexpr uint32_t OWN_PID = 1;
// Bytes a thread record may take in the kernel heap: its 8 KiB kernel stack,
// the record fields and the block header.
constexpr long THREAD_RECORD_MAX = 8192 + 256;
// Thread slots the run may add after round 1 (dead threads that a processor
// is still leaving when the next thread is made push that one a slot up).
constexpr long SLOT_SLACK = 8;
// Failures printed before the rest are only counted.
constexpr uint32_t PRINTED_FAILURES = 50;
constexpr uint32_t MAX_STATE = 8192;
constexpr uint32_t SOAK_THREADS = 4;
constexpr uint32_t LINE_MAX = 200;
constexpr uint32_t VECTORS = 32;
constexpr const char* FAULT_LINE = "[Ring3] Hata: vector=";
// How long a level line waits for the harness's key (see prepare_acknowledge).
constexpr uint32_t ACK_TICKS = 2000;

struct Level {
    long heap;
    uint32_t pages;
    long processes;
    long threads;
    long slots;
};

Level level() {
    abi::SystemInfo info = {};
    dided::system_info(&info);
    return {dided::kernel_heap_used(), info.free_pages, dided::process_count(), dided::thread_count(),
            dided::thread_slot_count()};
}

// Capacity of a slot table's pointer array holding `slots` slots.
long slot_capacity(long slots) {
    long capacity = 8;
    while (capacity < slots) capacity *= 2;
    return capacity;
}

// Follows the kernel log through call 47 and counts what matters here.
struct LogWatch {
    uint32_t cursor = 0;
    char line[LINE_MAX] = {};
    uint32_t used = 0;
    uint32_t faults[VECTORS + 1] = {};  // by vector; the last entry: anything else
    uint32_t child_failures = 0;
    uint32_t lost = 0;  // bytes overwritten before they were read

    void take_line() {
        line[used] = '\0';
        const uint32_t prefix = strlen(FAULT_LINE);
        if (strncmp(line, FAULT_LINE, prefix) == 0) {
            uint32_t position = prefix;
            const uint32_t vector = test::parse_number(line, position);
            ++faults[vector < VECTORS ? vector : VECTORS];
        } else if (strncmp(line, soak::CHILD_PREFIX, strlen(soak::CHILD_PREFIX)) == 0) {
            ++child_failures;
            // Only failure lines carry this prefix.
        }
        used = 0;
    }

    // Reads everything written since the last call.
    void follow() {
        char buffer[1024];
        for (;;) {
            const uint32_t before = cursor;
            const long n = dided::log_read(buffer, sizeof buffer, &cursor);
            if (n <= 0) return;
            lost += (cursor - before) - static_cast<uint32_t>(n);
            for (long i = 0; i < n; ++i) {
                if (buffer[i] == '\n') {
                    take_line();
                } else if (used + 1 < LINE_MAX) {
                    line[used++] = buffer[i];
                }
            }
        }
    }
};

// Shared with the soak program's own threads (on the main stack).
struct ThreadShared {
    volatile uint32_t finished;
    volatile uint32_t bad;
};

void heap_thread(void* first, uint32_t round) {
    auto* shared = static_cast<ThreadShared*>(first);
    long blocks[8] = {};
    for (uint32_t i = 0; i < 8; ++i) {
        const uint32_t size = 32 + ((round + i) * 977) % 6000;
        blocks[i] = dided::heap_alloc(size, 16);
        if (blocks[i] < 0x41000000) {
            shared->bad = shared->bad + 1;
            blocks[i] = 0;
            continue;
        }
        auto* bytes = reinterpret_cast<volatile uint8_t*>(blocks[i]);
        if (bytes[0] != 0 || bytes[size - 1] != 0) shared->bad = shared->bad + 1;  // handed out zeroed
        bytes[0] = 0xA5;
        bytes[size - 1] = 0x5A;
    }
    for (long block : blocks) {
        if (block != 0 && dided::heap_free(static_cast<uint32_t>(block)) != 0) shared->bad = shared->bad + 1;
    }
    shared->finished = shared->finished + 1;
    dided::exit_thread();
}

// Ends by returning from its entry: a page fault at address 0 ends it.
void returning_thread(void* first, uint32_t) {
    auto* shared = static_cast<ThreadShared*>(first);
    shared->finished = shared->finished + 1;
}

void file_thread(void* first, uint32_t round) {
    auto* shared = static_cast<ThreadShared*>(first);
    char buffer[256];
    const long fd = dided::file_open(soak::PATTERN);
    if (fd < 3) {
        shared->bad = shared->bad + 1;
    } else {
        const uint32_t length = 1 + round % 255;
        if (dided::read(static_cast<uint32_t>(fd), buffer, length) != static_cast<long>(length))
            shared->bad = shared->bad + 1;
        for (uint32_t i = 0; i < length; ++i) {
            if (buffer[i] != soak::pattern_byte(i)) {
                shared->bad = shared->bad + 1;
                break;
            }
        }
        if (dided::file_close(static_cast<uint32_t>(fd)) != 0) shared->bad = shared->bad + 1;
    }
    shared->finished = shared->finished + 1;
    dided::exit_thread();
}

void yielding_thread(void* first, uint32_t) {
    auto* shared = static_cast<ThreadShared*>(first);
    for (uint32_t i = 0; i < 5; ++i) dided::yield();
    dided::sleep(1);
    shared->finished = shared->finished + 1;
    dided::exit_thread();
}

// Holds a thread slot until released (the warm-up of round 1).
struct WarmShared {
    volatile uint32_t release;
    volatile uint32_t ended;
};

void warm_thread(void* first, uint32_t) {
    auto* shared = static_cast<WarmShared*>(first);
    while (shared->release == 0) dided::sleep(1);
    shared->ended = shared->ended + 1;
    dided::exit_thread();
}

struct SoakThread {
    dided::ThreadEntry entry;
    const char* name;
};
constexpr SoakThread THREADS[SOAK_THREADS] = {
    {heap_thread, "soak heap"},
    {returning_thread, "soak return"},
    {file_thread, "soak file"},
    {yielding_thread, "soak yield"},
};

// Waits until thread `index` is no longer this program's thread `name` (its
// slot may already hold a thread of someone else).
bool thread_gone(uint32_t index, const char* name) {
    for (uint32_t round = 0; round < test::WAIT_ROUNDS; ++round) {
        abi::ThreadInfo info = {};
        if (dided::thread_info(index, &info) != 0 || info.process_id != OWN_PID || strcmp(info.name, name) != 0)
            return true;
        test::pause_round(round);
    }
    return false;
}

bool wait_process_count(long wanted) {
    for (uint32_t round = 0; round < test::WAIT_ROUNDS; ++round) {
        if (dided::process_count() == wanted) return true;
        test::pause_round(round);
    }
    return false;
}

long read_all(uint32_t fd, char* buffer, uint32_t capacity, uint32_t chunk) {
    uint32_t total = 0;
    while (total < capacity) {
        const long n = dided::read(fd, buffer + total, capacity - total < chunk ? capacity - total : chunk);
        if (n < 0) return n;
        if (n == 0) break;
        total += static_cast<uint32_t>(n);
    }
    return static_cast<long>(total);
}

class Soak {
public:
    Soak() : c("[soak] ") {
        state = new char[MAX_STATE + 1];
        readback = new char[MAX_STATE + 1];
    }

    void run() {
        abi::SystemInfo info = {};
        dided::system_info(&info);
        dided::Text line;
        line.add("soak: ").add_unsigned(ROUNDS).add(" rounds on ").add_unsigned(info.cpu_count).add(" processors\n");
        line.write();
        const uint32_t start = info.ticks;
        log.follow();  // the boot lines are not ours
        dided::graphics_clear(0xFF203040);

        warm_up(info.cpu_count);
        for (uint32_t round = 1; round <= ROUNDS; ++round) {
            one_round(round);
            if (round == 1) take_base();
            if (round % CHECK_EVERY == 0) checkpoint(round);
            if (c.failed >= PRINTED_FAILURES && c.print) {
                c.note("further failures are counted, not printed");
                c.print = false;
            }
        }
        c.print = true;
        final_checks();

        dided::system_info(&info);
        line.add("soak: ").add_unsigned(ROUNDS).add(" rounds, ").add_unsigned(processes).add(" processes, ");
        line.add_unsigned(threads).add(" threads, ").add_unsigned(windows).add(" windows, ");
        line.add_unsigned(writes).add(" files written, ").add_unsigned(faults).add(" faults, ");
        line.add_unsigned(info.ticks - start).add(" ticks, ").add_unsigned(c.failed).add(" failures\n");
        line.write();
        c.summary();
    }

private:
    Checks c;
    LogWatch log;
    Level base = {};
    char* state;
    char* readback;
    uint32_t processes = 0, threads = 0, windows = 0, writes = 0, faults = 0;
    long peak_heap = 0;  // most kernel heap seen while a round's processes lived

    void sample_peak() {
        const long heap = dided::kernel_heap_used();
        if (heap > peak_heap) peak_heap = heap;
    }

    // Thread records are kept for reuse, so the thread table only grows when
    // more threads exist at once than ever before. Before round 1 as many
    // threads as a round can have at once (with the slots of dead threads
    // that processors are still leaving) are made once, so that the slots of
    // the base are all a run needs.
    void warm_up(uint32_t processors) {
        const long wanted = 1 + 2 * static_cast<long>(processors) + soak::PROCESSES_PER_ROUND + 3 + SOAK_THREADS;
        WarmShared shared = {0, 0};
        long made[64] = {};
        uint32_t count = 0;
        while (count < 64 && dided::thread_slot_count() < wanted) {
            made[count] = dided::create_thread(warm_thread, &shared, 0, "soak warm");
            if (!c.check(made[count] >= 2, "warm-up thread")) break;
            ++count;
        }
        shared.release = 1;
        for (uint32_t i = 0; i < count; ++i) c.check(thread_gone(static_cast<uint32_t>(made[i]), "soak warm"), "warm-up ends");
        c.equal(shared.ended, count, "warm-up threads ended");
    }

    void one_round(uint32_t round) {
        const uint32_t v = round % 10;
        const long before_processes = dided::process_count();

        // The helpers, held at the gate until all of them (and the leaf) exist.
        dided::set_thread_name(soak::GATE_SHUT);
        long pids[soak::HELPERS] = {};
        for (uint32_t i = 0; i < soak::HELPERS; ++i) {
            char name[16] = {};
            const uint32_t n = strlen(soak::ROLES[i]);
            memcpy(name, soak::ROLES[i], n);
            name[n] = ' ';
            name[n + 1] = static_cast<char>('0' + v);
            pids[i] = dided::spawn(soak::HELPER, name);
            c.check(pids[i] > 0, "spawn");
        }
        c.check(wait_process_count(before_processes + soak::PROCESSES_PER_ROUND), "all helpers at the gate");
        processes += soak::PROCESSES_PER_ROUND;
        windows += 3;
        dided::set_thread_name(soak::GATE_OPEN);

        ThreadShared shared = {0, 0};
        long made[SOAK_THREADS] = {};
        for (uint32_t i = 0; i < SOAK_THREADS; ++i) {
            made[i] = dided::create_thread(THREADS[i].entry, &shared, round, THREADS[i].name);
            c.check(made[i] >= 2, "create_thread");
        }
        threads += SOAK_THREADS + 3;

        sample_peak();
        file_work(round);
        progress(round);
        sample_peak();

        for (uint32_t i = 0; i < soak::HELPERS; ++i) {
            if (pids[i] > 0) c.check(test::wait_gone(static_cast<uint32_t>(pids[i]), test::WAIT_ROUNDS), "helper ends");
        }
        c.check(wait_process_count(before_processes), "the round's processes are gone");
        for (uint32_t i = 0; i < SOAK_THREADS; ++i) {
            if (made[i] >= 0) c.check(thread_gone(static_cast<uint32_t>(made[i]), THREADS[i].name), "thread ends");
        }
        c.equal(shared.finished, SOAK_THREADS, "threads finished their work");
        c.equal(shared.bad, 0, "threads' heap and file use");

        descriptor_table();
        count_log(round, v);
    }

    // Reads the pattern, rewrites the state file and reads it back; every
    // NEW_FILE_EVERY rounds a new file, every NEW_DIRECTORY_EVERY a directory.
    void file_work(uint32_t round) {
        const long fd = dided::file_open(soak::PATTERN);
        if (c.check(fd >= 3, "open the pattern")) {
            const uint32_t chunk = 512 + (round % 8) * 500;
            c.equal(read_all(static_cast<uint32_t>(fd), readback, MAX_STATE, chunk), soak::PATTERN_SIZE,
                    "read the pattern");
            bool same = true;
            for (uint32_t i = 0; i < soak::PATTERN_SIZE; ++i) same = same && readback[i] == soak::pattern_byte(i);
            c.check(same, "pattern content");
            c.equal(dided::file_close(static_cast<uint32_t>(fd)), 0, "close the pattern");
        }
        write_and_check(soak::STATE, round, soak::state_length(round));

        if (round % soak::NEW_FILE_EVERY == 0) {
            dided::Text path;
            path.add(soak::NEW_DIRECTORY).add("/f").add_unsigned(round);
            c.check(dided::file_create(path.data()) > 0, "create a new file");
            c.equal(dided::file_create(path.data()), abi::ERROR_INVALID_ARGUMENT, "create it again");
            write_and_check(path.data(), round, soak::new_file_length(round));
        }
        if (round % soak::NEW_DIRECTORY_EVERY == 0) {
            dided::Text path;
            path.add(soak::NEW_DIRECTORY).add("/d").add_unsigned(round);
            c.check(dided::directory_create(path.data()) > 0, "create a directory");
        }
    }

    void write_and_check(const char* path, uint32_t seed, uint32_t length) {
        for (uint32_t i = 0; i < length; ++i) state[i] = soak::content_byte(seed, i);
        c.equal(dided::file_write(path, state, length), length, "file_write");
        ++writes;
        const long fd = dided::file_open(path);
        if (!c.check(fd >= 3, "open what was written")) return;
        c.equal(read_all(static_cast<uint32_t>(fd), readback, MAX_STATE + 1, 4096), length, "read it back");
        c.check(memcmp(readback, state, length) == 0, "content read back");
        c.equal(dided::file_close(static_cast<uint32_t>(fd)), 0, "close it");
    }

    // A bar across the top of the background layer grows with the rounds.
    void progress(uint32_t round) {
        c.equal(dided::graphics_begin_frame(), 0, "begin_frame of the background");
        const uint32_t width = 1024 * round / ROUNDS;
        c.equal(dided::graphics_fill_rect(0, 0, width, 6, 0xFF40C080), width * 6, "progress bar");
        c.equal(dided::graphics_end_frame(), 0, "end_frame of the background");
    }

    // With no helper left every descriptor is free: eight opens succeed, the
    // ninth finds the table full, and all close again.
    void descriptor_table() {
        long fds[8] = {};
        for (long& fd : fds) {
            fd = dided::file_open(soak::PATTERN);
            c.check(fd >= 3 && fd <= 10, "fill the descriptor table");
        }
        c.equal(dided::file_open(soak::PATTERN), abi::ERROR_TOO_MANY_FILES, "ninth descriptor");
        for (long fd : fds) {
            if (fd >= 3) c.equal(dided::file_close(static_cast<uint32_t>(fd)), 0, "close");
        }
    }

    // The round's faults, by vector, and the helpers' failure lines.
    void count_log(uint32_t round, uint32_t v) {
        uint32_t before[VECTORS + 1];
        memcpy(before, log.faults, sizeof before);
        const uint32_t child_failures = log.child_failures;
        const uint32_t lost = log.lost;
        log.follow();

        uint32_t expected[VECTORS + 1] = {};
        ++expected[soak::FAULT_VECTORS[v % 5]];       // the fault helper
        if (v % 2 == 1) ++expected[soak::PAGE_FAULT];  // wend, frame open
        ++expected[soak::PAGE_FAULT];                  // the helper thread that returns
        if (v % 3 == 0) ++expected[soak::INVALID_OPCODE];  // the leaf
        ++expected[soak::PAGE_FAULT];                  // our own returning thread
        bool same = true;
        uint32_t total = 0;
        for (uint32_t i = 0; i <= VECTORS; ++i) {
            same = same && log.faults[i] - before[i] == expected[i];
            total += log.faults[i] - before[i];
        }
        faults += total;
        if (log.lost == lost) {
            if (!c.check(same, "the round's faults by vector")) {
                dided::Text line;
                line.add("[soak] round ").add_unsigned(round).add(": faults 0/6/13/14 = ");
                line.add_unsigned(log.faults[0] - before[0]).add('/').add_unsigned(log.faults[6] - before[6]);
                line.add('/').add_unsigned(log.faults[13] - before[13]).add('/');
                line.add_unsigned(log.faults[14] - before[14]).add('\n');
                if (c.print) line.write();
            }
        } else {
            c.check(false, "kernel log overwritten before it was read");
        }
        c.equal(log.child_failures - child_failures, 0, "failure lines of the helpers");
    }

    // A level line gives the system test a still moment: all of the round's
    // processes are gone and nothing runs until a key arrives (or ACK_TICKS
    // pass), so that the harness can read the kernel's heap break from
    // outside and account for every free page. Before the line is printed
    // the program takes the focus and drops keys left over from a late
    // answer; after it, it waits for the key.
    void prepare_acknowledge() {
        dided::focus(OWN_PID);  // a helper may have left the focus elsewhere
        abi::InputEvent event = {};
        while (dided::input_poll(&event, 1) == 1 && event.type != abi::INPUT_EVENT_NONE) {
        }
    }

    void wait_acknowledge(const char* what, uint32_t round) {
        abi::InputEvent event = {};
        const long start = dided::ticks();
        for (;;) {
            const long waited = dided::ticks() - start;
            if (waited >= static_cast<long>(ACK_TICKS)) break;
            if (dided::input_poll(&event, ACK_TICKS - static_cast<uint32_t>(waited)) == 1 &&
                event.type == abi::INPUT_EVENT_KEY)
                return;
        }
        dided::Text line;
        line.add("soak: ").add(what).add(' ').add_unsigned(round).add(" not acknowledged\n");
        line.write();
    }

    void take_base() {
        base = level();
        prepare_acknowledge();
        dided::Text line;
        line.add("soak: base heap ").add(base.heap).add(" pages ").add_unsigned(base.pages);
        line.add(" processes ").add(base.processes).add(" threads ").add(base.threads);
        line.add(" slots ").add(base.slots).add('\n');
        line.write();
        wait_acknowledge("base", 1);
    }

    void checkpoint(uint32_t round) {
        const Level now = level();
        c.equal(now.processes, base.processes, "processes back at the base");
        c.equal(now.threads, base.threads, "threads back at the base");
        c.check(now.slots >= base.slots && now.slots <= base.slots + SLOT_SLACK, "thread slots stay bounded");
        const long added_slots = now.slots - base.slots;
        const long kept = added_slots * THREAD_RECORD_MAX + 4 * (slot_capacity(now.slots) - slot_capacity(base.slots));
        const long grown = now.heap - base.heap;
        // Kernel heap pages are never given back. The heap in use can be
        // back at the base while its free space is split differently, in
        // pieces a block no longer fits in (a freed block merges only with
        // free blocks after it), so that the heap has grown at its end: a
        // round's blocks then lie past the old end at most once.
        const long round_pages = (peak_heap - base.heap + 4095) / 4096 + 1;
        const long lost_pages = static_cast<long>(base.pages) - static_cast<long>(now.pages);
        if (added_slots == 0) {
            c.equal(now.heap, base.heap, "kernel heap back at the base");
            c.check(lost_pages >= 0 && lost_pages <= round_pages, "free pages back at the base but for heap growth");
        } else {
            c.check(grown >= 0 && grown <= kept, "kernel heap grew by thread records only");
            // The records take pages at the heap's end or the free space a
            // round's blocks used, which then go past the old end once: at
            // most the records and a round's peak, and a page table.
            const long heap_pages = (grown + 4095) / 4096 + round_pages + 1;
            c.check(lost_pages <= heap_pages, "free pages went only to the grown heap");
        }
        prepare_acknowledge();
        dided::Text line;
        line.add("soak: round ").add_unsigned(round).add(" heap ").add(now.heap).add(" pages ");
        line.add_unsigned(now.pages).add(" processes ").add(now.processes).add(" threads ").add(now.threads);
        line.add('\n');
        line.write();
        if (added_slots != 0) {
            line.add("soak: round ").add_unsigned(round).add(" thread slots ").add(now.slots).add(" (base ");
            line.add(base.slots).add(")\n");
            line.write();
        }
        wait_acknowledge("round", round);
    }

    // The new files and directories are all there, with their sizes.
    void final_checks() {
        abi::DirectoryEntry entry = {};
        const long root = dided::file_root_inode();
        uint32_t directory = 0xFFFFFFFF;
        uint32_t found = 0;
        for (uint32_t n = 0; root >= 0 && dided::directory_child(static_cast<uint32_t>(root), n, &entry) == 1; ++n) {
            if (strcmp(entry.name, "soak") == 0) directory = entry.inode;
        }
        uint32_t soak_dir = directory;
        directory = 0xFFFFFFFF;
        for (uint32_t n = 0; soak_dir != 0xFFFFFFFF && dided::directory_child(soak_dir, n, &entry) == 1; ++n) {
            if (strcmp(entry.name, "new") == 0) directory = entry.inode;
        }
        uint32_t files = 0, directories = 0;
        for (uint32_t n = 0; directory != 0xFFFFFFFF && dided::directory_child(directory, n, &entry) == 1; ++n) {
            ++found;
            uint32_t position = 1;
            const uint32_t round = test::parse_number(entry.name, position);
            if (entry.name[0] == 'f' && entry.type == abi::DIRECTORY_ENTRY_FILE) {
                files += entry.size == soak::new_file_length(round) ? 1 : 0;
            } else if (entry.name[0] == 'd' && entry.type == abi::DIRECTORY_ENTRY_DIRECTORY) {
                ++directories;
            }
        }
        c.equal(found, ROUNDS / soak::NEW_FILE_EVERY + ROUNDS / soak::NEW_DIRECTORY_EVERY, "entries in /soak/new");
        c.equal(files, ROUNDS / soak::NEW_FILE_EVERY, "new files with their sizes");
        c.equal(directories, ROUNDS / soak::NEW_DIRECTORY_EVERY, "new directories");
    }
};

}  // namespace

DIDED_ENTRY int main() {
    Soak* soak = new Soak;
    soak->run();
    dided::exit(0);
}
