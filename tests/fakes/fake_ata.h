// Host model of one ATA disk at a legacy IDE position (the primary master
// unless placed elsewhere), and of a channel that carries two of them.
//
// The model executes IDENTIFY DEVICE, READ SECTORS, WRITE SECTORS, SET
// MULTIPLE, READ MULTIPLE and FLUSH CACHE over an in-memory disk, with 28-bit LBA addressing and PIO data
// phases through the 16-bit data port, as a drive does. It can be told to
// behave like a missing drive (floating or empty bus), a non-ATA device, a
// drive that rejects IDENTIFY or stays busy, to fail the n-th read or
// write command, and to lose power at the n-th sector write (that sector
// lost or torn in half, every later one lost). It counts what happened so
// tests can check protocols.
//
// It depends only on the PortDevice interface of fake_ports.h: unit tests
// attach it with attach(); the host image tool routes its own port
// primitives to it.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "fake_ports.h"

namespace fake {

class FakeAta : public PortDevice {
public:
    static constexpr uint16_t IO_BASE = 0x1F0;
    static constexpr uint16_t CONTROL_PORT = 0x3F6;
    static constexpr uint32_t SECTOR_BYTES = 512;

    enum class Presence {
        Present,   // a disk answers
        Floating,  // nothing on the bus: every read is all ones (status 0xFF)
        Empty,     // a channel without a drive that reads status 0x00
    };

    static constexpr uint16_t SECONDARY_IO_BASE = 0x170;
    static constexpr uint16_t SECONDARY_CONTROL_PORT = 0x376;

    // A present disk of `sectors` zeroed sectors, the primary master.
    explicit FakeAta(uint32_t sectors = 0);

    // Moves the disk to the secondary channel and/or the slave position. It
    // answers only while the drive register selects its own position (the
    // other position reads status 0x00, as an absent drive beside a present one).
    void place(bool secondary, bool slave) { on_secondary = secondary, is_slave = slave; }
    uint16_t io_base() const { return on_secondary ? SECONDARY_IO_BASE : IO_BASE; }
    uint16_t control_port() const { return on_secondary ? SECONDARY_CONTROL_PORT : CONTROL_PORT; }
    bool slave() const { return is_slave; }

    // Routes this disk's channel (0x1F0..0x1F7 and 0x3F6, or 0x170..0x177 and
    // 0x376) to this model alone (fake_ports). Two disks on one channel attach through FakeAtaChannel.
    void attach() {
        attach_ports(io_base(), io_base() + 7, this);
        attach_ports(control_port(), control_port(), this);
    }

    // Word 47 of the identify data: the most sectors per READ MULTIPLE block
    // (0, the default: multiple mode not offered, SET MULTIPLE aborted).
    void set_multiple_limit(uint8_t sectors) { multiple_limit = sectors; }
    // SET MULTIPLE is aborted even though word 47 offers multiple mode.
    void set_refuse_multiple(bool on) { refuse_multiple = on; }
    // Sectors per block set by an accepted SET MULTIPLE (0: READ MULTIPLE is aborted).
    uint32_t multiple_mode() const { return multiple_count; }

    // The medium, 512 bytes per sector. Its size may be changed between commands.
    std::vector<uint8_t>& disk() { return storage; }
    const std::vector<uint8_t>& disk() const { return storage; }
    uint32_t sector_count() const { return static_cast<uint32_t>(storage.size() / SECTOR_BYTES); }

    void set_presence(Presence presence) { this->presence = presence; }
    // LBA mid/high after IDENTIFY; non-zero values are a non-ATA signature
    // (0x14/0xEB for ATAPI, 0x3C/0xC3 for SATA), reported with a data phase.
    void set_signature(uint8_t mid, uint8_t high) { signature_mid = mid, signature_high = high; }
    // IDENTIFY answers with an error status.
    void set_identify_error(bool on) { identify_error = on; }
    // Words 60-61 of the identify data (default: the medium's sector count, capped at 2^28 - 1).
    void set_reported_sectors(uint32_t count) { reported_sectors = count, reported_override = true; }
    // Words 100-103 of the identify data (the 48-bit count; 0 = not reported).
    void set_lba48_sectors(uint64_t count) { lba48_sectors = count; }
    // After each command the status shows BSY for this many reads (default 2).
    void set_busy_polls(uint32_t polls) { busy_polls = polls; }
    // BSY never clears.
    void set_stuck_busy(bool on) { stuck_busy = on; }
    // Status answered by a failing command (default ERR | DRDY; 0x70 models a device fault).
    void set_failure_status(uint8_t status) { failure_status = status; }
    // The n-th READ SECTORS / WRITE SECTORS command from now (1 = the next one)
    // fails with the failure status and moves no data; 0 cancels.
    void fail_read(uint32_t n) { read_countdown = n; }
    void fail_write(uint32_t n) { write_countdown = n; }
    // Power cut: the n-th sector written from now (1 = the next one) stores
    // only its first `torn_bytes` bytes on the medium (0: none of it; the
    // rest of the sector keeps its old bytes) and no later sector reaches the
    // medium at all. The drive goes on answering as if every write succeeded,
    // so the code under test runs to its end; what it left on the disk is
    // what a machine switched off at that moment would find. 0 cancels a cut
    // that has not happened yet; restore_power() ends one that has.
    void cut_power_at_write(uint32_t n, uint32_t torn_bytes = 0) {
        power_countdown = n, torn_length = torn_bytes < SECTOR_BYTES ? torn_bytes : SECTOR_BYTES;
    }
    void restore_power() { power_countdown = 0, powered_off = false; }
    // The cut has happened (and power was not restored since).
    bool power_lost() const { return powered_off; }
    // Sectors delivered after the cut (the cut sector included) whose bytes were dropped in whole or in part.
    uint32_t sectors_lost() const { return lost_count; }

    // Called with the command byte each time a command is written.
    std::function<void(uint8_t command)> on_command;

    uint32_t identifies() const { return identify_count; }
    // Commands with this code this disk executed (it was selected when written).
    uint32_t commands(uint8_t code) const { return command_counts[code]; }
    uint32_t sectors_read() const { return read_count; }
    uint32_t sectors_written() const { return write_count; }
    uint32_t write_commands() const { return write_command_count; }
    uint32_t flushes() const { return flush_count; }
    // A sector was written and no FLUSH CACHE followed yet.
    bool unflushed() const { return unflushed_data; }
    // Every port read or write that reached the model.
    uint32_t accesses() const { return access_count; }
    // Data-port transfers outside a data phase, or commands written while busy or mid-transfer.
    uint32_t protocol_errors() const { return protocol_error_count; }
    // LBA of the last READ or WRITE command.
    uint32_t last_lba() const { return last_command_lba; }
    // LBAs of the sectors written, in order.
    const std::vector<uint32_t>& write_log() const { return written_lbas; }
    void clear_write_log() { written_lbas.clear(); }

    uint32_t read(uint16_t port, int size) override;
    void write(uint16_t port, uint32_t value, int size) override;

private:
    enum class Phase { Idle, DataIn, DataOut };

    uint8_t status_value();
    void command(uint8_t code);
    bool selected() const { return ((drive & 0x10) != 0) == is_slave; }
    void start_transfer(uint8_t code);
    void fill_identify();
    uint32_t command_lba() const;
    void store_sector();

    std::vector<uint8_t> storage;
    bool on_secondary = false, is_slave = false;
    uint8_t multiple_limit = 0;
    bool refuse_multiple = false;
    uint32_t multiple_count = 0;
    bool multiple_transfer = false;  // the data phase is READ MULTIPLE's
    uint32_t block_left = 0;         // sectors left in the current READ MULTIPLE block
    uint8_t error = 0;               // error register
    uint32_t command_counts[256] = {};
    Presence presence = Presence::Present;
    uint8_t signature_mid = 0, signature_high = 0;
    bool identify_error = false;
    bool reported_override = false;
    uint32_t reported_sectors = 0;
    uint64_t lba48_sectors = 0;
    uint32_t busy_polls = 2;
    bool stuck_busy = false;
    uint8_t failure_status = 0x51;
    uint32_t read_countdown = 0, write_countdown = 0;
    uint32_t power_countdown = 0, torn_length = 0;
    bool powered_off = false;
    uint32_t lost_count = 0;

    // Task file.
    uint8_t sector_count_reg = 0, lba_low = 0, lba_mid = 0, lba_high = 0, drive = 0;
    uint8_t status = 0x50;
    uint32_t busy_left = 0;

    Phase phase = Phase::Idle;
    uint8_t buffer[SECTOR_BYTES] = {};
    uint32_t position = 0;      // byte position in buffer
    uint32_t transfer_lba = 0;  // sector the buffer belongs to
    uint32_t sectors_left = 0;  // sectors of the command still to transfer

    uint32_t identify_count = 0, read_count = 0, write_count = 0, write_command_count = 0, flush_count = 0;
    bool unflushed_data = false;
    uint32_t access_count = 0, protocol_error_count = 0, last_command_lba = 0;
    std::vector<uint32_t> written_lbas;
};

// Two disks on one channel (either may be absent): every write reaches both,
// as on a cable; reads come from the disk the drive register selects, 0x00
// from an absent position beside a present disk, all ones from a channel with none.
class FakeAtaChannel : public PortDevice {
public:
    // Places the disks (either may be null) at the channel's two positions.
    FakeAtaChannel(bool secondary, FakeAta* master, FakeAta* slave);
    // Routes the channel's ports to this model (fake_ports).
    void attach() {
        attach_ports(base, base + 7, this);
        attach_ports(control, control, this);
    }

    uint32_t read(uint16_t port, int size) override;
    void write(uint16_t port, uint32_t value, int size) override;

private:
    uint16_t base, control;
    FakeAta* devices[2];
    uint8_t drive = 0;
};

}  // namespace fake
