// /soak/helper on the soak disk: one process of a soak round, in the role its
// process name gives (see soak.h). It waits at the gate first, does its part
// and ends the way its role says. Anything that does not go as expected is
// printed as a "[soak child] FAIL ..." line into the kernel log, where the
// soak program counts it.
#include "soak/soak.h"

namespace {

using test::Checks;

constexpr uint32_t NO_THREAD = 0xFFFFFFFF;

// Waits until thread 0 carries GATE_OPEN; false after the usual bound.
bool wait_gate() {
    for (uint32_t round = 0; round < test::WAIT_ROUNDS; ++round) {
        abi::ThreadInfo main = {};
        if (dided::thread_info(0, &main) == 0 && strcmp(main.name, soak::GATE_OPEN) == 0) return true;
        test::pause_round(round);
    }
    return false;
}

// Takes `count` user heap blocks of varied sizes, writes them and frees every
// other one; the rest go with the process.
void use_heap(Checks& c, uint32_t count, uint32_t seed) {
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t size = 16 + ((seed + i) * 1500) % 9000;
        const long block = dided::heap_alloc(size, 16);
        if (!c.check(block >= 0x41000000, "heap_alloc")) return;
        auto* bytes = reinterpret_cast<volatile uint8_t*>(block);
        bytes[0] = 1;
        bytes[size - 1] = 2;
        if (i % 2 == 0) c.equal(dided::heap_free(static_cast<uint32_t>(block)), 0, "heap_free");
    }
}

[[noreturn]] void fault(uint32_t kind) {
    switch (kind) {
    case 0:
        asm volatile("xor %%ecx, %%ecx\n\tdiv %%ecx" ::: "eax", "ecx", "edx");
        break;
    case 1:
        *reinterpret_cast<volatile uint32_t*>(0x40000000) = 0;  // read-only code
        break;
    case 2:
        (void)*reinterpret_cast<volatile uint32_t*>(0x00100000);  // the kernel
        break;
    case 3:
        asm volatile("cli");
        break;
    default: {
        // Jumps to address 0, as a main function returning does.
        void (*volatile nowhere)() = nullptr;
        nowhere();
    }
    }
    dided::exit(99);  // not reached when the fault ends the process
}

void draw(Checks& c, uint32_t colour) {
    c.equal(dided::graphics_clear(colour), 0, "clear");
    c.equal(dided::graphics_fill_rect(10, 10, 60, 30, colour ^ 0x00FFFFFF), 60 * 30, "fill_rect");
    const char text[] = "soak";
    c.equal(dided::graphics_draw_text(8, 60, text, 4, 0xFF000000), 4, "draw_text");
}

void window(Checks& c, uint32_t x, uint32_t colour) {
    c.equal(dided::window_create(x, soak::WINDOW_Y, soak::WINDOW_W, soak::WINDOW_H), 0, "window_create");
    c.equal(dided::graphics_begin_frame(), 0, "begin_frame");
    draw(c, colour);
    c.equal(dided::graphics_end_frame(), 0, "end_frame");
}

void role_win(Checks& c, uint32_t v) {
    window(c, soak::WIN_X, 0xFF2060A0 + v);
    c.equal(dided::graphics_begin_frame(), 0, "second begin_frame");
    c.equal(dided::graphics_fill_rect(0, 80, soak::WINDOW_W, 20, 0xFF00A000), soak::WINDOW_W * 20, "second fill");
    c.equal(dided::graphics_end_frame(), 0, "second end_frame");
    if (v % 2 == 1) c.equal(dided::minimize(), 0, "minimize");
}

void role_wend(Checks& c, uint32_t v) {
    window(c, soak::WEND_X, 0xFFA02060);
    c.equal(dided::graphics_begin_frame(), 0, "begin_frame left open");
    c.equal(dided::graphics_fill_rect(0, 0, 20, 20, 0xFFFFFF00), 400, "fill in the open frame");
    if (v % 2 == 1) *reinterpret_cast<volatile uint32_t*>(0) = 1;  // ends the process, frame open
}

void role_wmove(Checks& c, uint32_t) {
    window(c, soak::WMOVE_X, 0xFF60A020);
    c.equal(dided::graphics_begin_frame(), 0, "begin_frame to move");
    c.equal(dided::window_move(soak::WMOVE_TO_X, soak::WMOVE_TO_Y), 0, "window_move");
    // The count is of the clip rectangle (the whole screen), not the window.
    c.equal(dided::graphics_fill_rect(0, 0, 1024, 768, 0xFF208020), 1024 * 768, "fill all");
    c.equal(dided::graphics_end_frame(), 0, "end_frame after the move");
    c.equal(dided::graphics_begin_frame(), 0, "begin_frame to move back");
    c.equal(dided::window_move(soak::WMOVE_X, soak::WINDOW_Y), 0, "window_move back");
    c.equal(dided::graphics_end_frame(), 0, "end_frame after moving back");
}

// Shared with the helper's threads (on the main stack, which is user memory).
struct ThreadShared {
    volatile uint32_t finished;
    volatile uint32_t bad;
};

void ending_thread(void* first, uint32_t seed) {
    auto* shared = static_cast<ThreadShared*>(first);
    for (uint32_t i = 0; i < 4; ++i) {
        const long block = dided::heap_alloc(64 + seed * 100, 16);
        if (block < 0x41000000) {
            shared->bad = shared->bad + 1;
            break;
        }
        *reinterpret_cast<volatile uint32_t*>(block) = seed;
        if (dided::heap_free(static_cast<uint32_t>(block)) != 0) shared->bad = shared->bad + 1;
        dided::yield();
    }
    shared->finished = shared->finished + 1;
    dided::exit_thread();
}

void returning_thread(void* first, uint32_t) {
    auto* shared = static_cast<ThreadShared*>(first);
    shared->finished = shared->finished + 1;
}

void sleeping_thread(void*, uint32_t) { test::idle_for_ever(); }

// Waits until thread `index` is no longer this process's thread named `name`.
bool thread_gone(uint32_t index, uint32_t pid, const char* name) {
    for (uint32_t round = 0; round < test::WAIT_ROUNDS; ++round) {
        abi::ThreadInfo info = {};
        if (dided::thread_info(index, &info) != 0 || info.process_id != pid || strcmp(info.name, name) != 0)
            return true;
        test::pause_round(round);
    }
    return false;
}

// Live threads of process `pid`. Thread indices do not move, so unlike a
// walk over the process list (whose indices shift when a process ends) this
// cannot miss one of them.
long live_threads(uint32_t pid) {
    long count = 0;
    const long slots = dided::thread_slot_count();
    for (long i = 0; i < slots; ++i) {
        abi::ThreadInfo info = {};
        if (dided::thread_info(static_cast<uint32_t>(i), &info) == 0 && info.process_id == pid) ++count;
    }
    return count;
}

void role_threads(Checks& c, uint32_t v, uint32_t pid) {
    ThreadShared shared = {0, 0};
    const long ending = dided::create_thread(ending_thread, &shared, v, "soak ends");
    const long returning = dided::create_thread(returning_thread, &shared, v, "soak returns");
    const long sleeping = dided::create_thread(sleeping_thread, &shared, v, "soak sleeps");
    c.check(ending >= 2 && returning >= 2 && sleeping >= 2, "create_thread");
    if (ending >= 0) c.check(thread_gone(static_cast<uint32_t>(ending), pid, "soak ends"), "ending thread gone");
    if (returning >= 0)
        c.check(thread_gone(static_cast<uint32_t>(returning), pid, "soak returns"), "returning thread gone");
    c.equal(shared.finished, 2, "threads finished");
    c.equal(shared.bad, 0, "thread heap use");
    c.equal(live_threads(pid), 2, "main and sleeper left");
    if (v % 2 == 1) dided::exit_thread();  // the main thread: ends the process, sleeper too
}

// Reads `length` bytes from `fd` in reads of up to `chunk` into `buffer`.
long read_all(uint32_t fd, char* buffer, uint32_t length, uint32_t chunk) {
    uint32_t total = 0;
    while (total < length) {
        const long n = dided::read(fd, buffer + total, length - total < chunk ? length - total : chunk);
        if (n <= 0) return n < 0 ? n : static_cast<long>(total);
        total += static_cast<uint32_t>(n);
    }
    return static_cast<long>(total);
}

void role_files(Checks& c, uint32_t v) {
    char* buffer = new char[soak::PATTERN_SIZE];
    const long first = dided::file_open(soak::PATTERN);
    const long second = dided::file_open(soak::PATTERN);
    c.check(first >= 3 && second >= 3 && first != second, "two descriptors");
    if (first >= 3) {
        c.equal(read_all(static_cast<uint32_t>(first), buffer, soak::PATTERN_SIZE, 700 + v * 100),
                soak::PATTERN_SIZE, "read the pattern");
        bool same = true;
        for (uint32_t i = 0; i < soak::PATTERN_SIZE; ++i) same = same && buffer[i] == soak::pattern_byte(i);
        c.check(same, "pattern content");
    }
    if (second >= 3) {
        c.equal(read_all(static_cast<uint32_t>(second), buffer, 10, 10), 10, "read through the second");
        c.check(memcmp(buffer, "0123456789", 10) == 0, "second descriptor starts at 0");
    }
    const uint32_t length = soak::child_length(v);
    char* data = new char[length];
    for (uint32_t i = 0; i < length; ++i) data[i] = soak::content_byte(v, i);
    c.equal(dided::file_write(soak::CHILD_FILE, data, length), length, "rewrite the child file");
    const long third = dided::file_open(soak::CHILD_FILE);
    c.check(third >= 3, "third descriptor");
    if (third >= 3) {
        c.equal(read_all(static_cast<uint32_t>(third), buffer, length + 1, 512), length, "read it back");
        c.check(memcmp(buffer, data, length) == 0, "child file content");
    }
    // The descriptors stay open: ending the process closes them.
}

// The leaf: its process id and main thread.
struct Leaf {
    uint32_t pid = 0;
    uint32_t thread = NO_THREAD;
    char name[8] = "leaf 0";
};

// Spawns the leaf and finds its main thread among the thread slots (the
// soak program may already have opened the gate, and walking the process
// list while other processes end can miss a record).
void role_nest_before_gate(Checks& c, uint32_t v, Leaf& leaf) {
    leaf.name[5] = static_cast<char>('0' + v);
    const long pid = dided::spawn(soak::HELPER, leaf.name);
    if (!c.check(pid > 0, "spawn leaf")) return;
    leaf.pid = static_cast<uint32_t>(pid);
    const long slots = dided::thread_slot_count();
    for (long i = 0; i < slots; ++i) {
        abi::ThreadInfo info = {};
        if (dided::thread_info(static_cast<uint32_t>(i), &info) == 0 && info.process_id == leaf.pid) {
            leaf.thread = static_cast<uint32_t>(i);
            return;
        }
    }
    // Not an error: the leaf may have ended already.
}

}  // namespace

DIDED_ENTRY int main() {
    // The main thread carries the process name given to spawn. (Looking the
    // process up in the process list could miss it while other processes
    // end: their records shift the indices of that list.)
    abi::ThreadInfo me = {};
    Checks c(soak::CHILD_PREFIX);
    if (!c.equal(dided::thread_info(static_cast<uint32_t>(dided::thread_id()), &me), 0, "own thread record"))
        dided::exit(1);
    const uint32_t pid = me.process_id;
    const char* name = me.name;
    const uint32_t length = strlen(name);
    const uint32_t v = length >= 2 && name[length - 1] >= '0' && name[length - 1] <= '9'
                           ? static_cast<uint32_t>(name[length - 1] - '0')
                           : 0;
    auto is = [&](const char* role) {
        const uint32_t n = strlen(role);
        return length == n + 2 && strncmp(name, role, n) == 0 && name[n] == ' ';
    };

    Leaf leaf;
    if (is("nest")) role_nest_before_gate(c, v, leaf);
    if (!c.check(wait_gate(), "the gate did not open")) dided::exit(1);

    if (is("exit")) {
        use_heap(c, 6, v);
        dided::exit(static_cast<int32_t>(v));
    }
    if (is("fault")) fault(v % 5);
    if (is("leaf")) {
        if (v % 3 == 0) asm volatile("ud2");
        dided::exit(0);
    }
    if (is("win")) role_win(c, v);
    else if (is("wend")) role_wend(c, v);
    else if (is("wmove")) role_wmove(c, v);
    else if (is("threads")) role_threads(c, v, pid);
    else if (is("files")) role_files(c, v);
    else if (is("nest")) {
        // The leaf is gone once its main thread is (they end together).
        if (leaf.thread != NO_THREAD) c.check(thread_gone(leaf.thread, leaf.pid, leaf.name), "leaf gone");
    } else {
        c.check(false, "unknown role");
    }
    dided::exit(0);
}
