// An ATA hard disk at one of the four legacy IDE positions (primary or
// secondary channel, master or slave), driven by programmed I/O with 28-bit
// LBA and busy-waiting on the status register (no interrupts, no DMA).
// Writes move one sector per command and flush after each; reads of several
// sectors use READ MULTIPLE when the drive accepted SET MULTIPLE at
// identification, and one READ SECTORS per sector otherwise.
//
// The driver keeps no lock; the file system serialises every access to it.
#pragma once

#include <stdint.h>

namespace device {

class AtaPioDisk {
public:
    static constexpr uint32_t SECTOR_SIZE = 512;
    static constexpr uint32_t WAIT_LIMIT = 1000000;  // status polls
    static constexpr uint8_t STATUS_ERR = 0x01;
    static constexpr uint8_t STATUS_DRQ = 0x08;
    static constexpr uint8_t STATUS_DF = 0x20;
    static constexpr uint8_t STATUS_BSY = 0x80;
    // Sectors per data block asked for with SET MULTIPLE (one 4 KiB block of the file system).
    static constexpr uint32_t MULTIPLE_SECTORS = 8;

    // The legacy positions, in the order they are probed.
    enum class Position : uint8_t { PrimaryMaster, PrimarySlave, SecondaryMaster, SecondarySlave };
    static constexpr uint32_t POSITIONS = 4;

    // The primary master (0x1F0, control 0x3F6, drive select 0xE0); not identified, no sectors.
    AtaPioDisk();
    // The device at `position`: channel 0x1F0/0x3F6 or 0x170/0x376, drive
    // select 0xE0 (master) or 0xF0 (slave); not identified, no sectors.
    explicit AtaPioDisk(Position position);

    // Sends IDENTIFY DEVICE and takes the 28-bit sector count from words 60-61.
    // Refuses an absent drive (status 0x00 or 0xFF), a drive still busy after
    // WAIT_LIMIT polls, an error status, a non-ATA signature, a missing data
    // phase and a count of 0. When word 47 offers multi-sector transfers of at
    // least MULTIPLE_SECTORS, sends SET MULTIPLE with that count; a refusal only
    // leaves reads at one sector per command. Returns whether the disk is ready.
    bool initialize();

    bool is_ready() const { return ready; }
    uint32_t sector_count() const { return sectors; }
    Position position() const { return where; }
    // Sectors one READ MULTIPLE data block carries: MULTIPLE_SECTORS once SET
    // MULTIPLE was accepted, else 0 (single-sector reads).
    uint32_t multiple_sectors() const { return multiple; }

    // Whether anything answers on this position's channel: its status register
    // does not read 0xFF (a floating bus: no controller, or no drive on the channel).
    bool channel_answers() const;

    // Reads sector `lba` into the 512 bytes at `buffer`. Fails without touching
    // the ports when not ready, on a null buffer, or when lba is not below both
    // the sector count and 2^28. On a failed transfer the buffer may be partly filled.
    bool read_sector(uint32_t lba, void* buffer) const;

    // Reads `count` consecutive sectors from `lba` into count * 512 bytes at
    // `buffer`: one READ MULTIPLE per MULTIPLE_SECTORS when the drive is in
    // multiple mode, else read_sector for each. Fails without touching the
    // ports on a count of 0, when not ready, on a null buffer, or unless the
    // whole run lies below the sector count and 2^28. A drive that aborts READ
    // MULTIPLE is left to single-sector reads from then on (this run included).
    bool read_sectors(uint32_t lba, uint32_t count, void* buffer) const;

    // Writes the 512 bytes at `buffer` to sector `lba`, then flushes the drive's
    // write cache; succeeds only when both completed. Same refusals as read_sector.
    bool write_sector(uint32_t lba, const void* buffer) const;

    // Reads the alternate status four times (about 400 ns) to let the drive settle.
    void io_delay() const;

    // Polls the status register up to WAIT_LIMIT times until the drive is not
    // busy (and, when need_data is true, has data ready). Fails at once on a
    // floating bus (0x00 or 0xFF), STATUS_ERR or STATUS_DF; fails after the limit.
    bool wait_ready(bool need_data) const;

    // A short name of a position for the boot log ("birincil ana" ...).
    static const char* position_name(Position position);

private:
    // Before a command: polls until BSY clears; fails on a floating bus or
    // after WAIT_LIMIT polls. ERR and DF describe the previous command and stay
    // set until a new one is written, so they are no reason to refuse the next
    // command (refusing would end all disk access after one failed transfer);
    // a drive that is still faulty fails the new command at once.
    bool wait_idle() const;
    void read_words(uint16_t port, void* buffer, uint32_t count) const;
    // Selects the drive with lba bits 24-27 and loads a command for `count` sectors (1..255).
    void issue(uint32_t lba, uint8_t count, uint8_t command) const;
    bool addressable(uint32_t lba, const void* buffer) const;
    // Sends SET MULTIPLE for MULTIPLE_SECTORS; true when the drive accepted it.
    bool set_multiple() const;
    // One READ MULTIPLE of `count` (1..MULTIPLE_SECTORS) sectors, one data block.
    // `refused` tells whether it failed because the drive aborted the command at once.
    bool read_multiple(uint32_t lba, uint32_t count, void* buffer, bool* refused) const;

    uint16_t io_base;
    uint16_t control_port;
    uint8_t drive_select;
    uint32_t sectors;
    bool ready;
    Position where;
    mutable uint32_t multiple;  // dropped to 0 by a drive that aborts READ MULTIPLE
};

// What ata_find_disk found.
struct AtaSearch {
    AtaPioDisk* accepted;     // the first ready disk `accept` took, or null
    AtaPioDisk* first_ready;  // the first disk that identified, or null
    bool controller_seen;     // some position's channel answered (not a floating bus)
};

// Identifies the disks in `disks` (one per position, in probe order) one
// after another and offers each ready one to `accept`, stopping at the first
// it takes. Disks after that one are not touched.
AtaSearch ata_find_disk(AtaPioDisk* disks, uint32_t count, bool (*accept)(AtaPioDisk*));

}  // namespace device
