// Host microbenchmark of ZARUD lookups and reads (kernel/fs/zarud.cpp) over
// the real ATA driver and the ATA channel model of tests/fakes/fake_ata.cpp.
//
// The image holds what the default disk has (/apps with nine programs,
// /system/icons with nine pictures, /home with four wallpapers), an 8 KiB
// /home/veri.bin and a 64 KiB /home/buyuk.bin, and empty files in /home/doc
// up to the number of used inode records asked for (32 to 256, the table's
// size). zarud_find resolves the last of them, /home/doc/notN.txt, and a
// picture; zarud_read_file_range reads whole files and a 512-byte range that
// crosses a block boundary. Reads go through the model's port emulation,
// which the host pays for per 16-bit word; the figures compare the file
// system's own work between sizes, not with a real disk.
#include <benchmark/benchmark.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "devices/ata_pio.h"
#include "fake_ata.h"
#include "fake_cpu.h"
#include "fake_ports.h"
#include "fs/zarud.h"

namespace {

using fs::END_OF_CHAIN;

constexpr uint8_t FILE_TYPE = 1;
constexpr uint8_t DIR_TYPE = 2;
constexpr uint32_t BLOCKS = 64;

// A mounted image with `used` inode records in use (at least 31).
class Image {
public:
    explicit Image(uint32_t used) {
        fake::reset_cpu();
        fake::reset_ports();
        sb = fs::zarud_layout(fs::MAX_INODES, BLOCKS, 0);
        ata.emplace(uint32_t{sb.total_sectors});
        ata->set_busy_polls(1);
        ata->attach();
        std::memcpy(at(0), &sb, sizeof sb);
        put(0, "/", 0, DIR_TYPE);
        const uint16_t apps = put(next++, "apps", 0, DIR_TYPE);
        const uint16_t system = put(next++, "system", 0, DIR_TYPE);
        const uint16_t icons = put(next++, "icons", system, DIR_TYPE);
        const uint16_t home = put(next++, "home", 0, DIR_TYPE);
        const uint16_t doc = put(next++, "doc", home, DIR_TYPE);
        const char* programs[] = {"file_manager.bin", "terminal.bin", "task_manager.bin", "calculator.bin", "notepad.bin",
                                  "system_info.bin", "clock.bin", "unit_converter.bin", "memory_hunter.bin"};
        for (const char* name : programs) put(next++, name, apps, FILE_TYPE);
        const char* pictures[] = {"files.png", "terminal.png", "tasks.png", "calculator.png", "notepad.png",
                                  "system.png", "clock.png", "converter.png", "memory_hunter.png"};
        for (const char* name : pictures) put(next++, name, icons, FILE_TYPE);
        for (const char* name : {"landscape.png", "gece.png", "deniz.png", "DALGA.PNG"}) put(next++, name, home, FILE_TYPE);
        small_file = put_data(next++, "veri.bin", home, 8192);
        large_file = put_data(next++, "buyuk.bin", home, 65536);
        for (uint32_t n = 0; n == 0 || next < used; ++n) {
            last_name = "not" + std::to_string(n) + ".txt";
            put(next++, last_name.c_str(), doc, FILE_TYPE);
        }
        mounted = disk.initialize() && fs::zarud_mount(&disk);
    }
    ~Image() {
        fs::zarud_mount(nullptr);
        fake::reset_ports();
        fake::reset_cpu();
    }

    fs::ZarudSuperblock sb;
    std::optional<fake::FakeAta> ata;
    device::AtaPioDisk disk;
    bool mounted = false;
    uint16_t small_file = 0, large_file = 0;
    std::string last_name;

private:
    uint8_t* at(uint32_t sector) { return &ata->disk()[size_t(sector) * 512]; }
    uint16_t put(uint32_t index, const char* name, uint16_t parent, uint8_t type, uint32_t size = 0,
                 uint32_t first = END_OF_CHAIN) {
        fs::ZarudInode r{};
        std::strncpy(r.name, name, 47);
        r.size = size;
        r.first_block = first;
        r.parent = parent;
        r.type = type;
        r.flags = fs::NODE_USED;
        std::memcpy(at(fs::zarud_inode_sector(sb, index)) + fs::zarud_inode_offset(index), &r, sizeof r);
        return static_cast<uint16_t>(index);
    }
    // A file of `size` bytes in consecutive blocks, chained in order.
    uint16_t put_data(uint32_t index, const char* name, uint16_t parent, uint32_t size) {
        const uint32_t count = (size + 4095) / 4096;
        const uint32_t first = next_block;
        for (uint32_t k = 0; k < count; ++k) {
            const uint32_t block = next_block++;
            uint8_t* data = at(fs::zarud_block_sector(sb, block));
            for (uint32_t i = 0; i < 4096; ++i) data[i] = static_cast<uint8_t>(k * 4096 + i);
            const uint32_t link = k + 1 < count ? block + 1 : END_OF_CHAIN;
            std::memcpy(at(fs::zarud_fat_sector(sb, block)) + fs::zarud_fat_offset(block), &link, 4);
        }
        return put(index, name, parent, FILE_TYPE, size, first);
    }

    uint32_t next = 1;
    uint32_t next_block = 1;
};

void find(benchmark::State& state, bool last_note) {
    Image image(static_cast<uint32_t>(state.range(0)));
    if (!image.mounted) {
        state.SkipWithError("the image did not mount");
        return;
    }
    const std::string path = last_note ? "/home/doc/" + image.last_name : "/system/icons/memory_hunter.png";
    fs::ZarudEntry entry{};
    if (!fs::zarud_find(path.c_str(), &entry)) {
        state.SkipWithError("the path was not found");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(fs::zarud_find(path.c_str(), &entry));
    }
    state.counters["used_inodes"] = static_cast<double>(state.range(0));
}

void BM_ZarudFindLastEntry(benchmark::State& state) { find(state, true); }
void BM_ZarudFindIcon(benchmark::State& state) { find(state, false); }

// range(0): 0 = all of veri.bin (8 KiB), 1 = 512 bytes of it from 4000,
// 2 = all of buyuk.bin (64 KiB).
void BM_ZarudReadFileRange(benchmark::State& state) {
    Image image(64);
    if (!image.mounted) {
        state.SkipWithError("the image did not mount");
        return;
    }
    struct Read {
        uint16_t inode;
        uint32_t offset, length;
    };
    const Read reads[] = {{image.small_file, 0, 8192}, {image.small_file, 4000, 512}, {image.large_file, 0, 65536}};
    const Read read = reads[state.range(0)];
    std::vector<uint8_t> buffer(read.length);
    for (auto _ : state) {
        uint32_t got = 0;
        if (!fs::zarud_read_file_range(read.inode, read.offset, buffer.data(), read.length, &got) ||
            got != read.length) {
            state.SkipWithError("the read failed");
            break;
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(state.iterations() * read.length);
}

}  // namespace

BENCHMARK(BM_ZarudFindLastEntry)->Arg(32)->Arg(128)->Arg(256);
BENCHMARK(BM_ZarudFindIcon)->Arg(32)->Arg(256);
BENCHMARK(BM_ZarudReadFileRange)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
