// The zarud host tool, run as a program: a tree round trip through mkfs
// --from, ls and cat; put, mkdir and rm; the one-line errors that leave the
// image untouched; and fsck catching each kind of damage in a small image.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "fs/zarud_format.h"

namespace {

namespace stdfs = std::filesystem;

// Outcome of one tool run. The status stays -1 when there was no normal exit, so it matches
// neither 0, 1 nor 2, the codes the tests expect.
struct Result {
    int status = -1;
    std::string out, err;
};

// Makes one shell word of the text. Inside single quotes the shell expands nothing, so only a
// quote itself needs care: it closes the string, adds an escaped quote and opens it again, turning
// it's into 'it'\''s'. An empty text gives '', which still counts as an argument.
std::string quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// A file that cannot be opened gives an empty vector, the same as an empty file. Comparisons of
// image contents therefore rely on a snapshot taken after mkfs has succeeded.
std::vector<uint8_t> bytes_of(const stdfs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Creates missing parent directories and replaces any earlier content. The tests use this both for
// host input files and to write a damaged image back over the good one.
void write_file(const stdfs::path& path, const std::vector<uint8_t>& data) {
    stdfs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

// Repeatable pseudo-random bytes: the same n and seed give the same data, so a test can call this
// again for the expected content instead of keeping a copy. The multiplications wrap modulo 2^32
// by design. Each byte comes from bits 16 to 23 because the low bits of such a generator repeat
// after a few steps.
std::vector<uint8_t> pattern(size_t n, uint32_t seed) {
    std::vector<uint8_t> data(n);
    uint32_t x = seed * 2654435761u + 1;
    for (auto& b : data) {
        x = x * 1103515245u + 12345u;
        b = uint8_t(x >> 16);
    }
    return data;
}

std::vector<uint8_t> text(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }
std::string as_string(const std::vector<uint8_t>& data) { return std::string(data.begin(), data.end()); }

// Gives each test its own temporary directory, removed afterwards with everything in it. The image
// path is only chosen here; the file does not exist until a test runs mkfs, which
// MkfsWritesNothingWhenItFails depends on.
class ZarudTool : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char name[] = "/tmp/zarud-tool-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
        image = (dir / "disk.img").string();
    }
    void TearDown() override { stdfs::remove_all(dir); }

    // Runs the tool through the shell and waits for it to end. popen hands back only standard
    // output, so standard error goes to a file in the test directory, which each run overwrites.
    Result run(const std::vector<std::string>& args) {
        std::string command = quote(ZARUD_TOOL);
        for (const std::string& a : args) command += " " + quote(a);
        const stdfs::path err = dir / "stderr.txt";
        command += " 2>" + quote(err.string());
        Result r;
        FILE* pipe = popen(command.c_str(), "r");
        char buffer[65536];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) r.out.append(buffer, n);
        // pclose waits for the command to end. The error file is read only after this, when it is
        // complete.
        const int raw = pclose(pipe);
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        const std::vector<uint8_t> e = bytes_of(err);
        r.err.assign(e.begin(), e.end());
        return r;
    }
    // Runs a command that must succeed and returns its standard output.
    std::string ok(const std::vector<std::string>& args) {
        const Result r = run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        // Success must also be silent: a warning on standard error fails the test even with status
        // 0. These checks are not fatal, so the output is still returned and the test goes on.
        EXPECT_EQ(r.err, "");
        return r.out;
    }

    stdfs::path dir;
    std::string image;
};

TEST_F(ZarudTool, RoundTripsATree) {
    const stdfs::path tree = dir / "tree";
    // The sizes probe the edges of 4096-byte blocks: 8192 fills exactly two, 8193 spills one byte
    // into a third, and the empty file needs none. The order here is deliberately unlike the
    // sorted listings expected below.
    const std::vector<std::pair<std::string, std::vector<uint8_t>>> files = {
        {"hello.txt", text("merhaba\n")},
        {"system/icons/icon.png", pattern(5000, 1)},
        {"home/landscape.png", pattern(300000, 2)},  // far beyond what one kernel replacement writes
        {"docs/exact.bin", pattern(8192, 3)},
        {"docs/over.bin", pattern(8193, 4)},
        {"docs/empty", {}},
        {"a/b/c/d/deep.txt", text("deep\n")},
    };
    for (const auto& [path, data] : files) write_file(tree / path, data);
    // An empty directory has no file to bring it along, so it is made separately to show that mkfs
    // copies it too.
    stdfs::create_directories(tree / "apps");

    ok({"mkfs", image, "--size", "8M", "--from", tree.string()});
    EXPECT_EQ(stdfs::file_size(image), 8u << 20);
    EXPECT_EQ(ok({"ls", image}),
              "d          0  a/\n"
              "d          0  apps/\n"
              "d          0  docs/\n"
              "-          8  hello.txt\n"
              "d          0  home/\n"
              "d          0  system/\n");
    EXPECT_EQ(ok({"ls", image, "/docs"}),
              "-          0  empty\n"
              "-       8192  exact.bin\n"
              "-       8193  over.bin\n");
    // A path without a leading slash is taken from the root, and an empty directory prints
    // nothing.
    EXPECT_EQ(ok({"ls", image, "apps"}), "");
    EXPECT_EQ(ok({"ls", image, "//a/b/../b/c/d/deep.txt"}), "-          5  deep.txt\n");
    for (const auto& [path, data] : files) {
        SCOPED_TRACE(path);
        const std::string content = ok({"cat", image, "/" + path});
        // EXPECT_TRUE on the comparison keeps a mismatch from dumping up to 300000 bytes of binary
        // data into the log, as EXPECT_EQ would.
        EXPECT_TRUE(content == as_string(data));
    }
    // 17 inodes are the root, 9 directories (a, a/b, a/b/c, a/b/c/d, apps, docs, home, system,
    // system/icons) and 7 files. Without --inodes the table has 256 records.
    const std::string report = ok({"fsck", image});
    EXPECT_NE(report.find("clean, 17 of 256 inodes used"), std::string::npos) << report;
}

TEST_F(ZarudTool, PutsMakesAndRemoves) {
    ok({"mkfs", image, "--size", "1M", "--inodes", "16"});
    // A fresh image uses one inode, the root, and no blocks. The same line is expected at the end
    // of the test, once everything has been removed.
    EXPECT_NE(ok({"fsck", image}).find("clean, 1 of 16 inodes used, 0 of"), std::string::npos);
    ok({"mkdir", image, "/docs"});
    const stdfs::path host = dir / "note.txt";

    write_file(host, pattern(100, 5));
    ok({"put", image, host.string(), "/docs/a.txt"});
    EXPECT_TRUE(ok({"cat", image, "/docs/a.txt"}) == as_string(pattern(100, 5)));
    // Replacing keeps one chain: 20000 bytes use 5 blocks, the old block is released.
    write_file(host, pattern(20000, 6));
    ok({"put", image, host.string(), "/docs/a.txt"});
    EXPECT_TRUE(ok({"cat", image, "docs/a.txt"}) == as_string(pattern(20000, 6)));
    // The three inodes are the root, /docs and a.txt. The replacement reuses the file's record; a
    // second record would make it 4, and keeping the old block would make it 6 blocks.
    EXPECT_NE(ok({"fsck", image}).find("3 of 16 inodes used, 5 of"), std::string::npos);

    // Into a directory the file keeps its host name.
    ok({"put", image, host.string(), "/docs"});
    EXPECT_EQ(ok({"ls", image, "/docs"}), "-      20000  a.txt\n-      20000  note.txt\n");

    // rm takes directories too, but only empty ones: the same command succeeds below after both
    // files are gone.
    const Result not_empty = run({"rm", image, "/docs"});
    EXPECT_EQ(not_empty.status, 1);
    EXPECT_EQ(not_empty.err, "zarud: directory not empty: /docs\n");
    ok({"rm", image, "/docs/a.txt"});
    ok({"rm", image, "/docs/note.txt"});
    EXPECT_EQ(ok({"ls", image, "/docs"}), "");
    ok({"rm", image, "/docs"});
    EXPECT_EQ(ok({"ls", image}), "");
    // Every block and record is free again.
    EXPECT_NE(ok({"fsck", image}).find("clean, 1 of 16 inodes used, 0 of"), std::string::npos);
    EXPECT_EQ(run({"rm", image, "/"}).err, "zarud: cannot remove the root directory\n");
}

TEST_F(ZarudTool, RefusesBadInputWithOneLineAndLeavesTheImage) {
    ok({"mkfs", image, "--size", "64K", "--inodes", "4"});  // 15 blocks
    ok({"mkdir", image, "/docs"});
    // The large file needs 15 blocks, the whole capacity of the image. The garbage file has the
    // size of a real image, so its content and not its length must get it refused.
    const stdfs::path small = dir / "small.txt", large = dir / "large.bin", garbage = dir / "garbage.img";
    write_file(small, text("x"));
    write_file(large, pattern(15 * 4096, 7));
    write_file(garbage, pattern(65536, 8));
    ok({"put", image, small.string(), "/file"});
    ok({"mkdir", image, "/full"});  // the fourth and last record

    // By now the root, /docs, /file and /full fill all 4 records. The cases for a long name, a
    // missing parent, a file as parent and a taken name still expect their own messages, so mkdir
    // must check these before it looks for a free record. In the disk full case /file holds 1 of
    // the 15 blocks, and put reports 14 free: the block of the file being replaced does not count
    // as available.
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"ls", (dir / "missing.img").string()}, "cannot open " + (dir / "missing.img").string() + ": no such file"},
        {{"ls", garbage.string()}, garbage.string() + ": not a valid ZARUD image: superblock: bad magic, not a ZARUD version 1 image"},
        {{"mkdir", image, "/" + std::string(48, 'n')}, "name too long: " + std::string(48, 'n') + " (48 characters, at most 47)"},
        {{"mkdir", image, "/missing/sub"}, "no such directory: /missing"},
        {{"mkdir", image, "/file/sub"}, "not a directory: /file"},
        {{"mkdir", image, "/docs"}, "already exists: /docs"},
        {{"mkdir", image, "/docs/more"}, "inode table full: all 4 inodes are in use"},
        {{"put", image, large.string(), "/file"}, "disk full: /file needs 15 blocks, 14 free"},
        {{"put", image, (dir / "nothing").string(), "/x"}, "cannot read " + (dir / "nothing").string() + ": No such file or directory"},
        {{"cat", image, "/docs"}, "is a directory: /docs"},
        {{"cat", image, "/nope"}, "no such file or directory: /nope"},
        {{"rm", image, "/nope"}, "no such file or directory: /nope"},
    };
    // One snapshot serves all cases, since none of them may change the image. A case that did
    // would also make the later ones fail.
    const std::vector<uint8_t> before = bytes_of(image);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        const Result r = run(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "zarud: " + c.message + "\n");
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(bytes_of(image) == before);
    }
    // Status 2 marks a wrong command line (unknown command, missing size, unreadable size), while
    // status 1 above marks a well-formed command that could not be carried out.
    EXPECT_EQ(run({"frobnicate", image}).status, 2);
    EXPECT_EQ(run({"mkfs", image}).status, 2);
    EXPECT_EQ(run({"mkfs", image, "--size", "12Q"}).status, 2);
    // A rejected mkfs must not have truncated or rewritten the image that already exists.
    EXPECT_TRUE(bytes_of(image) == before);
}

TEST_F(ZarudTool, MkfsWritesNothingWhenItFails) {
    const stdfs::path tree = dir / "tree";
    write_file(tree / "ok.txt", text("fine"));
    // The long name sits one level down, so it comes to light only when the tree is walked, not
    // from the top directory alone.
    write_file(tree / "sub" / std::string(48, 'z'), text("too long a name"));
    // The least size of 21504 bytes is 256 records of 64 bytes (16384), one block of 4096, and two
    // 512-byte sectors for the superblock and the block table.
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"mkfs", image, "--size", "4K"}, "size too small: 256 inodes and one block need at least 21504 bytes"},
        {{"mkfs", image, "--size", "1M", "--inodes", "0"}, "inode count must be 1 to 256"},
        {{"mkfs", image, "--size", "1M", "--inodes", "257"}, "inode count must be 1 to 256"},
        {{"mkfs", image, "--size", "1M", "--from", (dir / "absent").string()}, "not a directory: " + (dir / "absent").string()},
        {{"mkfs", image, "--size", "1M", "--from", tree.string()}, "name too long: " + std::string(48, 'z') + " (48 characters, at most 47)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        const Result r = run(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "zarud: " + c.message + "\n");
        // No file may appear, not even an empty one. The cases share this path, so each one also
        // relies on the one before having left nothing.
        EXPECT_FALSE(stdfs::exists(image));
    }
}

TEST_F(ZarudTool, MovesAndRenamesEntries) {
    ok({"mkfs", image, "--size", "256K", "--inodes", "16"});
    ok({"mkdir", image, "/docs"});
    ok({"mkdir", image, "/docs/sub"});
    ok({"mkdir", image, "/other"});
    const stdfs::path host = dir / "a.txt";
    write_file(host, pattern(5000, 3));
    ok({"put", image, host.string(), "/docs/a.txt"});

    ok({"mv", image, "/docs/a.txt", "/docs/b.txt"});
    // The listing follows inode numbers, not names: sub was made before the file was put, and
    // renaming keeps the file's record, so b.txt stays second.
    EXPECT_EQ(ok({"ls", image, "/docs"}), "d          0  sub/\n-       5000  b.txt\n");  // inode order
    ok({"mv", image, "/docs/b.txt", "/other"});  // into a directory, keeping its name
    EXPECT_EQ(ok({"ls", image, "/other"}), "-       5000  b.txt\n");
    EXPECT_TRUE(ok({"cat", image, "/other/b.txt"}) == as_string(pattern(5000, 3)));
    ok({"mv", image, "/docs", "/other/docs"});  // a directory with its entries
    EXPECT_EQ(ok({"ls", image, "/other/docs"}), "d          0  sub/\n");
    // Moving takes no new records or blocks: the root, three directories and one file make 5
    // inodes, and 5000 bytes fill 2 blocks.
    EXPECT_NE(ok({"fsck", image}).find("clean, 5 of 16 inodes used, 2 of"), std::string::npos);

    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"mv", image, "/nope", "/x"}, "no such file or directory: /nope"},
        {{"mv", image, "/", "/x"}, "cannot move the root directory"},
        {{"mv", image, "/other/b.txt", "/missing/b.txt"}, "no such directory for /missing/b.txt"},
        {{"mv", image, "/other/docs", "/other/docs/sub/docs"},
         "cannot move /other/docs to /other/docs/sub/docs: invalid name, or a directory into itself"},
        {{"mv", image, "/other/b.txt", "/other/" + std::string(48, 'n')},
         "cannot move /other/b.txt to /other/" + std::string(48, 'n') + ": invalid name"},
    };
    const std::vector<uint8_t> before = bytes_of(image);
    for (const auto& c : cases) {
        // The trace reads arguments 2 and 3, so each case in this table must give both a source
        // and a target.
        SCOPED_TRACE(c.args[2] + " " + c.args[3]);
        const Result r = run(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "zarud: " + c.message + "\n");
        EXPECT_TRUE(bytes_of(image) == before);
    }
    // A name taken in the target directory.
    ok({"put", image, host.string(), "/a.txt"});
    // Here the target is an existing file, not a directory, so the move would have to replace it
    // and is refused.
    EXPECT_EQ(run({"mv", image, "/a.txt", "/other/b.txt"}).err, "zarud: already exists: /other/b.txt\n");
    EXPECT_EQ(run({"mv", image, "/a.txt"}).status, 2);
}

// ---------------------------------------------------------------- fsck

// Raw access to an image made by mkfs, to damage it on purpose.
struct Raw {
    std::vector<uint8_t> bytes;
    // A copy, not a view: edits take effect in the image only after superblock() is called. The
    // accessors below find their sectors through this copy, so changing its layout fields also
    // moves where they look.
    fs::ZarudSuperblock sb;

    explicit Raw(std::vector<uint8_t> b) : bytes(std::move(b)) { std::memcpy(&sb, bytes.data(), sizeof sb); }
    // Address of a 64-byte record inside the image bytes, from its 512-byte sector and the offset
    // within it. The index is not checked here. The pointer holds as long as the vector is not
    // resized.
    uint8_t* inode_ptr(uint32_t i) {
        return &bytes[size_t(fs::zarud_inode_sector(sb, i)) * 512 + fs::zarud_inode_offset(i)];
    }
    // Returns a copy, so a change has to go back through set_inode; editing the result alone
    // leaves the image as it was.
    fs::ZarudInode inode(uint32_t i) {
        fs::ZarudInode r;
        std::memcpy(&r, inode_ptr(i), 64);
        return r;
    }
    void set_inode(uint32_t i, const fs::ZarudInode& r) { std::memcpy(inode_ptr(i), &r, 64); }
    // Finds the first used record with exactly this name, in any directory. If there is none the
    // test is marked failed, but 0, the root's index, is returned and the test continues.
    uint32_t index(const char* name) {
        for (uint32_t i = 0; i < sb.inode_count; ++i) {
            if ((inode(i).flags & fs::NODE_USED) && std::strcmp(inode(i).name, name) == 0) return i;
        }
        ADD_FAILURE() << "no inode named " << name;
        return 0;
    }
    // Points straight at the block's table entry, so assigning through it damages the image at
    // once, with no write-back step. An entry holds the number of the next block, END_OF_CHAIN for
    // the last one, or 0 for a free block.
    uint32_t* fat(uint32_t b) {
        return reinterpret_cast<uint32_t*>(&bytes[size_t(fs::zarud_fat_sector(sb, b)) * 512 + fs::zarud_fat_offset(b)]);
    }
    void superblock() { std::memcpy(bytes.data(), &sb, sizeof sb); }
};

TEST_F(ZarudTool, FsckFindsEachKindOfDamage) {
    const stdfs::path tree = dir / "tree";
    write_file(tree / "a.txt", pattern(100, 1));   // block 1
    write_file(tree / "b.bin", pattern(5000, 2));  // blocks 2, 3
    write_file(tree / "d" / "c.txt", text("c"));   // block 4
    ok({"mkfs", image, "--size", "256K", "--inodes", "16", "--from", tree.string()});
    EXPECT_NE(ok({"fsck", image}).find("clean"), std::string::npos);
    // Each case starts from a copy of this good image, so that damage does not add up from one
    // case to the next.
    const std::vector<uint8_t> base = bytes_of(image);

    using Damage = std::function<void(Raw&)>;
    // The cases build on the layout noted above: a.txt is inode 1, b.bin is inode 2, and b.bin's
    // chain runs from block 2 to block 3. Setting entry 3 to 2 therefore closes a loop, and
    // setting it to 0 makes the chain reach a block marked free. Blocks 6, 8 and 9 belong to no
    // file, so marking them used creates leaks.
    const struct {
        const char* name;
        Damage damage;
        std::string expected;
    } cases[] = {
        {"magic", [](Raw& r) { r.sb.magic[6] = 'x'; r.superblock(); }, "superblock: bad magic"},
        {"version", [](Raw& r) { r.sb.version = 2; r.superblock(); }, "superblock: version 2, expected 1"},
        {"tables overlap", [](Raw& r) { r.sb.fat_start = 2; r.superblock(); }, "superblock: fat_start 2 lies inside the inode table"},
        {"chain loops", [](Raw& r) { *r.fat(3) = 2; }, "inode 2 (\"b.bin\"): chain loops back to block 2"},
        {"chains cross",
         [](Raw& r) {
             // Block 3 is the end of b.bin's chain. Inode 1 claims it first, so the crossing is
             // reported when the check reaches inode 2.
             auto a = r.inode(1);
             a.first_block = 3;
             r.set_inode(1, a);
         },
         "inode 2 (\"b.bin\"): chain crosses inode 1 (\"a.txt\") at block 3"},
        {"past block_count", [&](Raw& r) { *r.fat(2) = r.sb.block_count + 5; }, "inode 2 (\"b.bin\"): chain runs past block_count"},
        {"into a free block", [](Raw& r) { *r.fat(3) = 0; }, "inode 2 (\"b.bin\"): chain runs into free block 3"},
        {"size disagrees",
         [](Raw& r) {
             // 5000 bytes need 2 blocks, but the chain of a.txt still has the single block its 100
             // bytes needed.
             auto a = r.inode(1);
             a.size = 5000;
             r.set_inode(1, a);
         },
         "inode 1 (\"a.txt\"): chain of 1 blocks disagrees with size 5000 (2 blocks)"},
        {"leaked block", [](Raw& r) { *r.fat(6) = fs::END_OF_CHAIN; }, "block 6 is marked used but no file owns it"},
        {"leaked run", [](Raw& r) { *r.fat(8) = 9; *r.fat(9) = fs::END_OF_CHAIN; }, "blocks 8-9 are marked used but no file owns them"},
        {"duplicate names",
         [](Raw& r) {
             auto b = r.inode(2);
             // Clearing the whole field first keeps the new name zero-padded, so the duplicate is
             // the only thing wrong with the record.
             std::memset(b.name, 0, 48);
             std::strcpy(b.name, "a.txt");
             r.set_inode(2, b);
         },
         "two entries named \"a.txt\" (inodes 1 and 2)"},
        {"name not zero-padded", [](Raw& r) { r.inode_ptr(1)[20] = 'q'; }, "inode 1 (\"a.txt\"): name not zero-padded after its end"},
        {"name not terminated", [](Raw& r) { std::memset(r.inode_ptr(1), 'n', 48); }, "name not terminated (byte 47 is not 0)"},
        {"parent is a file",
         [&](Raw& r) {
             // The record is looked up by name, so the case does not depend on the number mkfs
             // gave it; the expected text leaves that number out as well. Parent 1 is a.txt, a
             // file.
             const uint32_t c = r.index("c.txt");
             auto rec = r.inode(c);
             rec.parent = 1;
             r.set_inode(c, rec);
         },
         "(\"c.txt\"): parent 1 is not a directory"},
        {"parent cycle",
         [&](Raw& r) {
             // With d as its own parent, following parents from it never arrives at the root.
             const uint32_t d = r.index("d");
             auto rec = r.inode(d);
             rec.parent = uint16_t(d);
             r.set_inode(d, rec);
         },
         "(\"d\"): not reachable from the root"},
        {"root not a directory",
         [](Raw& r) {
             auto root = r.inode(0);
             root.type = 1;
             r.set_inode(0, root);
         },
         "root inode 0 is not a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Raw raw(base);
        c.damage(raw);
        write_file(image, raw.bytes);
        const Result r = run({"fsck", image});
        EXPECT_EQ(r.status, 1);
        // A substring search, because one kind of damage can cause several findings. Pointing
        // a.txt at block 3, for example, also leaves its old block 1 without an owner.
        EXPECT_NE(r.out.find(c.expected), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("clean"), std::string::npos);
        EXPECT_TRUE(bytes_of(image) == raw.bytes);  // fsck only reads
    }
}

// A tree of three files (blocks 1, 2-3 and 4) to damage.
class ZarudToolRepair : public ZarudTool {
protected:
    // The base set-up must come first, since it creates the directory and chooses the image path
    // used here.
    void SetUp() override {
        ZarudTool::SetUp();
        const stdfs::path tree = dir / "tree";
        write_file(tree / "a.txt", pattern(100, 1));
        write_file(tree / "b.bin", pattern(5000, 2));
        write_file(tree / "d" / "c.txt", text("c"));
        ok({"mkfs", image, "--size", "256K", "--inodes", "16", "--from", tree.string()});
    }
};

TEST_F(ZarudToolRepair, RepairFreesLeakedBlocksAndNothingElse) {
    Raw raw(bytes_of(image));
    *raw.fat(6) = fs::END_OF_CHAIN;
    *raw.fat(8) = 9;
    *raw.fat(9) = fs::END_OF_CHAIN;
    write_file(image, raw.bytes);
    // Leaks alone are enough for status 1, although no file's data is affected.
    EXPECT_EQ(run({"fsck", image}).status, 1);

    const Result repaired = run({"fsck", "--repair", image});
    EXPECT_EQ(repaired.status, 0) << repaired.out << repaired.err;
    // The run 8-9 is one finding but two blocks, hence 3 freed with block 6. The closing line
    // counts the repaired image: the root, d and three files make 5 inodes, and the files' chains
    // hold blocks 1 to 4.
    EXPECT_EQ(repaired.out, "block 6 is marked used but no file owns it\n"
                            "blocks 8-9 are marked used but no file owns them\n"
                            "repaired: freed 3 leaked blocks\n" +
                                image + ": clean, 5 of 16 inodes used, 4 of 63 blocks used\n");
    Raw after(bytes_of(image));
    EXPECT_EQ(*after.fat(6), 0u);
    EXPECT_EQ(*after.fat(8), 0u);
    EXPECT_EQ(*after.fat(9), 0u);
    EXPECT_EQ(*after.fat(2), 3u) << "a file's chain is left alone";
    EXPECT_TRUE(ok({"cat", image, "/b.bin"}) == as_string(pattern(5000, 2)));
    EXPECT_NE(ok({"fsck", image}).find("clean"), std::string::npos);
    // A clean image needs nothing.
    EXPECT_NE(ok({"fsck", "--repair", image}).find("clean, 5 of 16"), std::string::npos);
    EXPECT_EQ(run({"fsck", "--repair"}).status, 2);
}

TEST_F(ZarudToolRepair, RepairLeavesADamagedImageAlone) {
    Raw raw(bytes_of(image));
    *raw.fat(6) = fs::END_OF_CHAIN;  // a leak
    // This also leaves block 1 marked used without an owner, though it holds the data of a.txt.
    // Freeing all unowned blocks would give that data away, which is why crossed chains must stop
    // the whole repair.
    auto a = raw.inode(1);
    a.first_block = 3;  // and a.txt's chain crosses b.bin's
    raw.set_inode(1, a);
    write_file(image, raw.bytes);
    const Result r = run({"fsck", "--repair", image});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("not repaired: the block chains are damaged"), std::string::npos) << r.out;
    // Even the plain leak at block 6 stays: a repair is done in full or not at all.
    EXPECT_TRUE(bytes_of(image) == raw.bytes);
}

TEST_F(ZarudToolRepair, ChangesToAnImageWithDamagedChainsAreRefused) {
    Raw raw(bytes_of(image));
    auto a = raw.inode(1);
    a.first_block = 3;
    raw.set_inode(1, a);
    write_file(image, raw.bytes);
    const stdfs::path host = dir / "new.txt";
    write_file(host, text("new"));
    const std::string why = "inode 2 (\"b.bin\"): chain crosses inode 1 (\"a.txt\") at block 3 (mounted read-only; "
                            "see zarud fsck)";
    // The error names the path that was to change: the destination for put, but the source for mv.
    const struct {
        std::vector<std::string> args;
        std::string target;
    } cases[] = {
        {{"put", image, host.string(), "/new.txt"}, "/new.txt"},
        {{"put", image, host.string(), "/b.bin"}, "/b.bin"},
        {{"mkdir", image, "/e"}, "/e"},
        {{"rm", image, "/d/c.txt"}, "/d/c.txt"},
        {{"mv", image, "/d/c.txt", "/c.txt"}, "/d/c.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const Result r = run(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "zarud: cannot change " + c.target + ": " + why + "\n");
        // The chain of /d/c.txt is intact, yet removing or moving it is refused too: damage in one
        // place blocks changes to the whole image.
        EXPECT_TRUE(bytes_of(image) == raw.bytes);
    }
    // Reading goes on.
    EXPECT_EQ(ok({"cat", image, "/d/c.txt"}), "c");
    // b.bin is itself one of the crossed files and must still be listed. Going through ok also
    // shows that reading gives no warning on standard error.
    EXPECT_NE(ok({"ls", image}).find("b.bin"), std::string::npos);
}

}  // namespace
