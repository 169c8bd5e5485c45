// Host stand-in for the x86 port space.
//
// A test attaches device models to port ranges; inb/outb/inw/outw/inl/outl
// (from kernel/arch/i386/cpu.h) are routed to the model that owns the port.
// Every write is also recorded in order, so tests can check register sequences.
// Reads of unowned ports return all ones, as on an empty bus.
#pragma once

#include <cstdint>
#include <vector>

namespace fake {

class PortDevice {
public:
    virtual ~PortDevice() = default;
    // `size` is 1, 2 or 4 bytes.
    virtual uint32_t read(uint16_t port, int size) = 0;
    virtual void write(uint16_t port, uint32_t value, int size) = 0;
};

struct PortWrite {
    uint16_t port;
    uint32_t value;
    int size;
    bool operator==(const PortWrite&) const = default;
};

// Routes ports first..last (inclusive) to `device` (not owned). Later
// attachments win over earlier ones for overlapping ranges.
void attach_ports(uint16_t first, uint16_t last, PortDevice* device);
// Removes every attachment and clears the write log.
void reset_ports();
// Every port write since the last reset, in order.
const std::vector<PortWrite>& port_writes();
void clear_port_writes();

}  // namespace fake
