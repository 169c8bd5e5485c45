// Fuzz target: the zarud tool's image handling (tools/zarud): its checker
// (`zarud fsck`), opening an image (Volume, the kernel's mount), listing,
// reading, and the commands that change an image (put, mkdir, rm, mv), on images
// whose metadata the fuzzer mutates (layout in fuzz_input.h).
//
// The first two script bytes choose the image size: mode (the first byte) 0
// and 1 the standard disk, mode 2 a disk of 1 to 96 sectors (the second
// byte), mode 3 exactly the input's image bytes, not padded to a sector.
// Then operations follow.
//
// Checked beyond crashes and sanitizer reports:
// - the checker explains every refusal of the kernel's mount with a
//   superblock or inode problem, and its counts stay within the tables;
// - on an image it finds clean, every node is found by its path and every
//   file reads whole, and the tool's commands keep the image clean and
//   mountable; on an image whose chains the mount finds damaged (read-only)
//   they change no byte;
// - the commands fail only with the tool's own one-line errors (any other
//   exception ends the run as a crash), never with its internal error.
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "check.h"
#include "fs/zarud.h"
#include "fuzz_input.h"
#include "volume.h"

namespace {

using fs::ZarudEntry;
using fs::ZarudNodeType;
using fuzz_input::Script;
using zarud_tool::Error;
using zarud_tool::Problem;
using zarud_tool::ProblemKind;
using zarud_tool::Volume;

std::vector<uint8_t> choose_image(Script& script, const uint8_t* image, size_t size) {
    const uint8_t mode = script.byte();
    const uint8_t sectors = script.byte();
    switch (mode % 4) {
    case 2: return fuzz_input::disk_with_prefix(image, size, sectors % fuzz_input::DISK_SECTORS + 1);
    case 3: return std::vector<uint8_t>(image, image + size);
    default: return fuzz_input::disk_with_prefix(image, size);
    }
}

std::string name_of(const ZarudEntry& e) { return std::string(e.name, strnlen(e.name, sizeof e.name)); }

// Walks the tree from the root with the tool's listing and reads every file.
// On a clean image every read succeeds and every path leads back to its node.
void walk(Volume& volume, bool clean) {
    std::set<uint16_t> seen;
    std::function<void(uint16_t, const std::string&, uint32_t)> visit = [&](uint16_t dir, const std::string& path,
                                                                            uint32_t depth) {
        if (!seen.insert(dir).second || depth > fs::MAX_INODES) return;
        for (const ZarudEntry& entry : volume.list(dir)) {
            const std::string child = (path == "/" ? path : path + "/") + name_of(entry);
            if (clean) {
                ZarudEntry found{};
                FUZZ_CHECK(volume.find(child, &found) && found.inode == entry.inode);
            }
            if (entry.type == ZarudNodeType::Directory) {
                visit(entry.inode, child, depth + 1);
                continue;
            }
            try {
                const std::vector<uint8_t> data = volume.read_file(entry);
                FUZZ_CHECK(data.size() == entry.size);
            } catch (const Error&) {
                FUZZ_CHECK(!clean);
            }
        }
    };
    visit(fs::zarud_root_inode(), "/", 0);
}

// One command as main.cpp runs it; only the tool's Error may end it early.
void run_command(Volume& volume, Script& script) {
    const uint8_t op = script.byte() % fuzz_input::TOOL_OP_COUNT;
    const std::string path = script.path();
    try {
        switch (op) {
        case fuzz_input::TOOL_PUT: {
            const uint32_t length = script.word() % 20000;
            const uint8_t seed = script.byte();
            std::vector<uint8_t> data(length);
            for (uint32_t i = 0; i < length; ++i) data[i] = uint8_t(seed ^ (i * 13));
            ZarudEntry existing{};
            uint16_t inode;
            if (volume.find(path, &existing)) {
                if (existing.type == ZarudNodeType::Directory) return;
                inode = existing.inode;
            } else {
                inode = volume.create(path, ZarudNodeType::File);
            }
            volume.write_file(inode, data, path);
            ZarudEntry written{};
            FUZZ_CHECK(fs::zarud_get_inode(inode, &written) && written.size == length);
            FUZZ_CHECK(volume.read_file(written) == data);
            break;
        }
        case fuzz_input::TOOL_MKDIR: {
            const uint16_t made = volume.create(path, ZarudNodeType::Directory);
            ZarudEntry e{};
            FUZZ_CHECK(fs::zarud_get_inode(made, &e) && e.type == ZarudNodeType::Directory);
            break;
        }
        case fuzz_input::TOOL_RM: {
            const ZarudEntry gone = volume.lookup(path);
            volume.remove(path);
            ZarudEntry e{};
            FUZZ_CHECK(!fs::zarud_get_inode(gone.inode, &e));
            break;
        }
        case fuzz_input::TOOL_CAT: {
            const ZarudEntry file = volume.lookup(path);
            if (file.type == ZarudNodeType::File) FUZZ_CHECK(volume.read_file(file).size() == file.size);
            break;
        }
        case fuzz_input::TOOL_MV: {
            const std::string to = script.path();
            const ZarudEntry moved = volume.lookup(path);
            volume.rename(path, to);
            ZarudEntry e{};
            FUZZ_CHECK(fs::zarud_get_inode(moved.inode, &e) && e.size == moved.size && e.type == moved.type);
            char where[256];
            FUZZ_CHECK(fs::zarud_get_path(moved.inode, where, sizeof where));
            break;
        }
        case fuzz_input::TOOL_LS: {
            const ZarudEntry target = volume.lookup(path);
            if (target.type == ZarudNodeType::Directory) volume.list(target.inode);
            break;
        }
        }
    } catch (const Error& error) {
        FUZZ_CHECK(std::strncmp(error.what(), "internal error", 14) != 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > fuzz_input::MAX_INPUT_BYTES) return -1;  // not added to the corpus
    Script script(data, size);
    std::vector<uint8_t> image = choose_image(script, fuzz_input::image_bytes(data, size), fuzz_input::image_size(size));

    zarud_tool::CheckSummary summary;
    const std::vector<Problem> problems = zarud_tool::check_image(image.data(), image.size(), &summary);
    FUZZ_CHECK(summary.inodes_used <= summary.inode_count && summary.blocks_used <= summary.block_count);
    bool fatal = false;
    for (const Problem& p : problems) {
        FUZZ_CHECK(!p.text.empty() && p.text.find('\n') == std::string::npos);
        fatal = fatal || p.kind == ProblemKind::Superblock || p.kind == ProblemKind::Inode;
    }
    const bool clean = problems.empty();

    Volume volume(std::move(image));
    if (!volume.try_mount(fs::ZarudMountMode::Writable)) {
        FUZZ_CHECK(fatal);  // fsck names a reason for every refusal
        try {
            volume.mount("image");
            FUZZ_CHECK(false);
        } catch (const Error&) {
        }
        return 0;
    }
    walk(volume, clean);
    const bool read_only = fs::zarud_is_read_only();
    const std::vector<uint8_t> before = read_only ? volume.bytes() : std::vector<uint8_t>();
    while (!script.done()) run_command(volume, script);
    // Damaged chains: the tool changes nothing at all.
    if (read_only) FUZZ_CHECK(volume.bytes() == before);
    if (clean) {
        for (const Problem& p : zarud_tool::check_image(volume.bytes().data(), volume.bytes().size())) {
            std::fprintf(stderr, "after the commands: %s\n", p.text.c_str());
            FUZZ_CHECK(false);
        }
        FUZZ_CHECK(volume.try_mount());
        walk(volume, true);
    }
    return 0;
}
