// The first program of the hostile-program test kernel (dided-test-hostile):
// the watcher.
//
// 1. Bad pointers: every call that takes a pointer, given each bad pointer
//    (null, kernel 0x1000 and 0x00100000, a range that runs from the last
//    mapped bytes of the stack into the unmapped page above, one that runs
//    from kernel into user space, the user-space end, the frame buffer's
//    supervisor mapping and, for calls that write, read-only code) answers
//    its documented error and changes nothing: a snapshot of everything the
//    call could have touched is taken before and compared after.
// 2. A graphics frame does not let input_poll wait for ever.
// 3. Ring-3 faults: for each case a child is spawned from the test disk; it
//    must end, alone, with exactly one "[Ring3] Hata" line in the kernel log
//    carrying the expected vector and error code. The cases: the privileged,
//    port and segment instructions of hostile.h, int N for every vector N
//    but 0x80, writes to code, reads and writes of kernel pages, and threads
//    that end while their graphics frame is open.
// 4. A watching sibling ("pulse") kept counting all along; nothing leaked.
// Prints failures and "N passed, N failed"; ends with status 0.
#include "common/check.h"
#include "fuzz/shapes.h"
#include "hostile/hostile.h"
#include "runtime/text.h"

namespace {

using hostile::STACK_END;

constexpr uint32_t EDGE = STACK_END - 16;
constexpr uint32_t CANARY = 0x5AA5C33C;
constexpr const char* DATA_FILE = "/hostile/data";
constexpr const char* DATA_TEXT = "hostile data 0123456789";
constexpr uint32_t DATA_LENGTH = 23;

// ---- The kernel log, followed with call 47 ------------------------------

struct Log {
    uint32_t cursor = 0;
    // Skips everything written so far.
    void skip() {
        char buffer[256];
        while (dided::log_read(buffer, sizeof(buffer), &cursor) > 0) {
        }
    }
    // Bytes written since the last skip or read (at most `capacity` - 1).
    uint32_t read(char* text, uint32_t capacity) {
        uint32_t used = 0;
        for (;;) {
            const long got = dided::log_read(text + used, capacity - 1 - used, &cursor);
            if (got <= 0) break;
            used += static_cast<uint32_t>(got);
            if (used + 1 >= capacity) break;
        }
        text[used] = '\0';
        return used;
    }
};

uint32_t parse_hex(const char* text, uint32_t& position) {
    uint32_t value = 0;
    for (;; ++position) {
        const char c = text[position];
        uint32_t digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return value;
        value = value * 16 + digit;
    }
}

// The fault lines in `text`: their number, and the vector and error of the
// first one.
uint32_t find_faults(const char* text, uint32_t& vector, uint32_t& error) {
    const char marker[] = "[Ring3] Hata: vector=";
    uint32_t found = 0;
    for (uint32_t i = 0; text[i] != '\0'; ++i) {
        if (strncmp(text + i, marker, sizeof(marker) - 1) != 0) continue;
        uint32_t position = i + sizeof(marker) - 1;
        const uint32_t v = test::parse_number(text, position);
        uint32_t e = 0xFFFFFFFF;
        if (strncmp(text + position, " error=0x", 9) == 0) {
            position += 9;
            e = parse_hex(text, position);
        }
        if (found++ == 0) {
            vector = v;
            error = e;
        }
    }
    return found;
}

// ---- Snapshots of what a refused call could change ---------------------

uint32_t checksum(uint32_t address, uint32_t bytes) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < bytes; ++i) sum = sum * 31 + reinterpret_cast<const volatile uint8_t*>(address)[i];
    return sum;
}

struct World {
    uint32_t dir_inode = 0;    // /hostile
    uint32_t good[4] = {};     // a companion buffer, must stay as it is
};

struct Snapshot {
    long threads;
    long processes;
    char name[24];
    uint32_t edge[4];
    uint32_t code;
    uint32_t good[4];
    uint32_t children;
    uint32_t data;
    long focus;
};

uint32_t count_children(uint32_t inode) {
    uint32_t n = 0;
    abi::DirectoryEntry entry = {};
    while (dided::directory_child(inode, n, &entry) == 1) ++n;
    return n;
}

uint32_t data_checksum() {
    const long fd = dided::file_open(DATA_FILE);
    if (fd < 0) return 0;
    char text[64] = {};
    const long got = dided::read(static_cast<uint32_t>(fd), text, sizeof(text));
    dided::file_close(static_cast<uint32_t>(fd));
    return got < 0 ? 0 : checksum(reinterpret_cast<uint32_t>(text), static_cast<uint32_t>(got)) + got;
}

void take(Snapshot& s, const World& w) {
    s.threads = dided::thread_count();
    s.processes = dided::process_count();
    abi::ThreadInfo info = {};
    dided::thread_info(static_cast<uint32_t>(dided::thread_id()), &info);
    memcpy(s.name, info.name, sizeof(s.name));
    for (uint32_t i = 0; i < 4; ++i) s.edge[i] = reinterpret_cast<const volatile uint32_t*>(EDGE)[i];
    s.code = checksum(0x40000000, 512);
    memcpy(s.good, w.good, sizeof(s.good));
    s.children = count_children(w.dir_inode);
    s.data = data_checksum();
    s.focus = dided::input_focus();
}

bool same(const Snapshot& a, const Snapshot& b) {
    return a.threads == b.threads && a.processes == b.processes && strcmp(a.name, b.name) == 0 &&
           memcmp(a.edge, b.edge, sizeof(a.edge)) == 0 && a.code == b.code && memcmp(a.good, b.good, sizeof(a.good)) == 0 &&
           a.children == b.children && a.data == b.data && a.focus == b.focus;
}

// ---- The pointer table ------------------------------------------------------

// Placeholders in the argument templates.
constexpr uint32_t P_BAD = 0xA0000001;   // the bad pointer under test
constexpr uint32_t P_BUF = 0xA0000002;   // a writable buffer
constexpr uint32_t P_GOOD = 0xA0000003;  // the companion buffer (World::good)
constexpr uint32_t P_TEXT = 0xA0000004;  // readable text
constexpr uint32_t P_DATA = 0xA0000005;  // path of the data file
constexpr uint32_t P_NEW = 0xA0000006;   // path of a node that does not exist
constexpr uint32_t P_NAME = 0xA0000007;  // a name
constexpr uint32_t P_FD = 0xA0000008;    // a descriptor open on the data file
constexpr uint32_t P_DIR = 0xA0000009;   // inode of /hostile
constexpr uint32_t P_SELF = 0xA000000A;  // own process id
constexpr uint32_t P_ENTRY = 0xA000000B; // a thread entry that ends at once
constexpr uint32_t P_CHILD = 0xA000000C; // path of the child program

// What the call does with the pointer.
enum Use : uint8_t {
    READS,    // reads `size` bytes
    WRITES,   // writes `size` bytes (read-only code is a bad pointer too)
    STRING,   // reads a NUL-terminated string
    BYTE,     // checks one readable byte (thread entry and first argument)
};

struct PointerCase {
    const char* what;
    uint32_t number;
    uint32_t args[5];
    Use use;
    uint32_t size;
    long null_result;  // documented result for a null pointer
};

constexpr long BAD = abi::ERROR_BAD_ADDRESS;

constexpr PointerCase POINTER_CASES[] = {
    {"write", abi::SYSCALL_WRITE, {1, P_BAD, 8}, READS, 8, BAD},
    {"read standard input", abi::SYSCALL_READ, {0, P_BAD, 8}, WRITES, 8, BAD},
    {"read a file", abi::SYSCALL_READ, {P_FD, P_BAD, 8}, WRITES, 8, BAD},
    {"file_open", abi::SYSCALL_FILE_OPEN, {P_BAD, 0}, STRING, 0, BAD},
    {"directory_child", abi::SYSCALL_DIRECTORY_CHILD, {P_DIR, 0, P_BAD}, WRITES, 60, BAD},
    {"input_poll", abi::SYSCALL_INPUT_POLL, {P_BAD, 1}, WRITES, 16, BAD},
    {"graphics_draw_text", abi::SYSCALL_GRAPHICS_DRAW_TEXT, {0, 0, P_BAD, 8, 0xFFFFFFFF}, READS, 8, BAD},
    {"graphics_screen_size", abi::SYSCALL_GRAPHICS_SCREEN_SIZE, {P_BAD}, WRITES, 8, BAD},
    {"graphics_blit", abi::SYSCALL_GRAPHICS_BLIT, {0, 0, P_BAD, 2, 2}, READS, 16, BAD},
    {"log_snapshot", abi::SYSCALL_LOG_SNAPSHOT, {P_BAD, 16}, WRITES, 16, BAD},
    {"create_thread entry", abi::SYSCALL_CREATE_THREAD, {P_BAD, P_BUF, 0, 0, P_NAME}, BYTE, 1, BAD},
    {"create_thread argument", abi::SYSCALL_CREATE_THREAD, {P_ENTRY, P_BAD, 0, 0, P_NAME}, BYTE, 1, BAD},
    {"create_thread name", abi::SYSCALL_CREATE_THREAD, {P_ENTRY, P_BUF, 0, 0, P_BAD}, STRING, 0, BAD},
    {"thread_info", abi::SYSCALL_THREAD_INFO, {0, P_BAD}, WRITES, 52, BAD},
    {"system_info", abi::SYSCALL_SYSTEM_INFO, {P_BAD}, WRITES, 96, BAD},
    {"set_thread_name", abi::SYSCALL_SET_THREAD_NAME, {P_BAD}, STRING, 0, BAD},
    {"process_info", abi::SYSCALL_PROCESS_INFO, {0, P_BAD}, WRITES, 44, BAD},
    {"spawn path", abi::SYSCALL_SPAWN, {P_BAD, P_NAME}, STRING, 0, BAD},
    {"spawn name", abi::SYSCALL_SPAWN, {P_CHILD, P_BAD}, STRING, 0, BAD},
    {"graphics_cursor_position x", abi::SYSCALL_GRAPHICS_CURSOR_POSITION, {P_BAD, P_GOOD}, WRITES, 4, BAD},
    {"graphics_cursor_position y", abi::SYSCALL_GRAPHICS_CURSOR_POSITION, {P_GOOD, P_BAD}, WRITES, 4, BAD},
    {"rtc_time", abi::SYSCALL_RTC_TIME, {P_BAD}, WRITES, 24, BAD},
    {"terminal_send", abi::SYSCALL_TERMINAL_SEND, {P_SELF, P_BAD, 8}, READS, 8, BAD},
    {"log_read buffer", abi::SYSCALL_LOG_READ, {P_BAD, 16, P_GOOD}, WRITES, 16, BAD},
    {"log_read cursor", abi::SYSCALL_LOG_READ, {P_GOOD, 16, P_BAD}, WRITES, 4, BAD},
    {"file_write path", abi::SYSCALL_FILE_WRITE, {P_BAD, P_TEXT, 8}, STRING, 0, BAD},
    {"file_write data", abi::SYSCALL_FILE_WRITE, {P_DATA, P_BAD, 8}, READS, 8, BAD},
    {"file_create", abi::SYSCALL_FILE_CREATE, {P_BAD}, STRING, 0, BAD},
    {"directory_create", abi::SYSCALL_DIRECTORY_CREATE, {P_BAD}, STRING, 0, BAD},
    {"serial_write", abi::SYSCALL_SERIAL_WRITE, {P_BAD}, STRING, 0, abi::ERROR_NO_TEXT},
    {"spawn_args path", abi::SYSCALL_SPAWN_ARGS, {P_BAD, P_NAME, P_TEXT}, STRING, 0, BAD},
    {"spawn_args name", abi::SYSCALL_SPAWN_ARGS, {P_CHILD, P_BAD, P_TEXT}, STRING, 0, BAD},
    {"spawn_args arguments", abi::SYSCALL_SPAWN_ARGS, {P_CHILD, P_NAME, P_BAD}, STRING, 0, BAD},
    {"process_arguments", abi::SYSCALL_PROCESS_ARGUMENTS, {P_BAD, 16}, WRITES, 16, BAD},
    {"file_delete", abi::SYSCALL_FILE_DELETE, {P_BAD}, STRING, 0, BAD},
    {"file_rename from", abi::SYSCALL_FILE_RENAME, {P_BAD, P_NEW}, STRING, 0, BAD},
    {"file_rename to", abi::SYSCALL_FILE_RENAME, {P_DATA, P_BAD}, STRING, 0, BAD},
};

// Pointer arguments checked elsewhere: terminal_read's buffer is looked at
// only for a caller that is a terminal, so the "term" child checks it
// (child.cpp).
struct CheckedElsewhere {
    uint32_t number;
    uint32_t position;  // 0 = EBX
};
constexpr CheckedElsewhere CHECKED_ELSEWHERE[] = {{abi::SYSCALL_TERMINAL_READ, 0}};

// Every register through which a call's wrapper passes a pointer (from the
// list of calls) has a case that puts the bad pointer there. A call appended
// to the list with a pointer argument stops the build here until it has one.
constexpr bool every_pointer_has_a_case() {
    for (uint32_t number = 0; number < abi::SYSCALL_COUNT; ++number) {
        const shapes::CallShape shape = shapes::of(number);
        for (uint32_t position = 0; position < 5; ++position) {
            if (((shape.pointers >> position) & 1) == 0) continue;
            bool covered = false;
            for (const PointerCase& item : POINTER_CASES) {
                covered = covered || (item.number == number && item.args[position] == P_BAD);
            }
            for (const CheckedElsewhere& other : CHECKED_ELSEWHERE) {
                covered = covered || (other.number == number && other.position == position);
            }
            if (!covered) return false;
        }
    }
    return true;
}
static_assert(every_pointer_has_a_case(), "every pointer argument of every call has a bad-pointer case");

void entry_that_ends(void*, uint32_t) { dided::exit_thread(); }

struct BadPointer {
    const char* what;
    uint32_t address;  // 0xFFFFFFFF: the straddling one, placed per case
};

constexpr uint32_t STRADDLE = 0xFFFFFFFF;
constexpr uint32_t CODE_POINTER = 0xFFFFFFFE;

constexpr BadPointer BAD_POINTERS[] = {
    {"null", 0},
    {"kernel 0x1000", 0x1000},
    {"kernel 0x00100000", 0x00100000},
    {"mapped bytes then an unmapped page", STRADDLE},
    {"kernel into user space", 0x3FFFFFFC},
    {"end of user space", 0xFFBFFFFC},
    {"frame buffer", 0xFD000000},
    {"unmapped user page", 0x80000000},
    {"read-only code", CODE_POINTER},
};

// Fills the stack edge: the canary, and for string cases "/abc" without a
// NUL in its last four bytes.
void prepare_edge(Use use) {
    auto* words = reinterpret_cast<volatile uint32_t*>(EDGE);
    for (uint32_t i = 0; i < 4; ++i) words[i] = CANARY;
    if (use == STRING) memcpy(reinterpret_cast<void*>(STACK_END - 4), "/abc", 4);
}

// The address of a bad pointer for a case; 0 when it does not apply (the
// straddle for one-byte checks, code for calls that only read).
bool place(const BadPointer& bad, const PointerCase& item, uint32_t& address) {
    if (bad.address == CODE_POINTER) {
        if (item.use != WRITES) return false;
        address = reinterpret_cast<uint32_t>(&entry_that_ends);
        return true;
    }
    if (bad.address == STRADDLE) {
        if (item.use == BYTE) return false;
        // Fewer mapped bytes than the call needs.
        address = item.use == STRING ? STACK_END - 4 : STACK_END - (item.size > 4 ? 4 : item.size / 2);
        return true;
    }
    address = bad.address;
    return true;
}

void pointer_checks(test::Checks& c, World& w, Log& log) {
    uint8_t buffer[128] = {};
    const long fd = dided::file_open(DATA_FILE);
    c.check(fd >= 3, "the data file opens");
    const uint32_t self = test::own_pid();
    for (const PointerCase& item : POINTER_CASES) {
        for (const BadPointer& bad : BAD_POINTERS) {
            uint32_t address = 0;
            if (!place(bad, item, address)) continue;
            uint32_t a[5] = {};
            for (uint32_t i = 0; i < 5; ++i) {
                switch (item.args[i]) {
                case P_BAD: a[i] = address; break;
                case P_BUF: a[i] = reinterpret_cast<uint32_t>(buffer); break;
                case P_GOOD: a[i] = reinterpret_cast<uint32_t>(w.good); break;
                case P_TEXT: a[i] = reinterpret_cast<uint32_t>(DATA_TEXT); break;
                case P_DATA: a[i] = reinterpret_cast<uint32_t>(DATA_FILE); break;
                case P_NEW: a[i] = reinterpret_cast<uint32_t>("/hostile/new"); break;
                case P_NAME: a[i] = reinterpret_cast<uint32_t>("h"); break;
                case P_FD: a[i] = static_cast<uint32_t>(fd); break;
                case P_DIR: a[i] = w.dir_inode; break;
                case P_SELF: a[i] = self; break;
                case P_ENTRY: a[i] = reinterpret_cast<uint32_t>(&entry_that_ends); break;
                case P_CHILD: a[i] = reinterpret_cast<uint32_t>(hostile::CHILD); break;
                default: a[i] = item.args[i]; break;
                }
            }
            for (uint32_t& word : w.good) word = CANARY;
            prepare_edge(item.use);
            Snapshot before = {};
            take(before, w);
            log.skip();
            const long result = dided::syscall(item.number, a[0], a[1], a[2], a[3], a[4]);
            char text[128];
            const uint32_t logged = log.read(text, sizeof(text));
            Snapshot after = {};
            take(after, w);
            dided::Text what;
            what.add(item.what).add(" with ").add(bad.what);
            c.equal(result, address == 0 ? item.null_result : BAD, what.data());
            what.add(" changes nothing");
            c.check(same(before, after) && logged == 0, what.data());
        }
    }
    // Refused reads left the file position at the start.
    char start[8] = {};
    c.equal(dided::read(static_cast<uint32_t>(fd), start, sizeof(start)), 8, "read the file after the refused reads");
    c.check(memcmp(start, DATA_TEXT, 8) == 0, "the refused reads did not move the file position");
    dided::file_close(static_cast<uint32_t>(fd));

    // heap_free takes an address, not a buffer: null is allowed, anything
    // outside the heap window is -14, inside a block -22; the block stays.
    const long block = dided::heap_alloc(64, 16);
    c.check(block > 0, "a heap block");
    const uint32_t addresses[] = {0x1000, 0x00100000, 0x40000000, STACK_END - 4, 0x43000000, 0xFFFFFFFF};
    c.equal(dided::heap_free(0), 0, "heap_free(0)");
    for (uint32_t address : addresses) c.equal(dided::heap_free(address), BAD, "heap_free outside the heap window");
    c.equal(dided::heap_free(static_cast<uint32_t>(block) + 8), abi::ERROR_INVALID_ARGUMENT, "heap_free inside a block");
    reinterpret_cast<volatile uint32_t*>(block)[0] = 7;
    c.equal(dided::heap_free(static_cast<uint32_t>(block)), 0, "the block survived the refused frees");
}

// ---- A frame and input -------------------------------------------------------

void frame_checks(test::Checks& c) {
    c.equal(dided::graphics_begin_frame(), 0, "begin_frame");
    abi::InputEvent event = {};
    c.equal(dided::input_poll(&event, 0), 1, "input_poll without a limit inside a frame returns");
    c.equal(event.type, abi::INPUT_EVENT_NONE, "with no event");
    c.equal(dided::input_poll(&event, 50), 1, "input_poll with a limit inside a frame returns");
    c.equal(dided::graphics_end_frame(), 0, "end_frame");
}

// ---- Faults ---------------------------------------------------------------------

struct Watch {
    uint32_t pulse = 0;
    long processes = 0;
    long threads = 0;
};

// Spawns the child `name`, waits until it is gone and checks the kernel log:
// `expect_fault` lines with the vector and error of `fault`.
void run_child(test::Checks& c, Log& log, const Watch& watch, const char* name, const hostile::Fault* fault) {
    log.skip();
    const long pid = dided::spawn(hostile::CHILD, name);
    dided::Text what;
    what.add(name).add(": the child ends");
    const bool gone = pid > 0 && test::wait_gone(static_cast<uint32_t>(pid), test::WAIT_ROUNDS);
    c.check(gone, what.data());
    char text[1024];
    log.read(text, sizeof(text));
    uint32_t vector = 0, error = 0;
    const uint32_t faults = find_faults(text, vector, error);
    dided::Text line;
    line.add(name).add(": fault lines");
    c.equal(faults, fault ? 1 : 0, line.data());
    if (fault && faults == 1) {
        line.clear();
        line.add(name).add(": vector");
        if (fault->vector != hostile::ANY_VECTOR) c.equal(vector, fault->vector, line.data());
        line.clear();
        line.add(name).add(": error code");
        c.equal(error & fault->error_mask, fault->error_value, line.data());
    }
    line.clear();
    line.add(name).add(": only the child ended");
    c.check(dided::process_count() == watch.processes && test::process_alive(watch.pulse), line.data());
}

void fault_checks(test::Checks& c, Log& log, const Watch& watch) {
    for (const hostile::Fault& fault : hostile::FAULT_CASES) run_child(c, log, watch, fault.name, &fault);
    for (uint32_t vector = 0; vector < 256; ++vector) {
        if (vector == 0x80) continue;
        dided::Text name;
        name.add("int ").add_unsigned(vector);
        // A gate of privilege 0 refuses ring 3: general protection with the
        // vector's IDT selector as the error code.
        const hostile::Fault fault = {name.data(), 13, vector * 8 + 2, hostile::EXACT};
        run_child(c, log, watch, name.data(), &fault);
    }
    run_child(c, log, watch, "frame thread exit", nullptr);
    run_child(c, log, watch, "frame exit", nullptr);
    // No frame is left open by the children.
    c.equal(dided::graphics_begin_frame(), 0, "no frame left open by the children");
    dided::graphics_end_frame();
}

uint32_t pulse_count(uint32_t pid) {
    char name[24] = {};
    if (!test::main_thread_name(pid, name) || strncmp(name, "pulse ", 6) != 0) return 0;
    uint32_t position = 6;
    return test::parse_number(name, position);
}

}  // namespace

DIDED_ENTRY int main() {
    test::Checks c("[hostile] ");
    World world;
    const long root = dided::file_root_inode();
    abi::DirectoryEntry entry = {};
    for (uint32_t n = 0; root >= 0 && dided::directory_child(static_cast<uint32_t>(root), n, &entry) == 1; ++n) {
        if (strcmp(entry.name, "hostile") == 0) world.dir_inode = entry.inode;
    }
    c.check(world.dir_inode != 0, "the /hostile directory");
    const uint32_t heap_before = static_cast<uint32_t>(dided::kernel_heap_used());

    Watch watch;
    const long pulse = dided::spawn(hostile::CHILD, "pulse");
    watch.pulse = pulse > 0 ? static_cast<uint32_t>(pulse) : 0;
    c.check(watch.pulse != 0 && test::wait_name(watch.pulse, "pulse 1", test::WAIT_ROUNDS), "the watching sibling runs");
    // The sibling took the focus when it was spawned; the first program
    // takes it back, so that the snapshots see a steady focus.
    dided::focus(test::own_pid());
    watch.processes = dided::process_count();
    watch.threads = dided::thread_count();
    const uint32_t pulse_start = pulse_count(watch.pulse);

    Log log;
    pointer_checks(c, world, log);
    frame_checks(c);

    const long term = dided::spawn(hostile::CHILD, "term");
    uint32_t passed = 0, failed = 0, mask = 0;
    const bool reported = term > 0 && test::read_report(static_cast<uint32_t>(term), test::WAIT_ROUNDS, passed, failed, mask);
    c.add_report("terminal buffers", reported, passed, failed, mask);
    if (term > 0) {
        // It ends with the user task; until then it only sleeps.
        watch.processes = dided::process_count();
    }

    fault_checks(c, log, watch);

    c.check(pulse_count(watch.pulse) > pulse_start, "the watching sibling went on counting");
    c.equal(dided::thread_count(), watch.threads + (term > 0 ? 1 : 0), "no thread of a child is left");
    {
        dided::Text line;
        line.add("[hostile] kernel heap ").add_unsigned(heap_before).add(" -> ");
        line.add_unsigned(static_cast<uint32_t>(dided::kernel_heap_used())).add('\n');
        line.write();
    }
    dided::write(abi::STDOUT, "\n", 1);
    c.summary();
    dided::exit(0);
}
