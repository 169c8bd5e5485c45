// The processor primitives of kernel/arch/i386/cpu.h that the kernel's ATA
// driver and ZARUD code need, for the host image tool.
//
// Port I/O reaches the ATA channel model that holds the image; every other
// port reads as an empty bus. The tool is single-threaded and has no
// interrupts: the flags report interrupts off and the lock primitives are the
// plain atomic operations.
#include "arch/i386/cpu.h"

#include "host_cpu.h"
#include "fake_ata.h"

namespace {
fake::FakeAta* attached = nullptr;

fake::FakeAta* owner(unsigned short port) {
    const bool ata = (port >= fake::FakeAta::IO_BASE && port <= fake::FakeAta::IO_BASE + 7) ||
                     port == fake::FakeAta::CONTROL_PORT;
    return ata ? attached : nullptr;
}
}  // namespace

namespace zarud_tool {
void attach_channel(fake::FakeAta* channel) { attached = channel; }
}  // namespace zarud_tool

extern "C" {
void outb(unsigned short port, unsigned char value) {
    if (fake::FakeAta* c = owner(port)) c->write(port, value, 1);
}
void outw(unsigned short port, unsigned short value) {
    if (fake::FakeAta* c = owner(port)) c->write(port, value, 2);
}
void outl(unsigned short port, unsigned long value) {
    if (fake::FakeAta* c = owner(port)) c->write(port, value, 4);
}
unsigned char inb(unsigned short port) {
    fake::FakeAta* c = owner(port);
    return c ? static_cast<unsigned char>(c->read(port, 1)) : 0xFF;
}
unsigned short inw(unsigned short port) {
    fake::FakeAta* c = owner(port);
    return c ? static_cast<unsigned short>(c->read(port, 2)) : 0xFFFF;
}
unsigned long inl(unsigned short port) {
    fake::FakeAta* c = owner(port);
    return c ? c->read(port, 4) : 0xFFFFFFFF;
}
void insw(unsigned short port, void* buffer, unsigned long count) {
    unsigned char* bytes = static_cast<unsigned char*>(buffer);
    for (unsigned long i = 0; i < count; ++i) {
        const unsigned short word = inw(port);
        bytes[2 * i] = static_cast<unsigned char>(word);
        bytes[2 * i + 1] = static_cast<unsigned char>(word >> 8);
    }
}
void outsw(unsigned short port, const void* buffer, unsigned long count) {
    const unsigned char* bytes = static_cast<const unsigned char*>(buffer);
    for (unsigned long i = 0; i < count; ++i)
        outw(port, static_cast<unsigned short>(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
}

unsigned long read_eflags() { return 0x2; }
void disable_interrupt() {}
void enable_interrupt() {}
void cpu_pause() {}
unsigned long atomic_exchange(volatile unsigned long* word, unsigned long value) {
    return __atomic_exchange_n(word, value, __ATOMIC_SEQ_CST);
}
}

// The kernel log of the ZARUD code (why a mount was refused, ...): the tool
// reports its own findings, so these lines are dropped.
extern "C" int __kprintf(const char*, ...) { return 0; }
