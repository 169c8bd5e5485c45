// Fuzz target: the kernel's ZARUD mount and operations over the ATA channel
// model, on disk images whose metadata the fuzzer mutates (layout in
// fuzz_input.h), driven by the input's operation script.
//
// Beyond crashes and sanitizer reports it checks the promises of fs/zarud.h:
// - unmounted, every call fails or answers 0;
// - every result is consistent (an entry found can be fetched again, a read
//   copies exactly the bytes it reports, a replacement reads back, a created
//   path is then found as the new node of the requested type, a failed
//   creation writes nothing);
// - the tables in memory always match the disk: after any sequence of
//   operations the disk mounts again and every node and every file read
//   gives the same answer as before the remount;
// - on an image the zarud tool's checker finds clean, every node's path
//   leads back to it and every file reads whole, and the operations keep the
//   image clean (leaked blocks only where an injected disk failure cut an
//   operation short);
// - the mount's chain check agrees with the checker: a writable mount means
//   no chain of the image leaves the block range, runs into a free block,
//   loops or crosses another, and no operation makes one do so; a read-only
//   mount writes nothing at all;
// - a deletion removes the path and ends the node's generation, a rename
//   finds the same node under the new path, and a refused one writes
//   nothing.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "check.h"
#include "devices/ata_pio.h"
#include "fake_ata.h"
#include "fs/zarud.h"
#include "fuzz_input.h"
#include "host_cpu.h"

namespace {

using fs::ZarudEntry;
using fs::ZarudNodeType;
using fuzz_input::Script;

constexpr uint32_t INDEX_LIMIT = 300;             // indices tried: all records and some beyond
constexpr uint32_t SNAPSHOT_READ_LIMIT = 1 << 14;  // bytes of each file compared across a remount

fake::FakeAta& channel() {
    static fake::FakeAta* model = [] {
        auto* made = new fake::FakeAta(fuzz_input::DISK_SECTORS);
        made->set_busy_polls(0);
        zarud_tool::attach_channel(made);
        return made;
    }();
    return *model;
}

device::AtaPioDisk disk;

bool mount() {
    disk = device::AtaPioDisk();
    return disk.initialize() && fs::zarud_mount(&disk);
}

std::string describe(const ZarudEntry& e) {
    std::string text(reinterpret_cast<const char*>(&e.inode), sizeof e.inode);
    text += char(e.type);
    text.append(reinterpret_cast<const char*>(&e.size), sizeof e.size);
    text.append(e.name, strnlen(e.name, sizeof e.name));
    FUZZ_CHECK(memchr(e.name, 0, sizeof e.name) != nullptr);
    return text;
}

// Everything the lookups and reads answer, to compare across a remount.
std::vector<std::string> snapshot() {
    std::vector<std::string> answers;
    // Every record and two indices past the table.
    for (uint32_t i = 0; i < fs::zarud_inode_count() + 2; ++i) {
        ZarudEntry e{};
        if (!fs::zarud_get_inode(uint16_t(i), &e)) {
            answers.push_back("-");
            continue;
        }
        std::string text = describe(e) + "|" + std::to_string(fs::zarud_parent_inode(uint16_t(i))) + "|" +
                           std::to_string(fs::zarud_child_count(uint16_t(i)));
        if (e.type == ZarudNodeType::File) {
            const uint32_t length = e.size < SNAPSHOT_READ_LIMIT ? e.size : SNAPSHOT_READ_LIMIT;
            std::vector<uint8_t> data(length + 1);
            uint32_t got = 0;
            const bool ok = fs::zarud_read_file_range(uint16_t(i), 0, data.data(), length, &got);
            FUZZ_CHECK(got <= length);
            text += ok ? "|ok|" : "|failed|";
            text.append(reinterpret_cast<const char*>(data.data()), got);
        }
        answers.push_back(text);
    }
    return answers;
}

std::vector<zarud_tool::Problem> problems() {
    return zarud_tool::check_image(channel().disk().data(), channel().disk().size());
}

// Chain problems that the mount's check must see (all but a size that
// disagrees with the chain, which cannot spread).
uint32_t spreading_chain_problems(const std::vector<zarud_tool::Problem>& found) {
    uint32_t count = 0;
    for (const auto& p : found) {
        count += p.kind == zarud_tool::ProblemKind::Chain && p.text.find("disagrees with size") == std::string::npos;
    }
    return count;
}

bool only_leaks(const std::vector<zarud_tool::Problem>& found) {
    for (const auto& p : found) {
        if (p.kind != zarud_tool::ProblemKind::LeakedBlocks) return false;
    }
    return true;
}

// On a clean image: each node's path finds it, each file reads whole.
void check_clean_tree() {
    for (uint32_t i = 0; i < fs::zarud_inode_count(); ++i) {
        ZarudEntry e{};
        if (!fs::zarud_get_inode(uint16_t(i), &e)) continue;
        char path[2048];
        if (fs::zarud_get_path(uint16_t(i), path, sizeof path)) {
            ZarudEntry found{};
            FUZZ_CHECK(fs::zarud_find(path, &found));
            FUZZ_CHECK(found.inode == i);
        }
        if (e.type == ZarudNodeType::File) {
            std::vector<uint8_t> data(e.size + 1);
            uint32_t got = 0;
            FUZZ_CHECK(fs::zarud_read_file(uint16_t(i), data.data(), e.size, &got));
            FUZZ_CHECK(got == e.size);
        }
    }
}

// Unmounted, nothing answers.
void check_unmounted(Script& script) {
    FUZZ_CHECK(!fs::zarud_is_mounted());
    FUZZ_CHECK(fs::zarud_total_bytes() == 0 && fs::zarud_inode_count() == 0 && fs::zarud_root_inode() == 0);
    const uint16_t index = script.byte();
    ZarudEntry e{};
    char path[64];
    uint8_t buffer[16];
    uint32_t got = 0;
    uint16_t made = 0;
    FUZZ_CHECK(fs::zarud_parent_inode(index) == 0 && fs::zarud_child_count(index) == 0);
    FUZZ_CHECK(!fs::zarud_get_inode(index, &e) && !fs::zarud_get_child(index, 0, &e));
    FUZZ_CHECK(!fs::zarud_find(script.path().c_str(), &e) && !fs::zarud_get_path(index, path, sizeof path));
    FUZZ_CHECK(!fs::zarud_read_file(index, buffer, sizeof buffer, &got));
    FUZZ_CHECK(!fs::zarud_read_file_range(index, 0, buffer, sizeof buffer, &got));
    FUZZ_CHECK(!fs::zarud_replace_file(index, buffer, sizeof buffer));
    FUZZ_CHECK(!fs::zarud_create_file("/n", &made) && !fs::zarud_create_directory("/d", &made));
    FUZZ_CHECK(fs::zarud_delete("/n").error == fs::ZarudError::NotMounted);
    FUZZ_CHECK(fs::zarud_rename("/n", "/m").error == fs::ZarudError::NotMounted);
    FUZZ_CHECK(!fs::zarud_is_read_only());
}

// A path buffer of exactly `capacity` bytes: the result must be terminated inside it.
void check_path(uint16_t inode, uint32_t capacity) {
    std::vector<char> buffer(capacity ? capacity : 1, '\xAA');
    const bool ok = fs::zarud_get_path(inode, capacity ? buffer.data() : nullptr, capacity);
    if (ok) {
        FUZZ_CHECK(memchr(buffer.data(), 0, capacity) != nullptr);
        FUZZ_CHECK(buffer[0] == '/');
    }
}

void create(Script& script, bool directory) {
    const std::string path = script.path();
    const uint32_t written = channel().sectors_written();
    uint16_t made = 0xFFFF;
    const bool ok = directory ? fs::zarud_create_directory(path.c_str(), &made)
                              : fs::zarud_create_file(path.c_str(), &made);
    if (!ok) {
        FUZZ_CHECK(channel().sectors_written() == written);
        return;
    }
    ZarudEntry found{};
    FUZZ_CHECK(fs::zarud_find(path.c_str(), &found));
    FUZZ_CHECK(found.inode == made);
    FUZZ_CHECK(found.type == (directory ? ZarudNodeType::Directory : ZarudNodeType::File));
    FUZZ_CHECK(found.size == 0);
}

void remove(Script& script) {
    const std::string path = script.path();
    ZarudEntry before{};
    const bool existed = fs::zarud_find(path.c_str(), &before);
    const uint32_t generation = existed ? fs::zarud_generation(before.inode) : 0;
    const uint32_t written = channel().sectors_written();
    const fs::ZarudResult result = fs::zarud_delete(path.c_str());
    if (!existed) FUZZ_CHECK(result.error == fs::ZarudError::NoEntry || result.error == fs::ZarudError::ReadOnly);
    if (result) {
        ZarudEntry e{};
        FUZZ_CHECK(existed && before.inode != fs::zarud_root_inode());
        FUZZ_CHECK(!fs::zarud_same_node(before.inode, generation) && !fs::zarud_get_inode(before.inode, &e));
        FUZZ_CHECK(!fs::zarud_find(path.c_str(), &e) || e.inode != before.inode);
    } else if (result.error != fs::ZarudError::Damaged) {
        FUZZ_CHECK(channel().sectors_written() == written);
        if (existed) FUZZ_CHECK(fs::zarud_same_node(before.inode, generation));
    }
}

void rename(Script& script) {
    const std::string from = script.path();
    const std::string to = script.path();
    ZarudEntry before{};
    const bool existed = fs::zarud_find(from.c_str(), &before);
    const uint32_t written = channel().sectors_written();
    const fs::ZarudResult result = fs::zarud_rename(from.c_str(), to.c_str());
    if (result) {
        ZarudEntry after{};
        FUZZ_CHECK(existed && fs::zarud_find(to.c_str(), &after));
        FUZZ_CHECK(after.inode == before.inode && after.size == before.size && after.type == before.type);
        char where[256];
        FUZZ_CHECK(fs::zarud_get_path(after.inode, where, sizeof where));
    } else if (result.error != fs::ZarudError::Damaged) {
        FUZZ_CHECK(channel().sectors_written() == written);
    }
}

void replace(Script& script) {
    const uint16_t inode = script.byte();
    const uint32_t length = script.word() % (2 * fs::BLOCK_SIZE + 8);
    const uint8_t seed = script.byte();
    std::vector<uint8_t> data(length);
    for (uint32_t i = 0; i < length; ++i) data[i] = uint8_t(seed + i * 7);
    if (!fs::zarud_replace_file(inode, length ? data.data() : nullptr, length)) return;
    FUZZ_CHECK(length <= 2 * fs::BLOCK_SIZE);
    std::vector<uint8_t> back(length + 1);
    uint32_t got = 0;
    FUZZ_CHECK(fs::zarud_read_file(inode, back.data(), length, &got));
    FUZZ_CHECK(got == length && std::equal(data.begin(), data.end(), back.begin()));
}

void read_range(Script& script) {
    const uint16_t inode = script.byte();
    const uint32_t offset = script.word();
    const uint32_t length = script.word();
    // Exactly `length` bytes, so any write past them is caught.
    std::vector<uint8_t> buffer(length);
    uint32_t got = 0xDEADBEEF;
    const bool ok = fs::zarud_read_file_range(inode, offset, length ? buffer.data() : nullptr, length, &got);
    if (got != 0xDEADBEEF) FUZZ_CHECK(got <= length);
    ZarudEntry e{};
    if (ok) {
        FUZZ_CHECK(fs::zarud_get_inode(inode, &e) && e.type == ZarudNodeType::File && offset <= e.size);
        FUZZ_CHECK(got == (e.size - offset < length ? e.size - offset : length));
    }
}

void read_file(Script& script) {
    const uint16_t inode = script.byte();
    const uint32_t capacity = script.word();
    std::vector<uint8_t> buffer(capacity ? capacity : 1);
    uint32_t got = 0;
    if (fs::zarud_read_file(inode, buffer.data(), capacity, &got)) {
        ZarudEntry e{};
        FUZZ_CHECK(fs::zarud_get_inode(inode, &e) && got == e.size && got <= capacity);
    }
}

void run_script(Script& script, bool& injected) {
    while (!script.done()) {
        switch (script.byte() % fuzz_input::ZARUD_OP_COUNT) {
        case fuzz_input::OP_FIND: {
            ZarudEntry e{}, again{};
            if (fs::zarud_find(script.path().c_str(), &e)) {
                FUZZ_CHECK(fs::zarud_get_inode(e.inode, &again));
                FUZZ_CHECK(describe(e) == describe(again));
            }
            break;
        }
        case fuzz_input::OP_CHILD: {
            const uint16_t dir = script.byte();
            const uint32_t n = script.byte();
            const uint32_t capacity = script.byte();
            ZarudEntry e{};
            const bool ok = fs::zarud_get_child(dir, n, &e);
            FUZZ_CHECK(ok == (n < fs::zarud_child_count(dir)));
            if (ok) {
                FUZZ_CHECK(fs::zarud_parent_inode(e.inode) == dir && e.inode != fs::zarud_root_inode());
                check_path(e.inode, capacity);
            }
            break;
        }
        case fuzz_input::OP_INODE: {
            const uint16_t inode = uint16_t(script.word() % INDEX_LIMIT);
            ZarudEntry e{};
            const bool ok = fs::zarud_get_inode(inode, &e);
            if (ok) FUZZ_CHECK(inode < fs::zarud_inode_count() && e.inode == inode);
            const uint16_t parent = fs::zarud_parent_inode(inode);
            if (ok && inode != fs::zarud_root_inode()) {
                ZarudEntry up{};
                FUZZ_CHECK(fs::zarud_get_inode(parent, &up) && up.type == ZarudNodeType::Directory);
            }
            check_path(inode, script.byte());
            break;
        }
        case fuzz_input::OP_READ_RANGE: read_range(script); break;
        case fuzz_input::OP_READ_FILE: read_file(script); break;
        case fuzz_input::OP_REPLACE: replace(script); break;
        case fuzz_input::OP_CREATE_FILE: create(script, false); break;
        case fuzz_input::OP_CREATE_DIR: create(script, true); break;
        case fuzz_input::OP_REMOUNT: {
            channel().fail_read(0);
            channel().fail_write(0);
            const std::vector<std::string> before = snapshot();
            FUZZ_CHECK(mount());
            FUZZ_CHECK(snapshot() == before);
            break;
        }
        case fuzz_input::OP_DELETE: remove(script); break;
        case fuzz_input::OP_RENAME: rename(script); break;
        case fuzz_input::OP_INJECT_FAILURE: {
            const uint8_t which = script.byte();
            const uint32_t n = (which >> 1) % 12 + 1;
            if (which & 1) {
                channel().fail_write(n);
            } else {
                channel().fail_read(n);
            }
            injected = true;
            break;
        }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > fuzz_input::MAX_INPUT_BYTES) return -1;  // not added to the corpus
    fake::FakeAta& ata = channel();
    ata.fail_read(0);
    ata.fail_write(0);
    ata.disk() = fuzz_input::disk_with_prefix(fuzz_input::image_bytes(data, size), fuzz_input::image_size(size));
    Script script(data, size);

    if (!mount()) {
        check_unmounted(script);
        return 0;
    }
    FUZZ_CHECK(fs::zarud_is_mounted());
    FUZZ_CHECK(fs::zarud_total_bytes() <= ata.disk().size());
    const std::vector<zarud_tool::Problem> found = problems();
    const bool clean = found.empty();
    if (clean) check_clean_tree();
    const bool read_only = fs::zarud_is_read_only();
    if (!read_only) FUZZ_CHECK(spreading_chain_problems(found) == 0);
    if (clean) FUZZ_CHECK(!read_only);

    bool injected = false;
    const uint32_t written = ata.sectors_written();
    run_script(script, injected);
    if (read_only) FUZZ_CHECK(ata.sectors_written() == written);

    ata.fail_read(0);
    ata.fail_write(0);
    const std::vector<std::string> before = snapshot();
    FUZZ_CHECK(mount());
    FUZZ_CHECK(snapshot() == before);
    const std::vector<zarud_tool::Problem> after = problems();
    if (!read_only) FUZZ_CHECK(spreading_chain_problems(after) == 0);
    if (clean) {
        FUZZ_CHECK(injected ? only_leaks(after) : after.empty());
        if (!injected) check_clean_tree();
    }
    return 0;
}
