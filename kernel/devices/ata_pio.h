// The system disk: the master device of the primary ATA channel, driven by
// programmed I/O with 28-bit LBA, one 512-byte sector per command and
// busy-waiting on the status register (no interrupts, no DMA).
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

    // Fixed ports of the primary channel (0x1F0, control 0x3F6), master with
    // LBA addressing; not identified, no sectors.
    AtaPioDisk();

    // Sends IDENTIFY DEVICE and takes the 28-bit sector count from words 60-61.
    // Refuses an absent drive (status 0x00 or 0xFF), a drive still busy after
    // WAIT_LIMIT polls, an error status, a non-ATA signature, a missing data
    // phase and a count of 0. Returns whether the disk is ready.
    bool initialize();

    bool is_ready() const { return ready; }
    uint32_t sector_count() const { return sectors; }

    // Reads sector `lba` into the 512 bytes at `buffer`. Fails without touching
    // the ports when not ready, on a null buffer, or when lba is not below both
    // the sector count and 2^28. On a failed transfer the buffer may be partly filled.
    bool read_sector(uint32_t lba, void* buffer) const;

    // Writes the 512 bytes at `buffer` to sector `lba`, then flushes the drive's
    // write cache; succeeds only when both completed. Same refusals as read_sector.
    bool write_sector(uint32_t lba, const void* buffer) const;

    // Reads the alternate status four times (about 400 ns) to let the drive settle.
    void io_delay() const;

    // Polls the status register up to WAIT_LIMIT times until the drive is not
    // busy (and, when need_data is true, has data ready). Fails at once on a
    // floating bus (0x00 or 0xFF), STATUS_ERR or STATUS_DF; fails after the limit.
    bool wait_ready(bool need_data) const;

private:
    // Before a command: polls until BSY clears; fails on a floating bus or
    // after WAIT_LIMIT polls. ERR and DF describe the previous command and stay
    // set until a new one is written, so they are no reason to refuse the next
    // command (refusing would end all disk access after one failed transfer);
    // a drive that is still faulty fails the new command at once.
    bool wait_idle() const;
    void read_words(uint16_t port, void* buffer, uint32_t count) const;
    // Selects the drive with lba bits 24-27 and loads a one-sector command.
    void issue(uint32_t lba, uint8_t command) const;
    bool addressable(uint32_t lba, const void* buffer) const;

    uint16_t io_base;
    uint16_t control_port;
    uint8_t drive_select;
    uint32_t sectors;
    bool ready;
};

}  // namespace device
