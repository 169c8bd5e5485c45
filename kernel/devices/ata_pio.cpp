// ATA PIO driver for the master disk of the primary channel.
#include "devices/ata_pio.h"

#include "arch/i386/cpu.h"

namespace device {

namespace {

// Register offsets from the command block base.
constexpr uint16_t REG_DATA = 0;
constexpr uint16_t REG_SECTOR_COUNT = 2;
constexpr uint16_t REG_LBA_LOW = 3;
constexpr uint16_t REG_LBA_MID = 4;
constexpr uint16_t REG_LBA_HIGH = 5;
constexpr uint16_t REG_DRIVE = 6;
constexpr uint16_t REG_STATUS = 7;   // on read
constexpr uint16_t REG_COMMAND = 7;  // on write

constexpr uint8_t CMD_IDENTIFY = 0xEC;
constexpr uint8_t CMD_READ_SECTORS = 0x20;
constexpr uint8_t CMD_WRITE_SECTORS = 0x30;
constexpr uint8_t CMD_FLUSH_CACHE = 0xE7;

// Number of sectors that 28 address bits can reach: 2^28, or 128 GiB at 512 bytes each.
constexpr uint32_t LBA28_LIMIT = 0x10000000;
constexpr uint32_t WORDS_PER_SECTOR = 256;

// Needs its own test because 0x00 would otherwise pass for a drive that is not busy, and 0xFF has
// the BSY bit set and would use up the whole poll limit.
bool floating(uint8_t status) { return status == 0x00 || status == 0xFF; }

}  // namespace

// Touches no port. Until initialize succeeds, ready stays false and makes every read and write
// refuse.
AtaPioDisk::AtaPioDisk() : io_base(0x1F0), control_port(0x3F6), drive_select(0xE0), sectors(0), ready(false) {}

// Reading the alternate status, unlike the normal status register, does not acknowledge a pending
// interrupt.
void AtaPioDisk::io_delay() const {
    for (int i = 0; i < 4; ++i) (void)inb(control_port);
}

// The count is in 16-bit words, so the buffer must hold twice as many bytes.
void AtaPioDisk::read_words(uint16_t port, void* buffer, uint32_t count) const {
    // One string instruction; each word lands low byte first at any address.
    ::insw(port, buffer, count);
}


bool AtaPioDisk::wait_ready(bool need_data) const {
    for (uint32_t poll = 0; poll < WAIT_LIMIT; ++poll) {
        const uint8_t status = inb(io_base + REG_STATUS);
        // Errors are tested ahead of BSY and so end the wait at once. When data is needed, 0x50
        // keeps polling, 0x58 succeeds and 0x51 fails.
        if (floating(status) || (status & (STATUS_ERR | STATUS_DF))) return false;
        if (status & STATUS_BSY) continue;
        if (need_data && !(status & STATUS_DRQ)) continue;
        return true;
    }
    return false;
}

bool AtaPioDisk::wait_idle() const {
    for (uint32_t poll = 0; poll < WAIT_LIMIT; ++poll) {
        const uint8_t status = inb(io_base + REG_STATUS);
        if (floating(status)) return false;
        if (!(status & STATUS_BSY)) return true;
    }
    return false;
}

bool AtaPioDisk::initialize() {
    // Cleared first, so a failed repeat leaves the disk refused instead of keeping old values.
    ready = false;
    sectors = 0;

    outb(io_base + REG_DRIVE, drive_select);
    io_delay();
    // Zeroed so that a non-zero LBA mid or high value after the command can be taken as a foreign
    // signature.
    outb(io_base + REG_SECTOR_COUNT, 0);
    outb(io_base + REG_LBA_LOW, 0);
    outb(io_base + REG_LBA_MID, 0);
    outb(io_base + REG_LBA_HIGH, 0);
    outb(io_base + REG_COMMAND, CMD_IDENTIFY);

    uint8_t status = inb(io_base + REG_STATUS);
    if (floating(status)) return false;
    for (uint32_t poll = 0; (status & STATUS_BSY) && poll < WAIT_LIMIT; ++poll) status = inb(io_base + REG_STATUS);
    if (status & STATUS_BSY) return false;
    if (floating(status) || (status & STATUS_ERR)) return false;
    // ATAPI and SATA devices leave their signature in the LBA mid/high registers.
    if (inb(io_base + REG_LBA_MID) != 0 || inb(io_base + REG_LBA_HIGH) != 0) return false;
    if (!(status & STATUS_DRQ)) return false;

    // The full 512-byte block is read, although four bytes are used, to complete the drive's data
    // phase.
    uint8_t identify[SECTOR_SIZE];
    read_words(io_base + REG_DATA, identify, WORDS_PER_SECTOR);
    // Words 60-61: the 28-bit addressable sector count (bytes 120 to 123).
    sectors = uint32_t(identify[120]) | uint32_t(identify[121]) << 8 | uint32_t(identify[122]) << 16 |
              uint32_t(identify[123]) << 24;
    // For example, bytes 00 00 10 00 give 0x100000 sectors, which is 512 MiB.
    ready = sectors != 0;
    return ready;
}

bool AtaPioDisk::addressable(uint32_t lba, const void* buffer) const {
    // The 2^28 bound matters even below the sector count, because issue keeps only four bits above
    // bit 23.
    return ready && buffer != nullptr && lba < sectors && lba < LBA28_LIMIT;
}

void AtaPioDisk::issue(uint32_t lba, uint8_t command) const {
    // Sector 0x01234567 sends 0xE1 here, then 0x67, 0x45 and 0x23. The command goes last because
    // writing it starts the transfer with the values loaded so far.
    outb(io_base + REG_DRIVE, uint8_t(drive_select | ((lba >> 24) & 0x0F)));
    io_delay();
    outb(io_base + REG_SECTOR_COUNT, 1);
    outb(io_base + REG_LBA_LOW, uint8_t(lba));
    outb(io_base + REG_LBA_MID, uint8_t(lba >> 8));
    outb(io_base + REG_LBA_HIGH, uint8_t(lba >> 16));
    outb(io_base + REG_COMMAND, command);
}

bool AtaPioDisk::read_sector(uint32_t lba, void* buffer) const {
    if (!addressable(lba, buffer) || !wait_idle()) return false;
    issue(lba, CMD_READ_SECTORS);
    if (!wait_ready(true)) return false;
    read_words(io_base + REG_DATA, buffer, WORDS_PER_SECTOR);
    io_delay();
    // An error reported after the data still fails the read, even though the buffer is full by
    // then.
    return wait_ready(false);
}

bool AtaPioDisk::write_sector(uint32_t lba, const void* buffer) const {
    if (!addressable(lba, buffer) || !wait_idle()) return false;
    issue(lba, CMD_WRITE_SECTORS);
    if (!wait_ready(true)) return false;
    ::outsw(io_base + REG_DATA, buffer, WORDS_PER_SECTOR);
    io_delay();
    // The flush is sent only once the drive has accepted the sector without error.
    if (!wait_ready(false)) return false;
    outb(io_base + REG_COMMAND, CMD_FLUSH_CACHE);
    return wait_ready(false);
}

}  // namespace device
