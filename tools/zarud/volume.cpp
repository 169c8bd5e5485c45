// A ZARUD image opened by the host tool (see volume.h).
#include "volume.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "check.h"
#include "host_cpu.h"

namespace zarud_tool {

namespace {

using fs::ZarudEntry;
using fs::ZarudInode;
using fs::ZarudNodeType;
using fs::ZarudSuperblock;

constexpr uint32_t KERNEL_MAX_FILE = 2 * fs::BLOCK_SIZE;  // what zarud_replace_file writes
constexpr uint32_t KERNEL_MAX_PATH = 127;                 // what the create functions take
// Upper limit for one kernel read in read_file, 1 MiB. A file of 2.5 MiB is fetched in three calls
// of 1, 1 and 0.5 MiB.
constexpr uint32_t READ_CHUNK = 1u << 20;

std::string entry_name(const ZarudEntry& entry) { return std::string(entry.name, strnlen(entry.name, fs::NAME_SIZE)); }

// Adds a slash only where one is needed: "/" and "a" give "/a", "/docs" and "a" give "/docs/a". An
// empty dir returns the name unchanged.
std::string join(const std::string& dir, const std::string& name) {
    return dir.empty() || dir.back() == '/' ? dir + name : dir + "/" + name;
}

// Rounds up to whole blocks: 0 bytes need 0 blocks, 1 byte and BLOCK_SIZE bytes need 1, BLOCK_SIZE
// + 1 bytes need 2. An empty file therefore owns no block.
uint32_t blocks_for(uint64_t bytes) { return uint32_t((bytes + fs::BLOCK_SIZE - 1) / fs::BLOCK_SIZE); }

}  // namespace

std::vector<uint8_t> read_host_file(const std::filesystem::path& path) {
    std::error_code ec;
    // Tested first because opening a directory as a stream can succeed on some systems and fail
    // only on reading. With the error_code overload a missing path gives false here and is
    // reported by the open below.
    if (std::filesystem::is_directory(path, ec)) throw Error(path.string() + ": is a directory");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Error("cannot read " + path.string() + ": " + std::strerror(errno));
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw Error("cannot read " + path.string());
    return data;
}

std::vector<uint8_t> read_image(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) throw Error("cannot open " + path + ": no such file");
    if (std::filesystem::is_directory(path, ec)) throw Error("cannot open " + path + ": is a directory");
    const uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec) throw Error("cannot open " + path + ": " + ec.message());
    // Checked before the buffer is allocated, so an oversized file costs no memory.
    if (size > MAX_IMAGE_BYTES) throw Error(path + ": image larger than 1 GiB");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Error("cannot open " + path + ": " + std::strerror(errno));
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    // Asks for exactly the size measured above; a file that became shorter in between counts as a
    // read failure, not as a smaller image.
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
        throw Error("cannot read " + path);
    return bytes;
}

// Builds the image from raw bytes, since there is nothing for the kernel to mount yet. The order
// on disk is superblock, inode table, allocation table, data blocks, and the block count has to be
// settled before zarud_layout can place them.
std::vector<uint8_t> format_image(uint64_t size_bytes, uint32_t inode_count) {
    if (inode_count < 1 || inode_count > fs::MAX_INODES) throw Error("inode count must be 1 to 256");
    if (size_bytes > MAX_IMAGE_BYTES) throw Error("size larger than 1 GiB");
    const uint32_t sectors = uint32_t(size_bytes / fs::SECTOR_SIZE);

    // As many blocks as fit behind their allocation table.
    const uint32_t fixed = fs::INODE_TABLE_START + fs::zarud_inode_table_sectors_needed(inode_count);
    // A first estimate that leaves out the allocation table, so it can be too high but not too
    // low. The comparison with fixed also guards the unsigned subtraction, which would wrap for a
    // tiny image. The loop below then gives up one block at a time until table and blocks fit
    // together; the table may shrink along with the count.
    uint32_t blocks = sectors > fixed ? std::min<uint32_t>(fs::MAX_BLOCKS, (sectors - fixed) / fs::SECTORS_PER_BLOCK) : 0;
    while (blocks > 0 && uint64_t(fixed) + fs::zarud_fat_sectors_needed(blocks) +
                                 uint64_t(blocks) * fs::SECTORS_PER_BLOCK > sectors)
        --blocks;
    if (blocks == 0) {
        // The same sum as in the loop, taken for one block, so the message names a size that would
        // be accepted with this inode count.
        const uint64_t least = (uint64_t(fixed) + fs::zarud_fat_sectors_needed(1) + fs::SECTORS_PER_BLOCK) * fs::SECTOR_SIZE;
        throw Error("size too small: " + std::to_string(inode_count) + " inodes and one block need at least " +
                    std::to_string(least) + " bytes");
    }
    const ZarudSuperblock sb = fs::zarud_layout(inode_count, blocks, 0);

    // Zero bytes already mean an empty file system: an allocation entry of 0 is a free block, and
    // an inode without NODE_USED is unused. Only the superblock and the root record have to be
    // written. Sectors left over after the last block stay in the image as zeros.
    std::vector<uint8_t> image(size_t(sectors) * fs::SECTOR_SIZE, 0);
    std::memcpy(image.data(), &sb, sizeof sb);
    ZarudInode root{};
    root.name[0] = '/';
    // The root starts without blocks, and an empty chain is written as END_OF_CHAIN; 0 would be
    // the mark of a free block.
    root.first_block = fs::END_OF_CHAIN;
    root.type = static_cast<uint8_t>(ZarudNodeType::Directory);
    root.flags = fs::NODE_USED;
    std::memcpy(&image[size_t(sb.inode_table_start) * fs::SECTOR_SIZE], &root, sizeof root);
    return image;
}

// The order matters: the bytes must be in the channel and the ports routed to it before
// initialize(), which identifies the disk through those ports.
Volume::Volume(std::vector<uint8_t> bytes) {
    channel.disk() = std::move(bytes);
    channel.set_busy_polls(0);
    attach_channel(&channel);
    disk.initialize();
}

// The port routing outlives this object, so it is cleared here; otherwise later port accesses
// would reach a destroyed channel.
Volume::~Volume() { attach_channel(nullptr); }

bool Volume::try_mount(fs::ZarudMountMode mode) { return fs::zarud_mount(&disk, mode); }

void Volume::mount(const std::string& image_name, fs::ZarudMountMode mode) {
    if (try_mount(mode)) return;
    // The kernel gives just a yes or no, so after a refusal the checker runs over the same bytes
    // to find a reason to show.
    const std::vector<Problem> problems = check_image(bytes().data(), bytes().size());
    std::string reason = problems.empty() ? "the kernel's mount refuses it" : problems.front().text;
    for (const Problem& p : problems) {
        // These three kinds are passed over in favour of a problem that better explains a refusal;
        // leaked blocks and damaged chains, for instance, do not stop a mount. With a chain
        // problem first and a problem of another kind second, the second is shown. If there is
        // nothing else, the first problem found stays as the reason.
        if (p.kind != ProblemKind::LeakedBlocks && p.kind != ProblemKind::Tree && p.kind != ProblemKind::Chain) {
            reason = p.text;
            break;
        }
    }
    throw Error(image_name + ": not a valid ZARUD image: " + reason);
}

// Must follow raw edits of the image, so that the kernel works from the changed bytes. A refusal
// here means that the tool's own edit broke the format, hence the wording of the message.
void Volume::remount() {
    if (!try_mount(fs::ZarudMountMode::Writable)) throw Error("internal error: the image no longer mounts");
}

// Called by each changing operation before its first write. The checker runs only in the read-only
// case, and the first chain problem is used as the reason because damaged chains are what turns a
// writable mount into a read-only one.
void Volume::require_writable(const std::string& path) const {
    if (!fs::zarud_is_read_only()) return;
    std::string why = "the image is damaged";
    for (const Problem& p : check_image(bytes().data(), bytes().size())) {
        if (p.kind == ProblemKind::Chain) {
            why = p.text;
            break;
        }
    }
    throw Error("cannot change " + path + ": " + why + " (mounted read-only; see zarud fsck)");
}

void Volume::save(const std::string& path) const {
    const std::filesystem::path target(path);
    // The temporary file sits beside the target ("disk.img" gives "disk.img.zarud-tmp"), so the
    // rename stays within one directory and replaces the old image in a single step.
    const std::filesystem::path temporary = target.string() + ".zarud-tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) throw Error("cannot write " + temporary.string() + ": " + std::strerror(errno));
        out.write(reinterpret_cast<const char*>(bytes().data()), static_cast<std::streamsize>(bytes().size()));
        // Pushes buffered data out now, so that a full disk shows up in the test below and not in
        // the destructor, which reports nothing. The enclosing scope closes the file before it is
        // renamed.
        out.flush();
        if (!out) {
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            throw Error("cannot write " + temporary.string());
        }
    }
    struct stat existing;
    // The rename would otherwise give the image the mode of a newly created file. When the target
    // does not exist yet, the default mode stays.
    if (::stat(path.c_str(), &existing) == 0) ::chmod(temporary.c_str(), existing.st_mode & 07777);
    std::error_code ec;
    std::filesystem::rename(temporary, target, ec);
    if (ec) {
        std::filesystem::remove(temporary, ec);
        throw Error("cannot replace " + path + ": " + ec.message());
    }
}

// Copied out of the first bytes on each call instead of being cached, so it matches the image
// after any change. memcpy avoids alignment demands on the byte buffer.
ZarudSuperblock Volume::superblock() const {
    ZarudSuperblock sb;
    std::memcpy(&sb, bytes().data(), sizeof sb);
    return sb;
}

// The index must be below inode_count. Returns a copy: a change to the record reaches the image
// only through set_inode.
ZarudInode Volume::inode(uint32_t index) const {
    const ZarudSuperblock sb = superblock();
    ZarudInode record;
    std::memcpy(&record,
                &bytes()[size_t(fs::zarud_inode_sector(sb, index)) * fs::SECTOR_SIZE + fs::zarud_inode_offset(index)],
                sizeof record);
    return record;
}

// Writes into the disk bytes behind the kernel's back, as set_fat and block_bytes do; the caller
// has to end such a series of edits with remount().
void Volume::set_inode(uint32_t index, const ZarudInode& record) {
    const ZarudSuperblock sb = superblock();
    std::memcpy(
        &channel.disk()[size_t(fs::zarud_inode_sector(sb, index)) * fs::SECTOR_SIZE + fs::zarud_inode_offset(index)],
        &record, sizeof record);
}

// Allocation entry of a block, numbered from 1 to block_count. The value 0 means free,
// END_OF_CHAIN marks a file's last block, and other values name the next block in the chain.
uint32_t Volume::fat(uint32_t block) const {
    const ZarudSuperblock sb = superblock();
    uint32_t value;
    std::memcpy(&value, &bytes()[size_t(fs::zarud_fat_sector(sb, block)) * fs::SECTOR_SIZE + fs::zarud_fat_offset(block)],
                4);
    return value;
}

void Volume::set_fat(uint32_t block, uint32_t value) {
    const ZarudSuperblock sb = superblock();
    std::memcpy(
        &channel.disk()[size_t(fs::zarud_fat_sector(sb, block)) * fs::SECTOR_SIZE + fs::zarud_fat_offset(block)],
        &value, 4);
}

// Points at the block's first byte inside the channel's buffer; the caller may write BLOCK_SIZE
// bytes from there.
uint8_t* Volume::block_bytes(uint32_t block) {
    return &channel.disk()[size_t(fs::zarud_block_sector(superblock(), block)) * fs::SECTOR_SIZE];
}

std::vector<uint32_t> Volume::free_blocks(uint32_t wanted) const {
    std::vector<uint32_t> found;
    const uint32_t count = superblock().block_count;
    // Blocks are numbered from 1, hence the inclusive end. The lowest free numbers come first:
    // with five blocks, 1 and 3 in use and two wanted, the result is 2 and 4. Fewer than wanted
    // may come back, so callers check the free count beforehand.
    for (uint32_t b = 1; b <= count && found.size() < wanted; ++b) {
        if (fat(b) == 0) found.push_back(b);
    }
    return found;
}

uint32_t Volume::free_block_count() const {
    return static_cast<uint32_t>(free_blocks(fs::MAX_BLOCKS).size());
}

bool Volume::find(const std::string& path, ZarudEntry* entry) const { return fs::zarud_find(path.c_str(), entry); }

ZarudEntry Volume::lookup(const std::string& path) const {
    ZarudEntry entry{};
    if (!find(path, &entry)) throw Error("no such file or directory: " + path);
    return entry;
}

std::vector<ZarudEntry> Volume::list(uint16_t dir) const {
    std::vector<ZarudEntry> entries;
    ZarudEntry entry{};
    // Children are addressed by position; the first position the kernel does not fill ends the
    // list.
    for (uint32_t n = 0; fs::zarud_get_child(dir, n, &entry); ++n) entries.push_back(entry);
    return entries;
}

std::vector<uint8_t> Volume::read_file(const ZarudEntry& file) const {
    // A chain holds at most block_count blocks: a larger size is damage, and
    // must not become an allocation of up to 4 GiB before the read fails.
    if (uint64_t(file.size) > uint64_t(superblock().block_count) * fs::BLOCK_SIZE)
        throw Error(std::string("cannot read ") + entry_name(file) + ": its block chain is damaged (see zarud fsck)");
    std::vector<uint8_t> data(file.size);
    uint32_t offset = 0;
    while (offset < file.size) {
        const uint32_t length = std::min(READ_CHUNK, file.size - offset);
        uint32_t got = 0;
        // A short read counts as damage too, because a chain that ends early cannot hold the size
        // in the inode. An empty file skips the loop and gives an empty vector.
        if (!fs::zarud_read_file_range(file.inode, offset, data.data() + offset, length, &got) || got != length)
            throw Error(std::string("cannot read ") + entry_name(file) + ": its block chain is damaged (see zarud fsck)");
        offset += length;
    }
    return data;
}

// The kernel's failure result is too coarse for a useful message, so the likely causes are tested
// one by one first. Missing parent directories are not created.
uint16_t Volume::create(const std::string& requested, ZarudNodeType type) {
    std::string path = requested;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (path.empty() || path == "/") throw Error("the root directory already exists");
    if (path.size() > KERNEL_MAX_PATH)
        throw Error("path too long: " + path + " (" + std::to_string(path.size()) + " characters, at most 127)");
    const size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // "/docs/a.txt" gives the parent "/docs" and the name "a.txt". With the slash at position 0
    // ("/a"), or with none ("a"), the parent is the root.
    const std::string parent_path = slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
    if (name.size() > fs::MAX_NAME_LENGTH)
        throw Error("name too long: " + name + " (" + std::to_string(name.size()) + " characters, at most 47)");
    if (name == "." || name == "..") throw Error("invalid name: " + name);

    ZarudEntry parent{};
    if (!find(parent_path, &parent)) throw Error("no such directory: " + parent_path);
    if (parent.type != ZarudNodeType::Directory) throw Error("not a directory: " + parent_path);
    ZarudEntry existing{};
    if (find(path, &existing)) throw Error("already exists: " + path);
    const ZarudSuperblock sb = superblock();
    uint32_t used = 0;
    // Adds 1 for each record whose used flag is set; a full table can then be told apart from a
    // failed write.
    for (uint32_t i = 0; i < sb.inode_count; ++i) used += (inode(i).flags & fs::NODE_USED) != 0;
    if (used >= sb.inode_count)
        throw Error("inode table full: all " + std::to_string(sb.inode_count) + " inodes are in use");

    // Placed after the other tests, so a wrong path gets its own message even on a damaged image.
    require_writable(path);
    uint16_t created = 0;
    const fs::ZarudResult made = type == ZarudNodeType::Directory ? fs::zarud_create_directory(path.c_str(), &created)
                                                                  : fs::zarud_create_file(path.c_str(), &created);
    if (!made) throw Error("cannot create " + path + ": the disk write failed");
    return created;
}

void Volume::write_file(uint16_t inode_index, const std::vector<uint8_t>& data, const std::string& path) {
    if (data.size() > uint64_t(fs::MAX_BLOCKS) * fs::BLOCK_SIZE)
        throw Error(path + ": file too large for the format (" + std::to_string(data.size()) + " bytes)");
    // The new content needs its full number of free blocks while the old chain is still held.
    // Replacing a three-block file with three blocks of new data needs three free blocks, although
    // three are released afterwards.
    const uint32_t needed = blocks_for(data.size());
    const uint32_t available = free_block_count();
    if (needed > available) {
        throw Error("disk full: " + path + " needs " + std::to_string(needed) + " blocks, " +
                    std::to_string(available) + " free");
    }
    require_writable(path);
    // Exactly two blocks still go through the kernel; one byte more takes the raw path in
    // write_large.
    if (data.size() <= KERNEL_MAX_FILE) {
        if (!fs::zarud_replace_file(inode_index, data.data(), static_cast<uint32_t>(data.size())))
            throw Error("cannot write " + path + ": its old block chain is damaged (see zarud fsck)");
        return;
    }
    write_large(inode_index, data, path);
}

// Collects the blocks that write_large will free, and refuses when freeing them could hurt another
// file. It changes nothing, so a throw leaves the image as it was.
std::vector<uint32_t> Volume::owned_chain(uint32_t index, const std::string& path) const {
    const ZarudSuperblock sb = superblock();
    auto walk = [&](uint32_t first, std::vector<uint32_t>* out) {
        std::set<uint32_t> seen;
        for (uint32_t b = first; b != fs::END_OF_CHAIN; b = fat(b)) {
            // The range tests come first, so fat() is not asked about a block outside the table. A
            // link to a free block is damage, and the seen set stops a loop: in 5 -> 9 -> 5 the
            // second 5 cannot be inserted and the walk fails. Blocks passed before the failure
            // stay in out.
            if (b == 0 || b > sb.block_count || fat(b) == 0 || !seen.insert(b).second) return false;
            out->push_back(b);
        }
        return true;
    };
    std::vector<uint32_t> chain;
    const ZarudInode record = inode(index);
    if (record.type == static_cast<uint8_t>(ZarudNodeType::File) && !walk(record.first_block, &chain))
        throw Error("cannot free the blocks of " + path + ": its chain is damaged (see zarud fsck)");
    // A block that another file's chain also reaches must not be freed.
    const std::set<uint32_t> mine(chain.begin(), chain.end());
    for (uint32_t i = 0; i < sb.inode_count; ++i) {
        const ZarudInode other = inode(i);
        if (i == index || !(other.flags & fs::NODE_USED) || other.type != static_cast<uint8_t>(ZarudNodeType::File))
            continue;
        std::vector<uint32_t> theirs;
        // The result is ignored on purpose: when the other file's chain is damaged, the blocks
        // reached up to the break still count as its own.
        walk(other.first_block, &theirs);
        for (uint32_t b : theirs) {
            if (mine.count(b)) throw Error("cannot free the blocks of " + path + ": block " + std::to_string(b) +
                                           " is shared with another file (see zarud fsck)");
        }
    }
    return chain;
}

void Volume::write_large(uint16_t inode_index, const std::vector<uint8_t>& data, const std::string& path) {
    // The kernel's order: new data, new links, the inode, then the old chain.
    const std::vector<uint32_t> old_chain = owned_chain(inode_index, path);
    const std::vector<uint32_t> fresh = free_blocks(blocks_for(data.size()));
    for (size_t i = 0; i < fresh.size(); ++i) {
        uint8_t* block = block_bytes(fresh[i]);
        const size_t start = i * fs::BLOCK_SIZE;
        // The last block is usually partly filled. For 2 * BLOCK_SIZE + 10 bytes the third block
        // takes n = 10, and the memset clears the rest, so no content of an earlier file remains
        // there.
        const size_t n = std::min<size_t>(fs::BLOCK_SIZE, data.size() - start);
        std::memcpy(block, data.data() + start, n);
        std::memset(block + n, 0, fs::BLOCK_SIZE - n);
    }
    // Links each block to the next: for fresh blocks 4, 7 and 9, entry 4 holds 7, entry 7 holds 9,
    // and entry 9 holds END_OF_CHAIN.
    for (size_t i = 0; i < fresh.size(); ++i) set_fat(fresh[i], i + 1 < fresh.size() ? fresh[i + 1] : fs::END_OF_CHAIN);
    ZarudInode record = inode(inode_index);
    record.size = static_cast<uint32_t>(data.size());
    record.first_block = fresh.empty() ? fs::END_OF_CHAIN : fresh.front();
    // From here on the inode refers to the new chain, so the loop below can free the old blocks
    // without leaving a reference to them.
    set_inode(inode_index, record);
    for (uint32_t b : old_chain) set_fat(b, 0);
    remount();
}

void Volume::remove(const std::string& path) {
    const ZarudEntry entry = lookup(path);
    if (entry.inode == fs::zarud_root_inode()) throw Error("cannot remove the root directory");
    // An entry with children is refused, since deleting it alone would leave them without a
    // parent. Removal is not recursive.
    if (entry.type == ZarudNodeType::Directory && fs::zarud_child_count(entry.inode) > 0)
        throw Error("directory not empty: " + path);
    require_writable(path);
    // The kernel's deletion: the record first, so no inode ever refers to a freed block.
    const fs::ZarudResult removed = fs::zarud_delete(path.c_str());
    if (!removed) throw Error("cannot remove " + path + ": its block chain is damaged or the disk write failed");
}

void Volume::rename(const std::string& from, const std::string& requested) {
    const ZarudEntry source = lookup(from);
    if (source.inode == fs::zarud_root_inode()) throw Error("cannot move the root directory");
    std::string to = requested;
    ZarudEntry target{};
    // The inode comparison keeps "mv /docs /docs" from becoming a move to /docs/docs. For another
    // existing directory, "mv /a.txt /docs" turns the target into /docs/a.txt. An existing file is
    // left for the kernel to judge.
    if (find(to, &target) && target.type == ZarudNodeType::Directory && target.inode != source.inode) {
        // Into an existing directory, under the entry's own name, as mv does.
        to = join(to, entry_name(source));
    }
    while (to.size() > 1 && to.back() == '/') to.pop_back();
    require_writable(from);
    // Here the kernel's error code is specific enough, so it is translated into a message after
    // the attempt instead of being tested for in advance.
    switch (fs::zarud_rename(from.c_str(), to.c_str()).error) {
    case fs::ZarudError::None: return;
    case fs::ZarudError::NoEntry: throw Error("no such directory for " + to);
    case fs::ZarudError::Exists: throw Error("already exists: " + to);
    case fs::ZarudError::Invalid:
        throw Error(source.type == ZarudNodeType::Directory ? "cannot move " + from + " to " + to +
                                                                  ": invalid name, or a directory into itself"
                                                            : "cannot move " + from + " to " + to + ": invalid name");
    default: throw Error("cannot move " + from + ": the disk write failed");
    }
}

void Volume::copy_tree(const std::filesystem::path& dir, const std::string& image_dir) {
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec)) throw Error("not a directory: " + dir.string());
    std::vector<std::filesystem::path> children;
    for (const auto& item : std::filesystem::directory_iterator(dir, ec)) children.push_back(item.path());
    // Covers a directory that cannot be opened; an error while stepping through it is thrown by
    // the iterator as a filesystem_error.
    if (ec) throw Error("cannot list " + dir.string() + ": " + ec.message());
    // The host lists entries in no defined order. Sorting makes the order of creation depend on
    // the names alone.
    std::sort(children.begin(), children.end());
    for (const auto& child : children) {
        const std::string target = join(image_dir, child.filename().string());
        // status() follows symbolic links, so a link to a file is copied as a regular file. A
        // dangling link is neither kind and ends in the error below.
        const auto status = std::filesystem::status(child, ec);
        if (std::filesystem::is_directory(status)) {
            // The directory must exist before the recursion, because create() requires the parent
            // of each entry.
            create(target, ZarudNodeType::Directory);
            copy_tree(child, target);
        } else if (std::filesystem::is_regular_file(status)) {
            // Read before the entry is created, so an unreadable host file fails before its node
            // is made.
            const std::vector<uint8_t> data = read_host_file(child);
            const uint16_t created = create(target, ZarudNodeType::File);
            write_file(created, data, target);
        } else {
            throw Error("cannot copy " + child.string() + ": not a regular file or directory");
        }
    }
}

}  // namespace zarud_tool
