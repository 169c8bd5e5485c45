// The fuzzer's call engine: what each call may answer, how its arguments are
// drawn, the rules that keep every call in a form that returns, the check
// that a refused call changed nothing, and the two passes built on them.
#include "fuzz/fuzz.h"

#include "fuzz/shapes.h"
#include "runtime/text.h"

extern "C" char __dided_image_end[];

namespace fuzz {

namespace {

// ---- Argument kinds --------------------------------------------------------

enum Kind : uint8_t {
    K_NONE,    // unused register
    K_ANY,     // any value
    K_OUT,     // a buffer the kernel writes
    K_IN,      // a buffer the kernel reads
    K_PATH,    // a path to open or spawn
    K_NAME,    // a process or thread name
    K_LEN,     // a byte count
    K_FD,      // a descriptor
    K_PID,     // a process id
    K_TID,     // a thread index
    K_INDEX,   // an index into a list
    K_INODE,   // an inode index
    K_COORD,   // a screen coordinate
    K_DIM,     // a width or height
    K_COLOUR,  // a pixel value
    K_BOOL,    // a flag
    K_TICKS,   // sleep ticks (at most 1, see sanitise)
    K_TIMEOUT, // input time-out
    K_FREQ,    // a frequency in Hz
    K_MS,      // a duration in milliseconds
    K_HSIZE,   // a user-heap block size
    K_ALIGN,   // a user-heap alignment
    K_HADDR,   // a user-heap address to free
    K_ENTRY,   // a thread entry point
    K_ZERO,    // must be zero (file_open flags)
    K_N,       // the bound of random
    K_WPATH,   // a file to replace
    K_CPATH,   // a node to create
    K_DPATH,   // a node to delete or rename
    K_ARGS,    // an argument string for a new process
};

// Error numbers a call may answer, one bit each.
constexpr uint32_t error_bit(long error) {
    switch (error) {
    case -2: return 1u << 0;
    case -5: return 1u << 1;
    case -9: return 1u << 2;
    case -11: return 1u << 3;
    case -12: return 1u << 4;
    case -13: return 1u << 5;
    case -14: return 1u << 6;
    case -19: return 1u << 7;
    case -21: return 1u << 8;
    case -22: return 1u << 9;
    case -24: return 1u << 10;
    case -32: return 1u << 11;
    case -38: return 1u << 12;
    case -40: return 1u << 13;
    case -28: return 1u << 14;
    case -39: return 1u << 15;
    default: return 0;
    }
}

constexpr uint32_t E2 = error_bit(-2), E5 = error_bit(-5), E9 = error_bit(-9), E11 = error_bit(-11),
                   E12 = error_bit(-12), E13 = error_bit(-13), E14 = error_bit(-14), E19 = error_bit(-19),
                   E21 = error_bit(-21), E22 = error_bit(-22), E24 = error_bit(-24), E32 = error_bit(-32),
                   E40 = error_bit(-40), E28 = error_bit(-28), E39 = error_bit(-39);

// What a successful call may answer (a non-negative result), with aN the
// argument in register N (0 = EBX).
enum Success : uint8_t {
    S_ANY,         // any value
    S_ZERO,        // 0 only
    S_ONE,         // 1 only
    S_FLAG,        // 0 or 1
    S_AT_MOST_A0,  // at most a0
    S_AT_MOST_A1,  // at most a1
    S_AT_MOST_A2,  // at most a2
    S_BELOW_A1,    // less than a1
    S_EQUALS_A2,   // a2 exactly
    S_EQUALS_A3,   // a3 exactly
    S_DESCRIPTOR,  // a file descriptor, 3 to 10
    S_PROCESS_ID,  // a process id, 1 or more
    S_INODE,       // an inode index, at most 0xFFFF
    S_PIXELS,      // at most a2 * a3 (the pixels of the rectangle)
    S_HEAP_BLOCK,  // an address in the heap window aligned as a1 asks
};

// What the fuzzer knows about a call: its number, how often the random phase
// picks it, the kind of each argument register (EBX, ECX, EDX, ESI, EDI), its
// documented error numbers and what it answers on success. Weight 0: never
// called at random (exit, exit_thread, power_off).
struct CallForm {
    uint32_t number;
    uint8_t weight;
    Kind args[5];
    uint32_t errors;
    Success success;
};

constexpr CallForm CALL_FORMS[] = {
    {abi::SYSCALL_EXIT, 0, {K_ANY}, 0, S_ANY},
    {abi::SYSCALL_WRITE, 4, {K_FD, K_IN, K_LEN}, E9 | E22 | E14 | E32 | E11, S_AT_MOST_A2},
    {abi::SYSCALL_READ, 4, {K_FD, K_OUT, K_LEN}, E9 | E22 | E14 | E11 | E5 | E2, S_AT_MOST_A2},
    {abi::SYSCALL_TICKS, 2, {}, 0, S_ANY},
    {abi::SYSCALL_KERNEL_HEAP_USED, 2, {}, 0, S_ANY},
    {abi::SYSCALL_FILE_OPEN, 2, {K_PATH, K_ZERO}, E22 | E14 | E2 | E21 | E24 | E19, S_DESCRIPTOR},
    {abi::SYSCALL_FILE_CLOSE, 3, {K_FD}, E9, S_ZERO},
    {abi::SYSCALL_DIRECTORY_CHILD, 3, {K_INODE, K_INDEX, K_OUT}, E22 | E14 | E19, S_FLAG},
    {abi::SYSCALL_FILE_ROOT_INODE, 1, {}, E19, S_ANY},
    {abi::SYSCALL_INPUT_POLL, 1, {K_OUT, K_TIMEOUT}, E14, S_ONE},
    {abi::SYSCALL_GRAPHICS_CLEAR, 1, {K_COLOUR}, E19, S_ZERO},
    {abi::SYSCALL_GRAPHICS_FILL_RECT, 3, {K_COORD, K_COORD, K_DIM, K_DIM, K_COLOUR}, E22 | E19, S_PIXELS},
    {abi::SYSCALL_GRAPHICS_DRAW_TEXT, 3, {K_COORD, K_COORD, K_IN, K_LEN, K_COLOUR}, E22 | E14 | E19, S_EQUALS_A3},
    {abi::SYSCALL_GRAPHICS_SCREEN_SIZE, 3, {K_OUT}, E14 | E19, S_ZERO},
    {abi::SYSCALL_GRAPHICS_SET_CURSOR, 3, {K_COORD, K_COORD, K_BOOL}, E19, S_ZERO},
    {abi::SYSCALL_GRAPHICS_BLIT, 3, {K_COORD, K_COORD, K_IN, K_DIM, K_DIM}, E22 | E14 | E19, S_ANY},
    {abi::SYSCALL_LOG_SNAPSHOT, 3, {K_OUT, K_LEN}, E22 | E14, S_BELOW_A1},
    {abi::SYSCALL_GRAPHICS_BEGIN_FRAME, 2, {}, E12 | E22 | E19, S_ZERO},
    {abi::SYSCALL_GRAPHICS_END_FRAME, 2, {}, E22 | E19, S_ZERO},
    {abi::SYSCALL_GRAPHICS_PUSH_CLIP, 3, {K_COORD, K_COORD, K_DIM, K_DIM}, E22 | E19, S_ZERO},
    {abi::SYSCALL_GRAPHICS_POP_CLIP, 3, {}, E22 | E19, S_ZERO},
    {abi::SYSCALL_YIELD, 2, {}, 0, S_ZERO},
    {abi::SYSCALL_SLEEP, 1, {K_TICKS}, 0, S_ZERO},
    {abi::SYSCALL_THREAD_ID, 2, {}, 0, S_ANY},
    {abi::SYSCALL_THREAD_COUNT, 2, {}, 0, S_ANY},
    {abi::SYSCALL_SWITCH_COUNT, 2, {}, 0, S_ANY},
    {abi::SYSCALL_CREATE_THREAD, 2, {K_ENTRY, K_IN, K_ANY, K_ANY, K_NAME}, E14 | E12 | E22, S_ANY},
    {abi::SYSCALL_EXIT_THREAD, 0, {}, 0, S_ANY},
    {abi::SYSCALL_THREAD_INFO, 3, {K_TID, K_OUT}, E14 | E2, S_ZERO},
    {abi::SYSCALL_SYSTEM_INFO, 3, {K_OUT}, E14, S_ZERO},
    {abi::SYSCALL_SET_THREAD_NAME, 2, {K_NAME}, E14, S_ZERO},
    {abi::SYSCALL_PROCESS_COUNT, 2, {}, 0, S_ANY},
    {abi::SYSCALL_PROCESS_INFO, 3, {K_INDEX, K_OUT}, E14 | E2, S_ZERO},
    {abi::SYSCALL_SPAWN, 1, {K_PATH, K_NAME}, E14 | E22 | E2 | E21 | E12, S_PROCESS_ID},
    {abi::SYSCALL_MINIMIZE, 1, {}, E2, S_ZERO},
    {abi::SYSCALL_IS_MINIMIZED, 2, {K_PID}, 0, S_FLAG},
    {abi::SYSCALL_FOCUS, 2, {K_PID}, E13, S_ZERO},
    {abi::SYSCALL_GRAPHICS_CURSOR_POSITION, 3, {K_OUT, K_OUT}, E14, S_ZERO},
    {abi::SYSCALL_WINDOW_CREATE, 2, {K_COORD, K_COORD, K_DIM, K_DIM}, E12, S_ZERO},
    {abi::SYSCALL_WINDOW_MOVE, 2, {K_COORD, K_COORD}, E22, S_ZERO},
    {abi::SYSCALL_INPUT_FOCUS, 2, {}, 0, S_ANY},
    {abi::SYSCALL_RTC_TIME, 2, {K_OUT}, E14 | E5, S_ZERO},
    {abi::SYSCALL_HEAP_ALLOC, 4, {K_HSIZE, K_ALIGN}, E22 | E12, S_HEAP_BLOCK},
    {abi::SYSCALL_HEAP_FREE, 4, {K_HADDR}, E22 | E14, S_ZERO},
    {abi::SYSCALL_TERMINAL_ATTACH, 1, {}, E22, S_ZERO},
    {abi::SYSCALL_TERMINAL_READ, 3, {K_OUT, K_LEN}, E9 | E22 | E14, S_AT_MOST_A1},
    {abi::SYSCALL_TERMINAL_SEND, 3, {K_PID, K_IN, K_LEN}, E13 | E32 | E11 | E22 | E14, S_EQUALS_A2},
    {abi::SYSCALL_LOG_READ, 3, {K_OUT, K_LEN, K_OUT}, E22 | E14, S_AT_MOST_A1},
    {abi::SYSCALL_AUDIO_PLAY_NOTE, 1, {K_FREQ, K_MS}, E22, S_ZERO},
    {abi::SYSCALL_RANDOM, 2, {K_N}, 0, S_AT_MOST_A0},
    {abi::SYSCALL_TERMINAL_INTERRUPT, 2, {K_PID}, E2 | E13, S_ZERO},
    {abi::SYSCALL_THREAD_SLOT_COUNT, 2, {}, 0, S_ANY},
    {abi::SYSCALL_POWER_OFF, 0, {}, 0, S_ANY},
    {abi::SYSCALL_FILE_WRITE, 1, {K_WPATH, K_IN, K_LEN}, E22 | E14 | E2 | E21 | E5 | E28 | E19, S_EQUALS_A2},
    {abi::SYSCALL_FILE_CREATE, 1, {K_CPATH}, E14 | E22 | E2 | E5 | E28 | E19, S_INODE},
    {abi::SYSCALL_DIRECTORY_CREATE, 1, {K_CPATH}, E14 | E22 | E2 | E5 | E28 | E19, S_INODE},
    {abi::SYSCALL_SERIAL_WRITE, 1, {K_IN}, E40 | E14, S_ZERO},
    {abi::SYSCALL_SPAWN_ARGS, 1, {K_PATH, K_NAME, K_ARGS}, E14 | E22 | E2 | E21 | E12, S_PROCESS_ID},
    {abi::SYSCALL_PROCESS_ARGUMENTS, 2, {K_OUT, K_LEN}, E9 | E14 | E22, S_BELOW_A1},
    {abi::SYSCALL_FILE_DELETE, 1, {K_DPATH}, E14 | E22 | E2 | E39 | E5 | E19, S_ZERO},
    {abi::SYSCALL_FILE_RENAME, 1, {K_DPATH, K_CPATH}, E14 | E22 | E2 | E5 | E19, S_ZERO},
    {abi::SYSCALL_PROCESS_END, 1, {K_PID}, E2 | E13, S_ZERO},
};

// Kinds of argument that are pointers.
constexpr bool is_pointer_kind(Kind kind) {
    return kind == K_OUT || kind == K_IN || kind == K_PATH || kind == K_NAME || kind == K_ENTRY || kind == K_WPATH ||
           kind == K_CPATH || kind == K_DPATH || kind == K_ARGS;
}

// The forms against the list of calls: one form per call, in number order;
// a form draws exactly the registers the call's wrapper fills, and a pointer
// wherever the wrapper passes one. A call appended to the list stops the
// build here until it has its form.
constexpr bool forms_follow_the_list() {
    if (sizeof(CALL_FORMS) / sizeof(CALL_FORMS[0]) != abi::SYSCALL_COUNT) return false;
    for (uint32_t number = 0; number < abi::SYSCALL_COUNT; ++number) {
        const CallForm& form = CALL_FORMS[number];
        if (form.number != number) return false;
        const shapes::CallShape shape = shapes::of(number);
        for (uint32_t i = 0; i < 5; ++i) {
            if ((form.args[i] != K_NONE) != (i < shape.registers)) return false;
            if (((shape.pointers >> i) & 1) != 0 && !is_pointer_kind(form.args[i])) return false;
        }
    }
    return true;
}
static_assert(forms_follow_the_list(), "every call has its form, matching its wrapper's registers and pointers");

// ---- Fixed strings (read-only code pages) ----------------------------------

constexpr const char* TEXT = "fz: 0123456789abcdef\n";
constexpr const char* FUZZ_DIR = "/fuzz";
constexpr const char* SCRATCH_DIR = "/fuzz/scratch";
constexpr const char* MISSING = "/fuzz/yok";
constexpr const char* MISSING_PARENT = "/fuzz/yok/x";
constexpr const char* EMPTY_FILE = "/fuzz/empty";
constexpr const char* HELPER_AGAIN = "/fuzz/../fuzz/./helper";
constexpr const char* LONG_PATH =  // 127 characters: looked up, not found
    "/fuzz/ppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppp"
    "ppppppppppppppppppppppppppppp";
constexpr const char* TOO_LONG_PATH =  // 128 characters: refused
    "/fuzz/ppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppp"
    "pppppppppppppppppppppppppppppp";
// Argument strings: empty, plain, quoted, the longest (255 characters) and
// one character too many.
constexpr const char* ARGUMENT_TEXTS[] = {
    "", "a", "bir \"iki uc\" dort",
    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
};
constexpr const char* NAMES[] = {"q", "", "fz", "abcdefghijklmnopqrstuvw", "abcdefghijklmnopqrstuvwx", "x y"};

// Values tried in every argument position by the systematic pass (the
// context-dependent ones are filled in by interesting_values).
constexpr uint32_t SYSTEMATIC_VALUE_COUNT = 12;

// Interesting values of any kind for the random phase.
constexpr uint32_t INTERESTING[] = {
    0, 1, 2, 0xFFFFFFFF, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0x1000, 0x00100000, 0x3FFFFFFC,
    0x40000000, 0xFFBFFFFC, 0xFFFFF000, 0xFD000000, 4095, 4096, 4097, 8192, 8193, 0x100000,
    0x100001, 512, 513, 16, 60, 96, 0x40040FFC, 0x43000000, 0x42FFFFFC, 0x40061000,
};
constexpr uint32_t BAD_POINTERS[] = {
    0, 1, 0xFFFFFFFF, 0x7FFFFFFF, 0x80000000, 0x1000, 0x00100000, 0x3FFFFFFC,
    0xFFBFFFFC, 0xFFFFF000, 0xFD000000, 0x40040FFC, 0x43000000, 0x40061000,
};
constexpr uint32_t LENGTHS[] = {0, 4095, 4096, 4097, 8192, 8193, 0x7FFFFFFF, 0xFFFFFFFF, 0x80000000, 512, 513};
// Stands for a path of the worker's own (its file, or a node it may create);
// draw leaves it for random_phase to replace.
constexpr uint32_t OWN_PATH = 0xFFFFFFF1;
constexpr uint32_t SCRATCH_OFFSETS[] = {0, 0x10, 0x100, 0x7FC, 0xFFC, 0x1000, 0x1FF0};

template <typename T, uint32_t N>
constexpr uint32_t count_of(const T (&)[N]) {
    return N;
}

uint32_t word(const void* pointer) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer)); }

// ---- Thread entries ---------------------------------------------------------

// Ends its thread through call 27 with every other register holding `value`.
[[noreturn]] void exit_entry(void*, uint32_t value) {
    uint32_t eax = abi::SYSCALL_EXIT_THREAD;
    asm volatile("int $0x80" : "+a"(eax) : "b"(value), "c"(value), "d"(value), "S"(value), "D"(value) : "memory");
    for (;;) asm volatile("pause");
}

// Returns: the return address is 0, so the thread faults and ends.
void return_entry(void*, uint32_t) {}

// An invalid instruction: the thread faults and ends.
[[noreturn]] void ud2_entry(void*, uint32_t) {
    asm volatile("ud2");
    for (;;) asm volatile("pause");
}

void burst_entry(void* tally, uint32_t seed);

bool is_safe_entry(const Context& ctx, uint32_t entry) {
    return entry == reinterpret_cast<uint32_t>(&exit_entry) || entry == reinterpret_cast<uint32_t>(&return_entry) ||
           entry == reinterpret_cast<uint32_t>(&ud2_entry) || entry == reinterpret_cast<uint32_t>(&burst_entry) ||
           (ctx.exec_block != 0 && entry == ctx.exec_block);
}

// ---- Where user memory is, as far as this program can tell ------------------

uint32_t code_end() { return (word(__dided_image_end) + 0xFFF) & ~0xFFFu; }

// False when some byte of [address, address + length) certainly cannot be
// read (or, with `writable`, written) by ring 3; true when it may be (pages
// of the heap and of thread stacks come and go).
bool maybe_user(uint32_t address, uint32_t length, bool writable) {
    if (length == 0) length = 1;
    const uint64_t end = static_cast<uint64_t>(address) + length;
    if (address < 0x40000000 || end > 0x43000000) return false;
    const uint64_t code_last = code_end();
    if (writable && address < code_last) return false;
    // The unmapped pages after the code and after the main stack.
    if (address < 0x40041000 && end > code_last) return false;
    if (address < 0x40062000 && end > STACK_END) return false;
    return true;
}

// ---- Pattern and canaries -----------------------------------------------------

// The pattern word at scratch word `index`: ud2 pairs, and a zero word ending
// every 256 bytes so that strings read from the scratch area end soon.
uint32_t pattern_word(uint32_t index) { return (index % 64) == 63 ? 0 : PATTERN; }

bool in_scratch(uint32_t address) { return address >= SCRATCH && address < SCRATCH + SCRATCH_BYTES; }
bool in_edge(uint32_t address) { return address >= STACK_EDGE && address < STACK_END; }

volatile uint32_t* words_at(uint32_t address) { return reinterpret_cast<volatile uint32_t*>(address); }

// Refills the pattern over `bytes` bytes from `address` (within its region).
void refill(uint32_t address, uint32_t bytes) {
    if (in_edge(address)) {
        for (uint32_t a = STACK_EDGE; a < STACK_END; a += 4) *words_at(a) = PATTERN;
        return;
    }
    uint32_t first = (address - SCRATCH) / 4;
    uint64_t last = (static_cast<uint64_t>(address) + bytes + 3 - SCRATCH) / 4;
    if (last > SCRATCH_BYTES / 4) last = SCRATCH_BYTES / 4;
    for (uint32_t i = first; i < last; ++i) words_at(SCRATCH)[i] = pattern_word(i);
}

// True if the 64 bytes from `address` (within its region) still hold the pattern.
bool pattern_intact(uint32_t address) {
    if (in_edge(address)) {
        for (uint32_t a = STACK_EDGE; a < STACK_END; a += 4) {
            if (*words_at(a) != PATTERN) return false;
        }
        return true;
    }
    uint32_t first = (address - SCRATCH) / 4;
    uint32_t last = first + 17;
    if (last > SCRATCH_BYTES / 4) last = SCRATCH_BYTES / 4;
    for (uint32_t i = first; i < last; ++i) {
        if (words_at(SCRATCH)[i] != pattern_word(i)) return false;
    }
    return true;
}

// ---- Result rules --------------------------------------------------------------

bool result_allowed(uint32_t number, const uint32_t a[5], long result) {
    if (number >= abi::SYSCALL_COUNT) return result == abi::ERROR_NO_SYSCALL;
    const CallForm& form = CALL_FORMS[number];
    if (result < 0) return (form.errors & error_bit(result)) != 0;
    const uint32_t value = static_cast<uint32_t>(result);
    switch (form.success) {
    case S_ANY: return true;
    case S_ZERO: return value == 0;
    case S_ONE: return value == 1;
    case S_FLAG: return value <= 1;
    case S_AT_MOST_A0: return value <= a[0];
    case S_AT_MOST_A1: return value <= a[1];
    case S_AT_MOST_A2: return value <= a[2];
    case S_BELOW_A1: return value < a[1];
    case S_EQUALS_A2: return value == a[2];
    case S_EQUALS_A3: return value == a[3];
    case S_DESCRIPTOR: return value >= 3 && value <= 10;
    case S_PROCESS_ID: return value >= 1;
    case S_INODE: return value <= 0xFFFF;
    case S_PIXELS: return static_cast<uint64_t>(value) <= static_cast<uint64_t>(a[2]) * a[3];
    case S_HEAP_BLOCK: {
        uint32_t alignment = a[1] < 16 ? 16 : a[1];
        return value >= 0x41000000 && value < 0x43000000 && (value & (alignment - 1)) == 0;
    }
    }
    return false;
}

// ---- Forms that return ------------------------------------------------------------

// Rewrites arguments that would block for ever, take long, end the caller or
// run code that is not one of the fuzzer's own thread entries.
void sanitise(Context& ctx, uint32_t number, uint32_t a[5]) {
    switch (number) {
    case abi::SYSCALL_INPUT_POLL:
        // Without a limit (0) or with a long one, poll only a record that is
        // refused at once.
        if (maybe_user(a[0], sizeof(abi::InputEvent), true) && (a[1] == 0 || a[1] > 2)) a[1] = 1;
        break;
    case abi::SYSCALL_SLEEP:
        if (a[0] > 1) a[0] = 1;
        break;
    case abi::SYSCALL_AUDIO_PLAY_NOTE:
        if (a[0] >= 20 && a[0] <= 20000 && a[1] >= 2 && a[1] <= 2000) a[1] = 1;
        break;
    case abi::SYSCALL_CREATE_THREAD:
        if (!is_safe_entry(ctx, a[0]) && maybe_user(a[0], 1, false)) a[0] = reinterpret_cast<uint32_t>(&exit_entry);
        if (a[0] == reinterpret_cast<uint32_t>(&burst_entry)) a[1] = word(&ctx.tally);
        if (is_safe_entry(ctx, a[0]) && maybe_user(a[1], 1, false) &&
            static_cast<uint32_t>(dided::thread_count()) >= THREAD_LIMIT) {
            a[0] = 0x1000;  // over the limit: an entry that is refused
        }
        break;
    case abi::SYSCALL_FILE_DELETE:
    case abi::SYSCALL_FILE_RENAME:
        // The fixtures every process relies on stay where they are.
        if (a[0] == word(HELPER) || a[0] == word(HELPER_AGAIN) || a[0] == word(EMPTY_FILE) ||
            a[0] == word(SCRATCH_DIR)) {
            a[0] = word(MISSING);
        }
        break;
    case abi::SYSCALL_SPAWN:
    case abi::SYSCALL_SPAWN_ARGS:
        if ((a[0] == word(HELPER) || a[0] == word(HELPER_AGAIN)) &&
            (static_cast<uint32_t>(dided::process_count()) >= PROCESS_LIMIT ||
             static_cast<uint32_t>(dided::thread_count()) >= THREAD_LIMIT)) {
            a[0] = word(MISSING);
        }
        break;
    default:
        break;
    }
}

// Puts back what a successful call of the systematic pass changed, so that
// every variation starts from the same state.
void undo(Context& ctx, uint32_t number, const uint32_t a[5], long result) {
    if (result < 0) return;
    switch (number) {
    case abi::SYSCALL_FILE_OPEN: dided::file_close(static_cast<uint32_t>(result)); break;
    case abi::SYSCALL_HEAP_ALLOC: dided::heap_free(static_cast<uint32_t>(result)); break;
    case abi::SYSCALL_GRAPHICS_BEGIN_FRAME: dided::graphics_end_frame(); break;
    case abi::SYSCALL_GRAPHICS_PUSH_CLIP: dided::graphics_pop_clip(); break;
    case abi::SYSCALL_MINIMIZE: dided::focus(ctx.self); break;
    case abi::SYSCALL_SPAWN:
    case abi::SYSCALL_SPAWN_ARGS: test::wait_gone(static_cast<uint32_t>(result), test::WAIT_ROUNDS); break;
    case abi::SYSCALL_FILE_RENAME:
        dided::file_rename(reinterpret_cast<const char*>(a[1]), reinterpret_cast<const char*>(a[0]));
        break;
    case abi::SYSCALL_FOCUS: dided::focus(ctx.self); break;
    default: break;
    }
}

// Keeps the random phase's view of what it owns up to date.
void track(Context& ctx, uint32_t number, const uint32_t a[5], long result) {
    if (result < 0) return;
    switch (number) {
    case abi::SYSCALL_HEAP_ALLOC:
        if (ctx.heap_count < count_of(ctx.heap_blocks)) {
            ctx.heap_blocks[ctx.heap_count++] = static_cast<uint32_t>(result);
        } else {
            dided::heap_free(static_cast<uint32_t>(result));
        }
        break;
    case abi::SYSCALL_HEAP_FREE:
        for (uint32_t i = 0; i < ctx.heap_count; ++i) {
            if (ctx.heap_blocks[i] == a[0]) {
                ctx.heap_blocks[i] = ctx.heap_blocks[--ctx.heap_count];
                break;
            }
        }
        if (a[0] != 0 && a[0] == ctx.exec_block) ctx.exec_block = 0;
        break;
    case abi::SYSCALL_FILE_OPEN:
        if (ctx.file_count < count_of(ctx.files)) ctx.files[ctx.file_count++] = static_cast<uint32_t>(result);
        break;
    case abi::SYSCALL_FILE_CLOSE:
        for (uint32_t i = 0; i < ctx.file_count; ++i) {
            if (ctx.files[i] == a[0]) {
                ctx.files[i] = ctx.files[--ctx.file_count];
                break;
            }
        }
        break;
    case abi::SYSCALL_GRAPHICS_BEGIN_FRAME: ctx.frame_open = true; break;
    case abi::SYSCALL_GRAPHICS_END_FRAME: ctx.frame_open = false; break;
    case abi::SYSCALL_SPAWN:
    case abi::SYSCALL_SPAWN_ARGS:
        if (ctx.child_count < count_of(ctx.children)) ctx.children[ctx.child_count++] = static_cast<uint32_t>(result);
        if (ctx.pid_count < count_of(ctx.pids)) ctx.pids[ctx.pid_count++] = static_cast<uint32_t>(result);
        break;
    default: break;
    }
}

// One call: sanitised, made, its result checked against the call's rules,
// and, when it was refused, the pointed-at scratch bytes checked unchanged.
long checked_call(Context& ctx, uint32_t number, uint32_t a[5]) {
    sanitise(ctx, number, a);
    const long result = dided::syscall(number, a[0], a[1], a[2], a[3], a[4]);
    ++ctx.tally.calls;
    if (!result_allowed(number, a, result)) fail(ctx, "result", number, a, result);
    for (uint32_t i = 0; i < 5; ++i) {
        if (!in_scratch(a[i]) && !in_edge(a[i])) continue;
        if (result < 0 && result != abi::ERROR_IO && !pattern_intact(a[i])) {
            fail(ctx, "a refused call wrote user memory", number, a, result);
        }
        refill(a[i], abi::STREAM_MAX_LENGTH + 64);
    }
    return result;
}

// ---- Random arguments -----------------------------------------------------------

uint32_t pick(Random& r, const uint32_t* values, uint32_t count) { return values[r.below(count)]; }

uint32_t scratch_pointer(Random& r) { return SCRATCH + SCRATCH_OFFSETS[r.below(count_of(SCRATCH_OFFSETS))]; }

uint32_t bad_pointer(Random& r) { return pick(r, BAD_POINTERS, count_of(BAD_POINTERS)); }

uint32_t edge_or_code(Context& ctx) {
    switch (ctx.rng.below(4)) {
    case 0: return EDGE4;
    case 1: return STACK_EDGE;
    case 2: return ctx.code_edge;
    default: return word(TEXT);
    }
}

uint32_t known_pid(Context& ctx) {
    Random& r = ctx.rng;
    switch (r.below(6)) {
    case 0: return 0;
    case 1: return 1;
    case 2: return ctx.self;
    case 3: return ctx.parent;
    case 4: return ctx.pid_count ? ctx.pids[r.below(ctx.pid_count)] : ctx.self;
    default: return ctx.child_count ? ctx.children[r.below(ctx.child_count)] : 0x7FFFFFF0;
    }
}

uint32_t draw(Context& ctx, Kind kind) {
    Random& r = ctx.rng;
    if (kind == K_NONE) return r.one_in(2) ? 0 : r.next();
    // Now and then a value meant for another kind of argument.
    if (r.one_in(10)) return pick(r, INTERESTING, count_of(INTERESTING));
    switch (kind) {
    case K_ANY: return r.one_in(2) ? pick(r, INTERESTING, count_of(INTERESTING)) : r.next();
    case K_OUT: {
        uint32_t c = r.below(10);
        if (c < 6) return scratch_pointer(r);
        if (c < 8) return edge_or_code(ctx);
        return bad_pointer(r);
    }
    case K_IN: {
        uint32_t c = r.below(10);
        if (c < 4) return scratch_pointer(r);
        if (c < 6) return edge_or_code(ctx);
        if (c < 8 && ctx.heap_count) return ctx.heap_blocks[r.below(ctx.heap_count)];
        if (c < 8) return word(TEXT);
        return bad_pointer(r);
    }
    case K_PATH: {
        const char* const paths[] = {HELPER, HELPER_AGAIN, FUZZ_DIR, SCRATCH_DIR, MISSING, EMPTY_FILE, "/", "",
                                     LONG_PATH, TOO_LONG_PATH};
        uint32_t c = r.below(count_of(paths) + 3);
        if (c < count_of(paths)) return word(paths[c]);
        if (c == count_of(paths)) return scratch_pointer(r);
        if (c == count_of(paths) + 1) return EDGE4;
        return bad_pointer(r);
    }
    case K_NAME: {
        uint32_t c = r.below(count_of(NAMES) + 3);
        if (c < count_of(NAMES)) return word(NAMES[c]);
        if (c == count_of(NAMES)) return scratch_pointer(r);
        if (c == count_of(NAMES) + 1) return EDGE4;
        return bad_pointer(r);
    }
    case K_LEN: {
        uint32_t c = r.below(10);
        if (c < 6) return r.below(65);
        if (c < 7) return r.below(4097);
        return pick(r, LENGTHS, count_of(LENGTHS));
    }
    case K_FD: return r.one_in(5) ? pick(r, INTERESTING, count_of(INTERESTING)) : r.below(12);
    case K_PID: return r.one_in(8) ? r.next() : known_pid(ctx);
    case K_TID: return r.one_in(5) ? pick(r, INTERESTING, count_of(INTERESTING)) : r.below(40);
    case K_INDEX: return r.one_in(5) ? pick(r, INTERESTING, count_of(INTERESTING)) : r.below(16);
    case K_INODE: {
        uint32_t c = r.below(4);
        if (c == 0) return ctx.root_inode;
        if (c == 1) return pick(r, INTERESTING, count_of(INTERESTING));
        return r.below(300);
    }
    case K_COORD: {
        const uint32_t edges[] = {0, 1023, 1024, 767, 768, 0xFFFFFFFF, 0x7FFFFFFF, 0xFFFFFFF8};
        return r.one_in(4) ? pick(r, edges, count_of(edges)) : r.below(1100);
    }
    case K_DIM: {
        uint32_t c = r.below(20);
        if (c < 14) return r.below(65);
        if (c < 17) return r.below(1100);
        const uint32_t sizes[] = {0, 1, 1024, 768, 2000, 600, 0x100000, 0xFFFFFFFF, 0x80000000, 0x10000};
        return pick(r, sizes, count_of(sizes));
    }
    case K_COLOUR: return r.next();
    case K_BOOL: return r.one_in(4) ? r.next() : r.below(2);
    case K_TICKS: return r.below(2);
    case K_TIMEOUT: return r.one_in(3) ? pick(r, INTERESTING, count_of(INTERESTING)) : 1;
    case K_FREQ: {
        const uint32_t hz[] = {0, 19, 20, 440, 20000, 20001, 0xFFFFFFFF};
        return pick(r, hz, count_of(hz));
    }
    case K_MS: {
        const uint32_t ms[] = {0, 1, 2000, 2001, 0xFFFFFFFF, 0x80000000};
        return pick(r, ms, count_of(ms));
    }
    case K_HSIZE: {
        uint32_t c = r.below(20);
        if (c < 14) return r.below(4097);
        if (c < 18) return r.below(0x40000);
        // A block of the whole 32 MiB window is rare: it maps 8192 pages.
        const uint32_t sizes[] = {0, 1, 0x2000001, 0x7FFFFFFF, 0xFFFFFFFF, 0x80000000, 0x1FFFFFF0};
        if (r.one_in(64)) return 0x2000000;
        return pick(r, sizes, count_of(sizes));
    }
    case K_ALIGN: {
        uint32_t c = r.below(10);
        if (c < 8) return 1u << r.below(22);
        const uint32_t bad[] = {0, 3, 0x200000, 0x80000000, 0xFFFFFFFF, 24};
        return pick(r, bad, count_of(bad));
    }
    case K_HADDR: {
        uint32_t c = r.below(10);
        if (c < 6 && ctx.heap_count) return ctx.heap_blocks[r.below(ctx.heap_count)];
        if (c < 7 && ctx.heap_count) return ctx.heap_blocks[r.below(ctx.heap_count)] + 8;
        const uint32_t addresses[] = {0, 0x41000008, 0x40000000, 0x42FFFFF0, 0x43000000, 0x40FFFFFF, 0x1000};
        return pick(r, addresses, count_of(addresses));
    }
    case K_ENTRY: {
        const uint32_t entries[] = {reinterpret_cast<uint32_t>(&exit_entry), reinterpret_cast<uint32_t>(&return_entry),
                                    reinterpret_cast<uint32_t>(&ud2_entry), reinterpret_cast<uint32_t>(&burst_entry),
                                    reinterpret_cast<uint32_t>(&burst_entry)};
        uint32_t c = r.below(10);
        if (c < 6) return pick(r, entries, count_of(entries));
        if (c < 7 && ctx.exec_block) return ctx.exec_block;
        return bad_pointer(r);
    }
    case K_ZERO: return r.one_in(8) ? pick(r, INTERESTING, count_of(INTERESTING)) : 0;
    case K_N: return r.one_in(4) ? pick(r, INTERESTING, count_of(INTERESTING)) : r.below(10);
    case K_WPATH: {
        uint32_t c = r.below(8);
        if (c < 4) return OWN_PATH;
        if (c == 4) return word(SCRATCH_DIR);
        if (c == 5) return word(MISSING);
        if (c == 6) return scratch_pointer(r);
        return bad_pointer(r);
    }
    case K_CPATH: {
        uint32_t c = r.below(8);
        if (c < 4) return OWN_PATH;
        if (c == 4) return word(MISSING_PARENT);
        if (c == 5) return word("/");
        if (c == 6) return word(TOO_LONG_PATH);
        return bad_pointer(r);
    }
    case K_DPATH: {
        uint32_t c = r.below(10);
        if (c < 5) return OWN_PATH;
        if (c == 5) return word(FUZZ_DIR);
        if (c == 6) return word(r.one_in(2) ? MISSING : MISSING_PARENT);
        if (c == 7) return word(r.one_in(2) ? "/" : TOO_LONG_PATH);
        if (c == 8) return scratch_pointer(r);
        return bad_pointer(r);
    }
    case K_ARGS: {
        uint32_t c = r.below(count_of(ARGUMENT_TEXTS) + 3);
        if (c < count_of(ARGUMENT_TEXTS)) return word(ARGUMENT_TEXTS[c]);
        if (c == count_of(ARGUMENT_TEXTS)) return scratch_pointer(r);
        if (c == count_of(ARGUMENT_TEXTS) + 1) return EDGE4;
        return bad_pointer(r);
    }
    default: return r.next();
    }
}

// ---- The thread bursts -------------------------------------------------------------

// A short run of calls that only read the system or write the thread's own
// stack, counted into the starting process's tally, then exit_thread.
void burst_entry(void* tally_pointer, uint32_t seed) {
    auto* tally = static_cast<Tally*>(tally_pointer);
    Random r(seed);
    uint8_t buffer[128] = {};
    using namespace abi;
    const uint32_t numbers[] = {SYSCALL_TICKS,        SYSCALL_KERNEL_HEAP_USED,  SYSCALL_YIELD,        SYSCALL_THREAD_ID,
                                SYSCALL_THREAD_COUNT, SYSCALL_SWITCH_COUNT,      SYSCALL_THREAD_INFO,  SYSCALL_SYSTEM_INFO,
                                SYSCALL_PROCESS_COUNT, SYSCALL_PROCESS_INFO,     SYSCALL_IS_MINIMIZED, SYSCALL_INPUT_FOCUS,
                                SYSCALL_RANDOM,       SYSCALL_THREAD_SLOT_COUNT, SYSCALL_GRAPHICS_SCREEN_SIZE,
                                SYSCALL_RTC_TIME,     SYSCALL_GRAPHICS_CURSOR_POSITION, SYSCALL_LOG_SNAPSHOT,
                                SYSCALL_LOG_READ,     SYSCALL_COUNT,             0xFFFFFFFF};
    for (uint32_t i = 0; i < 8; ++i) {
        const uint32_t number = numbers[r.below(count_of(numbers))];
        uint32_t a[5];
        for (uint32_t& value : a) {
            uint32_t c = r.below(4);
            value = c == 0 ? word(buffer) : c == 1 ? word(buffer + 64) : c == 2 ? r.below(64) : bad_pointer(r);
        }
        const long result = dided::syscall(number, a[0], a[1], a[2], a[3], a[4]);
        __atomic_add_fetch(&tally->thread_calls, 1, __ATOMIC_RELAXED);
        if (!result_allowed(number, a, result)) __atomic_add_fetch(&tally->failed, 1, __ATOMIC_RELAXED);
    }
    exit_entry(nullptr, r.next());
}

}  // namespace

// ---- Shared set-up and reporting -------------------------------------------------------

uint32_t mix(uint32_t seed, uint32_t salt) {
    uint32_t x = seed ^ (salt * 0x9E3779B9u);
    x ^= x >> 16;
    x *= 0x85EBCA6Bu;
    x ^= x >> 13;
    x *= 0xC2B2AE35u;
    x ^= x >> 16;
    return x != 0 ? x : 1;
}

void fill_pattern() {
    for (uint32_t i = 0; i < SCRATCH_BYTES / 4; ++i) words_at(SCRATCH)[i] = pattern_word(i);
    for (uint32_t a = STACK_EDGE; a < STACK_END; a += 4) *words_at(a) = PATTERN;
}

void context_setup(Context& ctx, uint32_t seed, const char* prefix) {
    ctx.rng = Random(seed);
    ctx.tally.prefix = prefix;
    ctx.self = test::own_pid();
    abi::ProcessInfo me = {};
    if (test::own_process(me)) ctx.parent = me.parent_id;
    const long root = dided::file_root_inode();
    ctx.root_inode = root >= 0 ? static_cast<uint32_t>(root) : 0;
    ctx.code_edge = code_end() - 4;
    const long processes = dided::process_count();
    for (long i = 0; i < processes && ctx.pid_count < count_of(ctx.pids); ++i) {
        abi::ProcessInfo info = {};
        if (dided::process_info(static_cast<uint32_t>(i), &info) == 0) ctx.pids[ctx.pid_count++] = info.id;
    }
    fill_pattern();
}

void fail(Context& ctx, const char* what, uint32_t number, const uint32_t a[5], long result) {
    ++ctx.tally.failed;
    dided::Text line;
    line.add(ctx.tally.prefix).add("FAIL ").add(what).add(": call ").add_unsigned(number).add(" (");
    for (uint32_t i = 0; i < 5; ++i) line.add_hex(a ? a[i] : 0).add(i < 4 ? ", " : ")");
    line.add(" -> ").add(result).add('\n');
    if (ctx.tally.quiet) {
        dided::serial_write(line.data());
    } else {
        line.write();
    }
}

bool read_worker_report(uint32_t pid, uint32_t rounds, uint32_t& calls, uint32_t& failed) {
    for (uint32_t round = 0;; ++round) {
        char name[24] = {};
        if (!test::main_thread_name(pid, name)) return false;
        if (name[0] == 'R' && name[1] == ' ') {
            uint32_t position = 2;
            calls = test::parse_number(name, position);
            ++position;
            failed = test::parse_number(name, position);
            return true;
        }
        if (round >= rounds) return false;
        test::pause_round(round);
    }
}

// ---- The systematic pass ---------------------------------------------------------------

void systematic_pass(Context& ctx) {
    const uint32_t code = reinterpret_cast<uint32_t>(&exit_entry);
    const uint32_t buffer = SCRATCH + 0x100;
    const uint32_t values[SYSTEMATIC_VALUE_COUNT] = {0,     1,    0xFFFFFFFF, 0x7FFFFFFF, 0x80000000, 0x1000,
                                                     0x00100000, EDGE4, code, buffer, 4097, 8193};
    // A valid form of each call: the variations change one register of it.
    uint32_t base[abi::SYSCALL_COUNT][5] = {};
    auto set = [&](uint32_t n, uint32_t a0, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0, uint32_t a4 = 0) {
        base[n][0] = a0, base[n][1] = a1, base[n][2] = a2, base[n][3] = a3, base[n][4] = a4;
    };
    set(abi::SYSCALL_WRITE, abi::STDOUT, word(TEXT), 4);
    set(abi::SYSCALL_READ, abi::STDIN, buffer, 8);
    set(abi::SYSCALL_FILE_OPEN, word(HELPER), 0);
    set(abi::SYSCALL_FILE_CLOSE, 3);
    set(abi::SYSCALL_DIRECTORY_CHILD, ctx.root_inode, 0, buffer);
    set(abi::SYSCALL_INPUT_POLL, buffer, 1);
    set(abi::SYSCALL_GRAPHICS_CLEAR, 0xFF202830);
    set(abi::SYSCALL_GRAPHICS_FILL_RECT, 10, 10, 8, 8, 0xFF405060);
    set(abi::SYSCALL_GRAPHICS_DRAW_TEXT, 10, 30, word(TEXT), 4, 0xFFFFFFFF);
    set(abi::SYSCALL_GRAPHICS_SCREEN_SIZE, buffer);
    set(abi::SYSCALL_GRAPHICS_SET_CURSOR, 100, 100, 0);
    set(abi::SYSCALL_GRAPHICS_BLIT, 10, 50, buffer, 4, 4);
    set(abi::SYSCALL_LOG_SNAPSHOT, buffer, 64);
    set(abi::SYSCALL_GRAPHICS_PUSH_CLIP, 0, 0, 100, 100);
    set(abi::SYSCALL_SLEEP, 0);
    set(abi::SYSCALL_CREATE_THREAD, code, buffer, 0, 0, word("fz-t"));
    set(abi::SYSCALL_THREAD_INFO, 0, buffer);
    set(abi::SYSCALL_SYSTEM_INFO, buffer);
    set(abi::SYSCALL_SET_THREAD_NAME, word("fz-sys"));
    set(abi::SYSCALL_PROCESS_INFO, 0, buffer);
    set(abi::SYSCALL_SPAWN, word(HELPER), word("q"));
    set(abi::SYSCALL_IS_MINIMIZED, 0);
    set(abi::SYSCALL_FOCUS, ctx.self);
    set(abi::SYSCALL_GRAPHICS_CURSOR_POSITION, buffer, buffer + 4);
    set(abi::SYSCALL_WINDOW_CREATE, 10, 10, 64, 48);
    set(abi::SYSCALL_WINDOW_MOVE, 20, 20);
    set(abi::SYSCALL_RTC_TIME, buffer);
    set(abi::SYSCALL_HEAP_ALLOC, 64, 16);
    set(abi::SYSCALL_HEAP_FREE, 0);
    set(abi::SYSCALL_TERMINAL_READ, buffer, 64);
    set(abi::SYSCALL_TERMINAL_SEND, ctx.self, word(TEXT), 4);
    set(abi::SYSCALL_LOG_READ, buffer, 64, buffer + 0x800);
    set(abi::SYSCALL_AUDIO_PLAY_NOTE, 440, 1);
    set(abi::SYSCALL_RANDOM, 6);
    set(abi::SYSCALL_TERMINAL_INTERRUPT, ctx.self);
    set(abi::SYSCALL_FILE_WRITE, word("/fuzz/scratch/sys"), word(TEXT), 8);
    set(abi::SYSCALL_FILE_CREATE, word("/fuzz/scratch/sys-new"));
    set(abi::SYSCALL_DIRECTORY_CREATE, word("/fuzz/scratch/sys-dir"));
    set(abi::SYSCALL_SERIAL_WRITE, word("fz: serial\n"));
    set(abi::SYSCALL_SPAWN_ARGS, word(HELPER), word("q"), word(ARGUMENT_TEXTS[2]));
    set(abi::SYSCALL_PROCESS_ARGUMENTS, buffer, 64);
    set(abi::SYSCALL_FILE_DELETE, word("/fuzz/scratch/sys-new"));
    set(abi::SYSCALL_FILE_RENAME, word("/fuzz/scratch/sys-dir"), word("/fuzz/scratch/sys-moved"));
    set(abi::SYSCALL_PROCESS_END, 0x7FFFFFF0);

    // Numbers without a call.
    const uint32_t extra[] = {abi::SYSCALL_COUNT, abi::SYSCALL_COUNT + 43, 0xFFFFFFFF};
    // exit, exit_thread and power_off are left out here: exit is made by
    // helpers that end with it, exit_thread by threads (below), power_off
    // never (it switches the machine off).
    auto run_number = [&](uint32_t number, const uint32_t start[5], uint32_t positions) {
        uint32_t a[5];
        for (uint32_t i = 0; i < 5; ++i) a[i] = start[i];
        undo(ctx, number, a, checked_call(ctx, number, a));
        for (uint32_t position = 0; position < positions; ++position) {
            for (uint32_t value : values) {
                for (uint32_t i = 0; i < 5; ++i) a[i] = start[i];
                a[position] = value;
                undo(ctx, number, a, checked_call(ctx, number, a));
            }
        }
        for (uint32_t value : values) {
            for (uint32_t& register_value : a) register_value = value;
            undo(ctx, number, a, checked_call(ctx, number, a));
        }
    };
    // First of all it becomes a terminal: what the calls write to standard
    // output then stays in its own ring instead of flooding the kernel log,
    // and the terminal calls have a terminal to work on. Failures go to the
    // serial port from here on.
    const uint32_t nothing[5] = {};
    run_number(abi::SYSCALL_TERMINAL_ATTACH, nothing, 5);
    ctx.terminal = true;
    ctx.tally.quiet = true;
    for (uint32_t number = 1; number < abi::SYSCALL_COUNT; ++number) {
        if (number == abi::SYSCALL_EXIT_THREAD || number == abi::SYSCALL_POWER_OFF ||
            number == abi::SYSCALL_TERMINAL_ATTACH) {
            continue;
        }
        // Each register the call's wrapper fills is varied.
        run_number(number, base[number], shapes::of(number).registers);
    }
    for (uint32_t number : extra) run_number(number, nothing, 5);

    // Call 27 from threads, with each value in every other register; each
    // thread ends and nothing else does.
    const long threads = dided::thread_count();
    uint32_t anchor = 0;
    for (uint32_t value : values) {
        if (dided::create_thread(&exit_entry, &anchor, value, "fz-27") < 0) fail(ctx, "thread for 27", 26, base[26], -1);
    }
    for (uint32_t round = 0; dided::thread_count() != threads && round < test::WAIT_ROUNDS; ++round) {
        test::pause_round(round);
    }
    ++ctx.tally.calls;
    if (dided::thread_count() != threads) fail(ctx, "threads ending with call 27", 27, nothing, dided::thread_count());
}

// ---- The random phase ------------------------------------------------------------------------

void random_phase(Context& ctx, uint32_t count) {
    uint32_t total_weight = 0;
    for (const CallForm& form : CALL_FORMS) total_weight += form.weight;
    const uint32_t unassigned_weight = 3;
    char own_file[32] = "/fuzz/scratch/";
    char new_paths[4][40] = {};
    {
        dided::Text name;
        name.add("/fuzz/scratch/w").add_unsigned(ctx.self);
        memcpy(own_file, name.data(), name.length() + 1);
        for (uint32_t k = 0; k < 4; ++k) {
            dided::Text path;
            path.add("/fuzz/scratch/n").add_unsigned(ctx.self).add('-').add_unsigned(k);
            memcpy(new_paths[k], path.data(), path.length() + 1);
        }
    }
    dided::file_create(own_file);

    for (uint32_t made = 0; made < count; ++made) {
        uint32_t number;
        if (ctx.frame_open && ctx.rng.one_in(3)) {
            number = abi::SYSCALL_GRAPHICS_END_FRAME;
        } else {
            uint32_t ticket = ctx.rng.below(total_weight + unassigned_weight);
            if (ticket >= total_weight) {
                const uint32_t first = abi::SYSCALL_COUNT;  // the first number without a call
                const uint32_t numbers[] = {first, first + 1, first + 43, first + 0xC7, 0xFFFFFFFF, 0x80000000};
                number = ctx.rng.one_in(3) ? first + ctx.rng.below(0x10000) : pick(ctx.rng, numbers, count_of(numbers));
            } else {
                number = 0;
                while (ticket >= CALL_FORMS[number].weight) ticket -= CALL_FORMS[number].weight, ++number;
            }
        }
        if (number == abi::SYSCALL_TERMINAL_ATTACH && !ctx.terminal) number = abi::SYSCALL_TERMINAL_READ;
        uint32_t a[5];
        for (uint32_t i = 0; i < 5; ++i) {
            const Kind kind = number < abi::SYSCALL_COUNT ? CALL_FORMS[number].args[i] : K_ANY;
            a[i] = draw(ctx, kind);
            if (kind == K_WPATH && a[i] == OWN_PATH) a[i] = word(own_file);
            if (kind == K_CPATH && a[i] == OWN_PATH) a[i] = word(new_paths[ctx.rng.below(4)]);
            if (kind == K_DPATH && a[i] == OWN_PATH) {
                const uint32_t k = ctx.rng.below(5);
                a[i] = word(k < 4 ? new_paths[k] : own_file);
            }
        }
        const long result = checked_call(ctx, number, a);
        track(ctx, number, a, result);
    }
    if (ctx.frame_open) dided::graphics_end_frame();
}

}  // namespace fuzz
