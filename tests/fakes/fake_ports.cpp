// Host stand-in for the x86 port space: routes port I/O to device models.
#include "fake_ports.h"

#include "arch/i386/cpu.h"

namespace {
// Routes port reads and writes to the device models a test has attached, and logs the writes. Each
// attachment ties an inclusive port range to a model that is referenced but not owned, so the
// model must outlive its attachment. The byte, word and long functions all pass through port_read
// and port_write, and the string functions are built from the word ones. Attachments and log last
// until reset_ports.
struct Attachment {
    uint16_t first, last;
    fake::PortDevice* device;
};
std::vector<Attachment> attachments;
std::vector<fake::PortWrite> writes;

fake::PortDevice* owner(uint16_t port) {
    // Searching from the newest entry lets a narrow range shadow a wide one: with 0x60 to 0x6F
    // attached first and 0x64 alone later, port 0x64 goes to the second model.
    for (auto it = attachments.rbegin(); it != attachments.rend(); ++it)
        if (port >= it->first && port <= it->last) return it->device;
    return nullptr;
}
uint32_t port_read(uint16_t port, int size, uint32_t empty) {
    fake::PortDevice* device = owner(port);
    return device ? device->read(port, size) : empty;
}
void port_write(uint16_t port, uint32_t value, int size) {
    // Logged before the model runs, so writes the model itself triggers appear after this one.
    // Writes to unowned ports are logged too.
    writes.push_back({port, value, size});
    if (fake::PortDevice* device = owner(port)) device->write(port, value, size);
}
}  // namespace

namespace fake {
void attach_ports(uint16_t first, uint16_t last, PortDevice* device) {
    attachments.push_back({first, last, device});
}
void reset_ports() {
    attachments.clear();
    writes.clear();
}
const std::vector<PortWrite>& port_writes() { return writes; }
void clear_port_writes() { writes.clear(); }
}  // namespace fake

extern "C" {
void outb(unsigned short port, unsigned char value) { port_write(port, value, 1); }
void outw(unsigned short port, unsigned short value) { port_write(port, value, 2); }
void outl(unsigned short port, unsigned long value) { port_write(port, value, 4); }
unsigned char inb(unsigned short port) { return port_read(port, 1, 0xFF); }
unsigned short inw(unsigned short port) { return port_read(port, 2, 0xFFFF); }
unsigned long inl(unsigned short port) { return port_read(port, 4, 0xFFFFFFFF); }
void insw(unsigned short port, void* buffer, unsigned long count) {
    unsigned char* bytes = static_cast<unsigned char*>(buffer);
    for (unsigned long i = 0; i < count; ++i) {
        const unsigned short word = inw(port);
        // Low byte first, as on x86: the word 0x1234 is stored as 0x34, 0x12.
        bytes[2 * i] = static_cast<unsigned char>(word);
        bytes[2 * i + 1] = static_cast<unsigned char>(word >> 8);
    }
}
void outsw(unsigned short port, const void* buffer, unsigned long count) {
    const unsigned char* bytes = static_cast<const unsigned char*>(buffer);
    for (unsigned long i = 0; i < count; ++i)
        outw(port, static_cast<unsigned short>(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
}
}
