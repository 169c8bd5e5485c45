// ATA PIO driver for one disk at a legacy IDE position, and the probe of the
// four positions.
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
constexpr uint8_t CMD_READ_MULTIPLE = 0xC4;
constexpr uint8_t CMD_SET_MULTIPLE = 0xC6;
constexpr uint8_t CMD_FLUSH_CACHE = 0xE7;

// Number of sectors that 28 address bits can reach: 2^28, or 128 GiB at 512 bytes each.
constexpr uint32_t LBA28_LIMIT = 0x10000000;
constexpr uint32_t WORDS_PER_SECTOR = 256;

constexpr uint16_t PRIMARY_BASE = 0x1F0, PRIMARY_CONTROL = 0x3F6;
constexpr uint16_t SECONDARY_BASE = 0x170, SECONDARY_CONTROL = 0x376;
constexpr uint8_t SELECT_MASTER = 0xE0, SELECT_SLAVE = 0xF0;

// Needs its own test because 0x00 would otherwise pass for a drive that is not busy, and 0xFF has
// the BSY bit set and would use up the whole poll limit.
bool floating(uint8_t status) { return status == 0x00 || status == 0xFF; }

bool on_secondary(AtaPioDisk::Position p) {
    return p == AtaPioDisk::Position::SecondaryMaster || p == AtaPioDisk::Position::SecondarySlave;
}
bool is_slave(AtaPioDisk::Position p) {
    return p == AtaPioDisk::Position::PrimarySlave || p == AtaPioDisk::Position::SecondarySlave;
}

}  // namespace

AtaPioDisk::AtaPioDisk() : AtaPioDisk(Position::PrimaryMaster) {}

AtaPioDisk::AtaPioDisk(Position position)
    : io_base(on_secondary(position) ? SECONDARY_BASE : PRIMARY_BASE),
      control_port(on_secondary(position) ? SECONDARY_CONTROL : PRIMARY_CONTROL),
      drive_select(is_slave(position) ? SELECT_SLAVE : SELECT_MASTER), sectors(0), ready(false),
      where(position), multiple(0) {}

const char* AtaPioDisk::position_name(Position position) {
    switch (position) {
    case Position::PrimaryMaster: return "birincil ana";
    case Position::PrimarySlave: return "birincil yardimci";
    case Position::SecondaryMaster: return "ikincil ana";
    case Position::SecondarySlave: return "ikincil yardimci";
    }
    return "?";
}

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

bool AtaPioDisk::channel_answers() const { return inb(io_base + REG_STATUS) != 0xFF; }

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
    ready = false;
    sectors = 0;
    multiple = 0;

    outb(io_base + REG_DRIVE, drive_select);
    io_delay();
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

    uint8_t identify[SECTOR_SIZE];
    read_words(io_base + REG_DATA, identify, WORDS_PER_SECTOR);
    // Words 60-61: the 28-bit addressable sector count (bytes 120 to 123).
    sectors = uint32_t(identify[120]) | uint32_t(identify[121]) << 8 | uint32_t(identify[122]) << 16 |
              uint32_t(identify[123]) << 24;
    ready = sectors != 0;
    // Word 47, low byte: the most sectors a READ MULTIPLE data block may carry (0: no multiple mode).
    if (ready && identify[94] >= MULTIPLE_SECTORS && set_multiple()) multiple = MULTIPLE_SECTORS;
    return ready;
}

bool AtaPioDisk::set_multiple() const {
    if (!wait_idle()) return false;
    outb(io_base + REG_DRIVE, drive_select);
    io_delay();
    outb(io_base + REG_SECTOR_COUNT, uint8_t(MULTIPLE_SECTORS));
    outb(io_base + REG_COMMAND, CMD_SET_MULTIPLE);
    return wait_ready(false);
}

bool AtaPioDisk::addressable(uint32_t lba, const void* buffer) const {
    // The 2^28 bound matters even below the sector count, because issue keeps only four bits above
    // bit 23.
    return ready && buffer != nullptr && lba < sectors && lba < LBA28_LIMIT;
}

void AtaPioDisk::issue(uint32_t lba, uint8_t count, uint8_t command) const {
    outb(io_base + REG_DRIVE, uint8_t(drive_select | ((lba >> 24) & 0x0F)));
    io_delay();
    outb(io_base + REG_SECTOR_COUNT, count);
    outb(io_base + REG_LBA_LOW, uint8_t(lba));
    outb(io_base + REG_LBA_MID, uint8_t(lba >> 8));
    outb(io_base + REG_LBA_HIGH, uint8_t(lba >> 16));
    outb(io_base + REG_COMMAND, command);
}

bool AtaPioDisk::read_sector(uint32_t lba, void* buffer) const {
    if (!addressable(lba, buffer) || !wait_idle()) return false;
    issue(lba, 1, CMD_READ_SECTORS);
    if (!wait_ready(true)) return false;
    read_words(io_base + REG_DATA, buffer, WORDS_PER_SECTOR);
    io_delay();
    return wait_ready(false);
}

bool AtaPioDisk::read_multiple(uint32_t lba, uint32_t count, void* buffer, bool* refused) const {
    *refused = false;
    if (!wait_idle()) return false;
    issue(lba, uint8_t(count), CMD_READ_MULTIPLE);
    if (!wait_ready(true)) {
        // An abort with nothing transferred: the error register's ABRT bit.
        const uint8_t status = inb(io_base + REG_STATUS);
        *refused = !floating(status) && (status & STATUS_ERR) && (inb(io_base + 1) & 0x04);
        return false;
    }
    // A run within one data block: all its words follow a single DRQ.
    read_words(io_base + REG_DATA, buffer, count * WORDS_PER_SECTOR);
    io_delay();
    return wait_ready(false);
}

bool AtaPioDisk::read_sectors(uint32_t lba, uint32_t count, void* buffer) const {
    if (count == 0 || !addressable(lba, buffer)) return false;
    const uint32_t last = lba + (count - 1);
    if (last < lba || last >= sectors || last >= LBA28_LIMIT) return false;

    uint8_t* out = static_cast<uint8_t*>(buffer);
    while (count > 0 && multiple != 0) {
        const uint32_t run = count < multiple ? count : multiple;
        bool refused = false;
        if (read_multiple(lba, run, out, &refused)) {
            lba += run, count -= run, out += run * SECTOR_SIZE;
            continue;
        }
        if (!refused) return false;
        multiple = 0;  // the drive does not do it after all: single sectors from here on
    }
    for (; count > 0; --count, ++lba, out += SECTOR_SIZE)
        if (!read_sector(lba, out)) return false;
    return true;
}

bool AtaPioDisk::write_sector(uint32_t lba, const void* buffer) const {
    if (!addressable(lba, buffer) || !wait_idle()) return false;
    issue(lba, 1, CMD_WRITE_SECTORS);
    if (!wait_ready(true)) return false;
    ::outsw(io_base + REG_DATA, buffer, WORDS_PER_SECTOR);
    io_delay();
    if (!wait_ready(false)) return false;
    outb(io_base + REG_COMMAND, CMD_FLUSH_CACHE);
    return wait_ready(false);
}

AtaSearch ata_find_disk(AtaPioDisk* disks, uint32_t count, bool (*accept)(AtaPioDisk*)) {
    AtaSearch found = {nullptr, nullptr, false};
    for (uint32_t i = 0; i < count; ++i) {
        AtaPioDisk& disk = disks[i];
        if (disk.channel_answers()) found.controller_seen = true;
        if (!disk.initialize()) continue;
        if (found.first_ready == nullptr) found.first_ready = &disk;
        if (accept(&disk)) {
            found.accepted = &disk;
            break;
        }
    }
    return found;
}

}  // namespace device
