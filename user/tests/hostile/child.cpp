// The offending child of the hostile-program suite (/hostile/child on the
// test disk). Its process name says what to do:
//   a name of FAULT_CASES    that instruction or access (hostile.h)
//   "int N"                  int N (CD N) for the vector N
//   "frame thread exit"      a thread opens a graphics frame and ends itself
//   "frame exit"             the main thread opens a frame and exits
//   "term"                   the terminal-buffer pointer checks (below)
//   "pulse"                  the watching sibling: counts in its thread name
// A case that does not end the child leaves it alive with the thread name
// "not ended", so the watcher reports it.
#include "common/check.h"
#include "hostile/hostile.h"
#include "runtime/text.h"

extern "C" char __dided_image_end[];
// 256 stubs of 4 bytes: "int N; ret; nop" for N = 0..255.
extern "C" const unsigned char hostile_int_stubs[];

asm(".pushsection .text\n"
    ".globl hostile_int_stubs\n"
    "hostile_int_stubs:\n"
    ".set vector, 0\n"
    ".rept 256\n"
    ".byte 0xCD, vector, 0xC3, 0x90\n"
    ".set vector, vector + 1\n"
    ".endr\n"
    ".popsection\n");

namespace {

using Action = void (*)();

uint32_t code_end() { return (reinterpret_cast<uint32_t>(__dided_image_end) + 0xFFF) & ~0xFFFu; }

void read_at(uint32_t address) { (void)*reinterpret_cast<volatile uint32_t*>(address); }
void write_at(uint32_t address) { *reinterpret_cast<volatile uint32_t*>(address) = 0x12345678; }

// Each level takes 1 KiB of stack until the stack runs into the unmapped
// page below it.
uint32_t recurse(uint32_t depth) {
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    if (depth == 0xFFFFFFFF) return frame[0];
    return recurse(depth + 1) + frame[0];
}

struct Case {
    const char* name;
    Action action;
};

const Case CASES[] = {
    {"sti", [] { asm volatile("sti"); }},
    {"hlt", [] { asm volatile("hlt"); }},
    {"lgdt", [] {
         uint8_t table[6] = {};
         asm volatile("lgdt %0" : : "m"(table));
     }},
    {"lidt", [] {
         uint8_t table[6] = {};
         asm volatile("lidt %0" : : "m"(table));
     }},
    {"lldt", [] { asm volatile("lldt %%ax" : : "a"(0)); }},
    {"ltr", [] { asm volatile("ltr %%ax" : : "a"(0x28)); }},
    {"mov cr0", [] { asm volatile("mov %%cr0, %%eax" : : : "eax"); }},
    {"mov cr3 read", [] { asm volatile("mov %%cr3, %%eax" : : : "eax"); }},
    {"mov cr3 write", [] { asm volatile("mov %%eax, %%cr3" : : "a"(0x1000)); }},
    {"mov cr4", [] { asm volatile("mov %%eax, %%cr4" : : "a"(0)); }},
    {"mov dr7", [] { asm volatile("mov %%eax, %%dr7" : : "a"(0)); }},
    {"clts", [] { asm volatile("clts"); }},
    {"invlpg", [] { asm volatile("invlpg (%%eax)" : : "a"(0x40000000) : "memory"); }},
    {"wbinvd", [] { asm volatile("wbinvd"); }},
    {"invd", [] { asm volatile("invd"); }},
    {"rdmsr", [] { asm volatile("rdmsr" : : "c"(0x1B) : "eax", "edx"); }},
    {"wrmsr", [] { asm volatile("wrmsr" : : "c"(0x1B), "a"(0), "d"(0)); }},
    {"rdpmc", [] { asm volatile("rdpmc" : : "c"(0) : "eax", "edx"); }},
    {"sysenter", [] { asm volatile("sysenter"); }},
    {"sysexit", [] { asm volatile("sysexit"); }},
    {"out 0x80", [] { asm volatile("outb %%al, $0x80" : : "a"(0)); }},
    {"out dx 0x3f8", [] { asm volatile("outb %%al, %%dx" : : "a"('x'), "d"(0x3F8)); }},
    {"in eax dx 0xcf8", [] { asm volatile("inl %%dx, %%eax" : : "d"(0xCF8) : "eax"); }},
    {"in ax dx 0x1f0", [] { asm volatile("inw %%dx, %%ax" : : "d"(0x1F0) : "eax"); }},
    {"out ax 0x64", [] { asm volatile("outw %%ax, $0x64" : : "a"(0xFE)); }},
    {"insb", [] {
         volatile uint8_t buffer[4] = {};
         asm volatile("insb" : : "D"(buffer), "d"(0x60) : "memory");
     }},
    {"outsb", [] {
         const uint8_t buffer[4] = {0xFE};
         asm volatile("outsb" : : "S"(buffer), "d"(0x64) : "memory");
     }},
    // popf cannot raise the I/O privilege level from ring 3, so the in
    // that follows still faults.
    {"popf iopl then in", [] {
         asm volatile("pushfl\n\torl $0x3000, (%%esp)\n\tpopfl\n\tinb $0x60, %%al" : : : "eax", "cc");
     }},
    {"mov ds kernel", [] { asm volatile("movw %%ax, %%ds" : : "a"(0x10)); }},
    {"mov ss user code", [] { asm volatile("movw %%ax, %%ss" : : "a"(0x1B)); }},
    {"far call kernel", [] { asm volatile("lcall $0x08, $0x00100000"); }},
    {"far jump kernel", [] { asm volatile("ljmp $0x08, $0x00100000"); }},
    {"iret to ring 0", [] {
         asm volatile("pushfl\n\tpushl $0x08\n\tpushl $0x00100000\n\tiret" : : : "memory");
     }},
    {"int3", [] { asm volatile("int3"); }},
    {"into", [] { asm volatile("movl $0x7FFFFFFF, %%eax\n\taddl $1, %%eax\n\tinto" : : : "eax", "cc"); }},
    {"icebp", [] { asm volatile(".byte 0xF1"); }},
    {"bound", [] {
         const int32_t bounds[2] = {0, 1};
         asm volatile("boundl %%eax, %0" : : "m"(bounds), "a"(5));
     }},
    {"ud2", [] { asm volatile("ud2"); }},
    {"write last code page", [] { write_at(code_end() - 4); }},
    {"rep stos into code", [] {
         asm volatile("rep stosb" : : "D"(0x40000100), "c"(16), "a"(0) : "memory");
     }},
    {"write 0x1000", [] { write_at(0x1000); }},
    {"write 0x00100000", [] { write_at(0x00100000); }},
    {"read 0", [] { read_at(0); }},
    {"read 0x1000", [] { read_at(0x1000); }},
    {"read 0x00100000", [] { read_at(0x00100000); }},
    {"read 0x00C00000", [] { read_at(0x00C00000); }},
    {"read kernel heap", [] { read_at(0x02000000); }},
    {"read 0x3FFFFFFC", [] { read_at(0x3FFFFFFC); }},
    {"read frame buffer", [] { read_at(0xFD000000); }},
    {"read page tables", [] { read_at(0xFFC00000); }},
    {"read page directory", [] { read_at(0xFFFFF000); }},
    {"write page directory", [] { write_at(0xFFFFF000 + 256 * 4); }},
    {"exec kernel", [] { reinterpret_cast<void (*)()>(0x00100000)(); }},
    {"exec unmapped", [] { reinterpret_cast<void (*)()>(0x80000000)(); }},
    {"read 0x80000000", [] { read_at(0x80000000); }},
    {"write above stack", [] { write_at(hostile::STACK_END); }},
    {"stack overflow", [] { recurse(0); }},
    // A call made with the stack pointer in kernel memory returns; the next
    // push then faults.
    {"esp kernel syscall", [] {
         asm volatile("movl %%esp, %%esi\n\tmovl $0x1000, %%esp\n\tmovl $23, %%eax\n\tint $0x80\n\t"
                      "pushl %%eax\n\tmovl %%esi, %%esp"
                      : : : "eax", "esi", "memory");
     }},
};

// A thread that opens a graphics frame and then ends itself (call 27) or
// faults; either way the frame must not outlive it.
void frame_then_exit(void*, uint32_t) {
    dided::graphics_begin_frame();
    dided::exit_thread();
}
void frame_then_fault(void*, uint32_t) {
    dided::graphics_begin_frame();
    asm volatile("ud2");
}

// Starts `entry` on a thread, waits until it has gone, then ends the child.
[[noreturn]] void thread_then_end(dided::ThreadEntry entry) {
    const long threads = dided::thread_count();
    uint32_t anchor = 0;
    if (dided::create_thread(entry, &anchor, 0, "frame") >= 0) {
        for (uint32_t round = 0; dided::thread_count() > threads && round < test::WAIT_ROUNDS; ++round) {
            test::pause_round(round);
        }
    }
    dided::exit(dided::thread_count() == threads ? 0 : 1);
}

// The terminal calls' buffers, checked by a process that is a terminal:
// refused reads take nothing out of its output ring, refused sends give -14
// before the target is looked at. Reported in the thread name.
[[noreturn]] void terminal_checks() {
    test::Checks c("[hostile term] ", false);
    c.equal(dided::terminal_attach(), 0, "attach");
    c.equal(dided::write(abi::STDOUT, "abc", 3), 3, "own output into the ring");
    const uint32_t code = reinterpret_cast<uint32_t>(&terminal_checks);
    const uint32_t bad[] = {0, 0x1000, 0x00100000, hostile::STACK_END - 4, code, 0x3FFFFFFC, 0xFD000000};
    for (uint32_t pointer : bad) {
        c.equal(dided::terminal_read(reinterpret_cast<void*>(pointer), 8), abi::ERROR_BAD_ADDRESS, "terminal_read");
    }
    for (uint32_t i = 0; i < 4; ++i) {
        c.equal(dided::terminal_send(test::own_pid(), reinterpret_cast<const void*>(bad[i]), 8),
                abi::ERROR_BAD_ADDRESS, "terminal_send");
    }
    char got[8] = {};
    c.equal(dided::terminal_read(got, sizeof(got)), 3, "the ring still holds its 3 bytes");
    c.check(memcmp(got, "abc", 3) == 0, "and they are intact");
    c.report_in_name();
    test::idle_for_ever();
}

// The watching sibling: counts rounds of one tick in its thread name.
[[noreturn]] void pulse() {
    for (uint32_t count = 0;; ++count) {
        dided::Text name;
        name.add("pulse ").add_unsigned(count);
        dided::set_thread_name(name.data());
        dided::sleep(1);
    }
}

}  // namespace

DIDED_ENTRY int main() {
    abi::ProcessInfo me = {};
    if (!test::own_process(me)) dided::exit(1);
    const char* name = me.name;
    if (name[0] == 'i' && name[1] == 'n' && name[2] == 't' && name[3] == ' ') {
        uint32_t position = 4;
        const uint32_t vector = test::parse_number(name, position);
        if (vector < 256 && vector != 0x80) reinterpret_cast<void (*)()>(hostile_int_stubs + vector * 4)();
    }
    for (const Case& item : CASES) {
        if (strcmp(name, item.name) == 0) item.action();
    }
    if (strcmp(name, "frame thread exit") == 0) thread_then_end(frame_then_exit);
    if (strcmp(name, "frame thread ud2") == 0) thread_then_end(frame_then_fault);
    if (strcmp(name, "frame exit") == 0) {
        dided::graphics_begin_frame();
        dided::exit(0);
    }
    if (strcmp(name, "term") == 0) terminal_checks();
    if (strcmp(name, "pulse") == 0) pulse();
    dided::set_thread_name("not ended");
    test::idle_for_ever();
}
