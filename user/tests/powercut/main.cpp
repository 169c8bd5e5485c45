// The first program of the power-cut test kernel (dided-test-powercut). What
// it does depends on its disk:
//
// - With the directory /full (the disk fulltest.img, 11 blocks): fills the
//   disk and then its inode table through the file calls and checks that a
//   write or a creation that does not fit answers -28 and changes nothing.
// - Otherwise (the disk powercut.img with /pc): first checks that every file
//   of powercut.h is absent or exactly one version ("[powercut] verified"),
//   then writes ROUNDS new versions round robin ("[powercut] writing" before,
//   "[powercut] done" after). tests/system/test_powercut.py cuts the power
//   of the machine at random moments of the writing and boots it again.
//
// Failures and the summary "N passed, N failed" go to the kernel log; the
// program ends with status 0.
#include "powercut/powercut.h"

#include "common/check.h"
#include "runtime/text.h"

namespace {

constexpr uint32_t NO_FILE = 0xFFFFFFFF;

// "/pc/fI" or "/full/fN" into `path`.
void file_path(char (&path)[24], const char* dir, uint32_t n) {
    dided::Text text;
    text.add(dir).add("/f").add_unsigned(n);
    uint32_t i = 0;
    for (const char* c = text.data(); *c && i + 1 < sizeof(path); ++c) path[i++] = *c;
    path[i] = 0;
}

// Reads `path` whole into `buffer` (capacity bytes); its length, or the
// error of the open or of a read.
long read_whole(const char* path, uint8_t* buffer, uint32_t capacity) {
    const long fd = dided::file_open(path);
    if (fd < 0) return fd;
    uint32_t total = 0;
    long n = 0;
    while (total < capacity) {
        const uint32_t chunk = capacity - total < 4096 ? capacity - total : 4096;
        n = dided::read(static_cast<uint32_t>(fd), buffer + total, chunk);
        if (n <= 0) break;
        total += static_cast<uint32_t>(n);
    }
    dided::file_close(static_cast<uint32_t>(fd));
    return n < 0 ? n : static_cast<long>(total);
}

void power_cut_writer(test::Checks& c) {
    uint8_t buffer[powercut::MAX_LENGTH + 1];
    uint32_t version[powercut::FILE_COUNT];
    char path[24];
    dided::Text seen;
    seen.add("[powercut] verified");
    for (uint32_t i = 0; i < powercut::FILE_COUNT; ++i) {
        file_path(path, "/pc", i);
        const long length = read_whole(path, buffer, sizeof(buffer));
        if (length == abi::ERROR_NO_ENTRY) {
            version[i] = NO_FILE;
            seen.add(" -");
            continue;
        }
        const long found = length < 0 ? -1 : powercut::version_of(i, buffer, static_cast<uint32_t>(length));
        c.check(found >= 0, "a file holds exactly one version");
        version[i] = found < 0 ? 0 : static_cast<uint32_t>(found);
        seen.add(' ').add_unsigned(version[i]);
    }
    seen.add('\n').write();

    c.note("writing");
    for (uint32_t round = 0; round < powercut::ROUNDS; ++round) {
        const uint32_t i = round % powercut::FILE_COUNT;
        file_path(path, "/pc", i);
        if (version[i] == NO_FILE) {
            const long made = dided::file_create(path);
            if (made < 0) {
                c.equal(made, 0, "file_create");
                return;
            }
            version[i] = 0;
        }
        const uint32_t length = powercut::make_content(i, version[i] + 1, buffer);
        if (!c.equal(dided::file_write(path, buffer, length), static_cast<long>(length), "file_write")) return;
        ++version[i];
    }
    c.note("done");
}

// The 64 KiB disk: 11 blocks and 256 inode records, of which the root and
// /full take two.
void full_disk_checks(test::Checks& c) {
    uint8_t data[8192];
    uint8_t back[8193];
    for (uint32_t k = 0; k < sizeof(data); ++k) data[k] = static_cast<uint8_t>(k * 7 + (k >> 9));
    char path[24];
    bool filled = true;
    for (uint32_t n = 0; n < 5; ++n) {  // ten blocks
        file_path(path, "/full", n);
        filled = filled && dided::file_create(path) >= 0 && dided::file_write(path, data, 8192) == 8192;
    }
    c.check(filled, "five files of two blocks");
    char last[24];
    file_path(last, "/full", 5);
    c.check(dided::file_create(last) >= 0, "file_create of a sixth file");
    c.equal(dided::file_write(last, data, 8192), abi::ERROR_NO_SPACE, "8192 bytes with one block free");
    c.equal(dided::file_write(last, data, 4097), abi::ERROR_NO_SPACE, "4097 bytes with one block free");
    c.equal(read_whole(last, back, sizeof(back)), 0, "the refused writes left the file empty");
    c.equal(dided::file_write(last, data, 4096), 4096, "4096 bytes into the last block");
    char first[24];
    file_path(first, "/full", 0);
    c.equal(dided::file_write(first, data, 1), abi::ERROR_NO_SPACE, "one byte on a full disk");
    c.check(read_whole(first, back, sizeof(back)) == 8192 && memcmp(back, data, 8192) == 0,
            "the refused file keeps its content");
    char second[24];
    file_path(second, "/full", 1);
    c.equal(dided::file_write(second, data, 0), 0, "emptying a file needs no block");
    c.equal(dided::file_write(last, data, 8192), 8192, "the two freed blocks take the sixth file");

    // Then the inode table.
    uint32_t made = 0;
    long refused = 0;
    for (uint32_t n = 6; n < 300; ++n) {
        file_path(path, "/full", n);
        const long result = dided::file_create(path);
        if (result < 0) {
            refused = result;
            break;
        }
        ++made;
    }
    c.equal(refused, abi::ERROR_NO_SPACE, "file_create with the inode table full");
    c.check(made > 200, "the table took every record before");
    c.equal(dided::directory_create("/full/d"), abi::ERROR_NO_SPACE, "directory_create with the inode table full");
    c.equal(dided::file_create("/nope/x"), abi::ERROR_NO_ENTRY, "a missing parent is still -2");
    c.check(read_whole(last, back, sizeof(back)) == 8192 && memcmp(back, data, 8192) == 0,
            "the sixth file after all refusals");
    c.note("full: checked");
}

}  // namespace

DIDED_ENTRY int main() {
    test::Checks c("[powercut] ");
    abi::DirectoryEntry entry = {};
    bool full = false;
    const long root = dided::file_root_inode();
    for (uint32_t n = 0; root >= 0 && dided::directory_child(static_cast<uint32_t>(root), n, &entry) == 1; ++n) {
        full = full || strcmp(entry.name, "full") == 0;
    }
    if (full) {
        full_disk_checks(c);
    } else {
        power_cut_writer(c);
    }
    c.summary();
    dided::exit(0);
}
