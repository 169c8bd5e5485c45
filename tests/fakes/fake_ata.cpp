// Host model of ATA disks at the legacy IDE positions (see fake_ata.h).
#include "fake_ata.h"

#include <cstring>

namespace fake {

namespace {

constexpr uint8_t STATUS_ERR = 0x01;
constexpr uint8_t STATUS_DRQ = 0x08;
constexpr uint8_t STATUS_READY = 0x50;  // DRDY | DSC
constexpr uint8_t STATUS_BSY = 0x80;
constexpr uint8_t DRIVE_LBA = 0x40;

// Stores the low byte first, the order in which the data port puts words together again in read():
// word 60 lands in bytes 120 and 121.
void put_word(uint8_t* bytes, uint32_t word, uint16_t value) {
    bytes[2 * word] = uint8_t(value);
    bytes[2 * word + 1] = uint8_t(value >> 8);
}

}  // namespace

FakeAta::FakeAta(uint32_t sectors) : storage(size_t(sectors) * SECTOR_BYTES, 0) {}

// The model's only clock: each call uses up one busy poll, through either status port. With
// busy_left at 2, two reads give 0xD0 and the third gives the real status. The selection test
// comes first, so polling the other position does not run this disk's count down.
uint8_t FakeAta::status_value() {
    if (presence == Presence::Floating) return 0xFF;
    if (presence == Presence::Empty || !selected()) return 0x00;
    if (stuck_busy) return STATUS_BSY | STATUS_READY;
    if (busy_left > 0) {
        --busy_left;
        return STATUS_BSY | STATUS_READY;
    }
    return status;
}

uint32_t FakeAta::read(uint16_t port, int size) {
    ++access_count;
    if (presence == Presence::Floating) return size == 2 ? 0xFFFF : 0xFF;
    if (port == control_port() || port == io_base() + 7) return status_value();
    switch (port - io_base()) {
    case 0: {
        // A data read does not advance busy_left, so a caller that skips polling gets 0, loses no
        // data and is counted. The transfer goes on from the same position once the status has
        // been polled.
        if (phase != Phase::DataIn || busy_left > 0 || stuck_busy) {
            ++protocol_error_count;
            return 0;
        }
        const uint16_t word = uint16_t(buffer[position] | (buffer[position + 1] << 8));
        position += 2;
        if (position == SECTOR_BYTES) {
            if (--sectors_left > 0) {
                ++transfer_lba;
                std::memcpy(buffer, &storage[size_t(transfer_lba) * SECTOR_BYTES], SECTOR_BYTES);
                ++read_count;
                position = 0;
                // READ MULTIPLE: the drive fetches the next block before raising DRQ again.
                if (multiple_transfer && --block_left == 0) {
                    // With 4 sectors per block and 10 requested, the disk goes busy again after
                    // sectors 4 and 8, but not after the last one.
                    block_left = multiple_count;
                    busy_left = busy_polls;
                }
            } else {
                // position stays at 512 here. The Idle phase is what keeps further data reads from
                // indexing past the buffer until command() resets it.
                phase = Phase::Idle;
                status = STATUS_READY;
            }
        }
        return word;
    }
    case 1: return error;
    case 2: return sector_count_reg;
    case 3: return lba_low;
    case 4: return lba_mid;
    case 5: return lba_high;
    case 6: return drive;
    default: return 0;
    }
}

// Register writes are taken whichever position is selected, so two disks on a channel hold the
// same task file. Just data and commands depend on the selection.
void FakeAta::write(uint16_t port, uint32_t value, int size) {
    (void)size;
    ++access_count;
    if (presence != Presence::Present) return;
    if (port == control_port()) return;  // device control: interrupts are not modelled
    const uint8_t byte = uint8_t(value);
    switch (port - io_base()) {
    case 0:
        if (!selected()) return;  // data for the other position on the cable
        if (phase != Phase::DataOut || busy_left > 0 || stuck_busy) {
            ++protocol_error_count;
            return;
        }
        buffer[position] = uint8_t(value);
        buffer[position + 1] = uint8_t(value >> 8);
        position += 2;
        if (position == SECTOR_BYTES) {
            // The counters and the log below record what the drive accepted, so they include
            // sectors that store_sector() drops after a power cut.
            store_sector();
            ++write_count;
            written_lbas.push_back(transfer_lba);
            unflushed_data = true;
            position = 0;
            busy_left = busy_polls;  // the drive is busy while it takes the sector
            // The busy period also follows the last sector: a command written before it is polled
            // away counts as a protocol error.
            if (--sectors_left > 0) {
                ++transfer_lba;
            } else {
                phase = Phase::Idle;
                status = STATUS_READY;
            }
        }
        return;
    case 1: return;  // features
    case 2: sector_count_reg = byte; return;
    case 3: lba_low = byte; return;
    case 4: lba_mid = byte; return;
    case 5: lba_high = byte; return;
    case 6: drive = byte; return;
    case 7: command(byte); return;
    default: return;
    }
}

// The sector in `buffer` reaches the medium unless power is (or is just now being) lost.
void FakeAta::store_sector() {
    uint8_t* medium = &storage[size_t(transfer_lba) * SECTOR_BYTES];
    // A countdown of 0 means no cut is armed, so it is tested before the decrement. If it is 3,
    // two sectors are stored whole and the third triggers the cut.
    if (!powered_off && power_countdown > 0 && --power_countdown == 0) {
        powered_off = true;
        ++lost_count;
        std::memcpy(medium, buffer, torn_length);
        return;
    }
    if (powered_off) {
        ++lost_count;
        return;
    }
    std::memcpy(medium, buffer, SECTOR_BYTES);
}

uint32_t FakeAta::command_lba() const {
    // The mask drops the LBA and position bits of the drive register: drive 0xE1 with 0x02, 0x03,
    // 0x04 in high, mid and low gives 0x01020304.
    return uint32_t(drive & 0x0F) << 24 | uint32_t(lba_high) << 16 | uint32_t(lba_mid) << 8 | lba_low;
}

void FakeAta::fill_identify() {
    std::memset(buffer, 0, SECTOR_BYTES);
    put_word(buffer, 0, 0x0040);  // fixed disk
    const char model[] = "DIDED FAKE ATA DISK";
    // The array has 20 bytes with its terminator, so the last pair is 'K' and zero, and words 27
    // to 36 are filled. "DI" becomes 0x4449.
    for (uint32_t i = 0; i + 1 < sizeof model; i += 2) {
        // Identify strings hold two characters per word, the first in the high byte.
        put_word(buffer, 27 + i / 2, uint16_t((uint8_t(model[i]) << 8) | uint8_t(model[i + 1])));
    }
    put_word(buffer, 47, multiple_limit == 0 ? 0 : uint16_t(0x8000 | multiple_limit));
    put_word(buffer, 49, 0x0200);  // LBA supported
    uint32_t count = reported_override ? reported_sectors : sector_count();
    // Only the medium's own size is capped; a count set by a test goes out unchanged, even above
    // 28 bits.
    if (!reported_override && count > 0x0FFFFFFF) count = 0x0FFFFFFF;
    put_word(buffer, 60, uint16_t(count));
    put_word(buffer, 61, uint16_t(count >> 16));
    if (lba48_sectors != 0) {
        put_word(buffer, 83, 0x0400);  // 48-bit addressing supported
        for (uint32_t i = 0; i < 4; ++i) put_word(buffer, 100 + i, uint16_t(lba48_sectors >> (16 * i)));
    }
}

void FakeAta::command(uint8_t code) {
    if (!selected()) return;  // written to the other position on the cable
    if (phase != Phase::Idle || busy_left > 0) ++protocol_error_count;
    // The hook runs before any state changes, so a fault it arms, such as fail_read(1), already
    // applies to this command.
    if (on_command) on_command(code);
    ++command_counts[code];
    // A command sent in mid-transfer is counted above but still executed, and the old transfer is
    // abandoned.
    phase = Phase::Idle;
    position = 0;
    busy_left = busy_polls;
    multiple_transfer = false;
    error = 0;

    switch (code) {
    case 0xEC:  // IDENTIFY DEVICE
        ++identify_count;
        // This overwrites part of the LBA registers, even when IDENTIFY then fails.
        lba_mid = signature_mid;
        lba_high = signature_high;
        if (identify_error) {
            status = STATUS_READY | STATUS_ERR;
            return;
        }
        fill_identify();
        phase = Phase::DataIn;
        sectors_left = 1;
        status = STATUS_READY | STATUS_DRQ;
        return;
    case 0x20:  // READ SECTORS
    case 0x30:  // WRITE SECTORS
        start_transfer(code);
        return;
    case 0xC6: {  // SET MULTIPLE: a power of two up to word 47's limit
        const uint32_t n = sector_count_reg;
        // n & (n - 1) is zero just for powers of two: 8 & 7 is 0, 6 & 5 is 4. A refusal leaves the
        // earlier multiple_count in force.
        if (refuse_multiple || multiple_limit == 0 || n == 0 || n > multiple_limit || (n & (n - 1)) != 0) {
            status = STATUS_READY | STATUS_ERR;
            error = 0x04;  // ABRT
            return;
        }
        multiple_count = n;
        status = STATUS_READY;
        return;
    }
    case 0xC4:  // READ MULTIPLE: aborted until SET MULTIPLE succeeded
        if (multiple_count == 0) {
            status = STATUS_READY | STATUS_ERR;
            error = 0x04;
            return;
        }
        start_transfer(code);
        // start_transfer() clears multiple_transfer and leaves the phase Idle on failure, so block
        // counting is set up after it, and only for a read that began.
        if (phase == Phase::DataIn) {
            multiple_transfer = true;
            block_left = multiple_count;
        }
        return;
    case 0xE7:  // FLUSH CACHE
        ++flush_count;
        // Sectors reach storage as they are written, so a flush changes only this flag and the
        // count.
        unflushed_data = false;
        status = STATUS_READY;
        return;
    default:  // aborted command
        status = STATUS_READY | STATUS_ERR;
        error = 0x04;
        return;
    }
}

void FakeAta::start_transfer(uint8_t code) {
    const bool is_write = code == 0x30;
    if (is_write) ++write_command_count;
    multiple_transfer = false;
    const uint32_t lba = command_lba();
    last_command_lba = lba;
    // The 8-bit register cannot hold 256, so 0 stands for it.
    const uint32_t count = sector_count_reg == 0 ? 256 : sector_count_reg;

    // READ MULTIPLE shares the read countdown. An out-of-range command uses up a count too,
    // because the countdown runs before the range result is looked at.
    uint32_t& countdown = is_write ? write_countdown : read_countdown;
    const bool injected = countdown > 0 && --countdown == 0;
    // The 64-bit sum cannot wrap. On 100 sectors, LBA 98 with count 2 passes and count 3 fails;
    // this bound covers the later copies to and from storage.
    const bool out_of_range = !(drive & DRIVE_LBA) || uint64_t(lba) + count > sector_count();
    if (injected || out_of_range) {
        status = injected ? failure_status : uint8_t(STATUS_READY | STATUS_ERR);
        error = injected ? 0x40 : 0x10;  // UNC, IDNF
        return;
    }
    transfer_lba = lba;
    sectors_left = count;
    if (is_write) {
        phase = Phase::DataOut;
    } else {
        // The first sector is fetched at once, but DRQ shows only after the busy polls set in
        // command().
        std::memcpy(buffer, &storage[size_t(lba) * SECTOR_BYTES], SECTOR_BYTES);
        ++read_count;
        phase = Phase::DataIn;
    }
    status = STATUS_READY | STATUS_DRQ;
}

// The channel keeps plain pointers and does not own the disks, so they must outlive it.
FakeAtaChannel::FakeAtaChannel(bool secondary, FakeAta* master, FakeAta* slave)
    : base(secondary ? FakeAta::SECONDARY_IO_BASE : FakeAta::IO_BASE),
      control(secondary ? FakeAta::SECONDARY_CONTROL_PORT : FakeAta::CONTROL_PORT), devices{master, slave} {
    if (master) master->place(secondary, false);
    if (slave) slave->place(secondary, true);
}

uint32_t FakeAtaChannel::read(uint16_t port, int size) {
    FakeAta* chosen = devices[(drive & 0x10) ? 1 : 0];
    if (chosen) return chosen->read(port, size);
    if (devices[0] || devices[1]) return 0x00;
    return size == 2 ? 0xFFFF : 0xFF;
}

void FakeAtaChannel::write(uint16_t port, uint32_t value, int size) {
    // The channel keeps its own copy of the drive register, because read() needs it to choose a
    // disk, or to answer for an absent one.
    if (port == base + 6) drive = uint8_t(value);
    for (FakeAta* device : devices)
        if (device) device->write(port, value, size);
}

}  // namespace fake
