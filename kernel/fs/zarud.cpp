// ZARUD mount (with the chain check and the reclaim of leaked blocks) and
// the operations over the system disk.
#include "fs/zarud.h"

#include "arch/i386/cpu.h"
#include "lib/kprint.h"
#include "lib/mem.h"

// The kernel lock's owner check (kernel/smp). Weak: the host tools and
// tests build the file system without a kernel lock.
extern "C" void smp_require_kernel_lock(const char* where) __attribute__((weak));

namespace fs {

namespace {

// Every entry point that touches the tables or the disk runs under the
// kernel lock once the other processors run.
void require_kernel_lock() {
    if (smp_require_kernel_lock) smp_require_kernel_lock("ZARUD: kernel lock not held");
}

constexpr uint32_t MAX_FILE_BYTES = 2 * BLOCK_SIZE;  // limit of zarud_replace_file
constexpr uint32_t MAX_PATH_LENGTH = 127;            // limit of the create functions
constexpr uint32_t MAX_PATH_DEPTH = 32;              // limit of zarud_get_path

ZarudSuperblock superblock;
ZarudInode inodes[MAX_INODES];
uint32_t fat[MAX_BLOCKS + 1];
bool mounted = false;
bool read_only = false;
const device::AtaPioDisk* system_disk = nullptr;
volatile unsigned long zarud_lock = 0;
ZarudMountReport mount_report = {};
// Blocks on the chain of some file, filled by the mount's chain check.
uint32_t owned_bits[(MAX_BLOCKS + 1 + 31) / 32];
// Bumped whenever a record is freed or taken; in memory only.
uint32_t generations[MAX_INODES];

bool owned(uint32_t block) { return owned_bits[block / 32] & (1u << (block % 32)); }
void set_owned(uint32_t block) { owned_bits[block / 32] |= 1u << (block % 32); }
uint8_t block_buffer[BLOCK_SIZE];  // file reads, under the lock

// Neither helper tests system_disk, so it must be set first. Operations establish that through
// `mounted`; zarud_mount assigns the pointer before its first table read.
bool disk_read(uint32_t lba, void* buffer) { return system_disk->read_sector(lba, buffer); }
bool disk_write(uint32_t lba, const void* buffer) { return system_disk->write_sector(lba, buffer); }

// The range test comes before the array access, so an out-of-range number is refused without being
// used as an index. While nothing is mounted, no inode is valid.
bool valid_inode(uint32_t index) {
    return mounted && index < superblock.inode_count && (inodes[index].flags & NODE_USED);
}

bool is_type(uint32_t index, ZarudNodeType type) {
    return valid_inode(index) && inodes[index].type == static_cast<uint8_t>(type);
}

// Directories store no list of children; membership comes from each inode's parent field. The root
// is excluded because its own parent field is not checked at mount and may name the root itself.
bool is_child_of(uint32_t index, uint32_t dir) {
    return valid_inode(index) && index != superblock.root_inode && inodes[index].parent == dir;
}

bool string_equals(const char* a, const char* b) {
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// Length of `text`, counting at most `limit` + 1 characters.
uint32_t bounded_length(const char* text, uint32_t limit) {
    // A result of limit + 1 means "too long" without reading further. With a limit of 127, a
    // longer text gives 128 after exactly 128 characters have been looked at.
    uint32_t length = 0;
    while (length <= limit && text[length]) ++length;
    return length;
}

void copy_entry(uint32_t index, ZarudEntry* entry) {
    const ZarudInode& record = inodes[index];
    entry->inode = static_cast<uint16_t>(index);
    entry->type = static_cast<ZarudNodeType>(record.type);
    entry->size = record.size;
    memcpy(entry->name, record.name, NAME_SIZE);
    entry->name[NAME_SIZE - 1] = 0;
}

bool find_child(uint32_t dir, const char* name, uint16_t* out) {
    if (!is_type(dir, ZarudNodeType::Directory)) return false;
    for (uint32_t i = 0; i < superblock.inode_count; ++i) {
        if (is_child_of(i, dir) && string_equals(inodes[i].name, name)) {
            *out = static_cast<uint16_t>(i);
            return true;
        }
    }
    return false;
}

// Writes allocation-table entry `block` through to its disk sector, then to memory.
bool store_fat_entry(uint32_t block, uint32_t value) {
    // The disk transfers whole sectors, so the neighbouring entries are read first and written
    // back unchanged around the new value.
    uint8_t sector[SECTOR_SIZE];
    const uint32_t lba = zarud_fat_sector(superblock, block);
    if (!disk_read(lba, sector)) return false;
    memcpy(sector + zarud_fat_offset(block), &value, sizeof value);
    if (!disk_write(lba, sector)) return false;
    // Reached only after the write succeeded, so a disk error leaves the old value in memory.
    fat[block] = value;
    return true;
}

// Writes inode record `index` through to its disk sector, then to memory.
bool store_inode(uint32_t index, const ZarudInode& record) {
    uint8_t sector[SECTOR_SIZE];
    const uint32_t lba = zarud_inode_sector(superblock, index);
    if (!disk_read(lba, sector)) return false;
    memcpy(sector + zarud_inode_offset(index), &record, sizeof record);
    if (!disk_write(lba, sector)) return false;
    inodes[index] = record;
    return true;
}

// Whether the file system may be changed now; the reason when not.
ZarudError change_refused() {
    if (!mounted) return ZarudError::NotMounted;
    if (read_only) return ZarudError::ReadOnly;
    return ZarudError::None;
}

// Splits a new entry's `path` into its parent directory (which must exist)
// and its name (1 to 47 characters, not "." or ".."), copied NUL-terminated
// into `name`. The parent is "/" when the only separator is the leading one
// (or there is none), else the text before the last "/".
ZarudError split_new_path(const char* path, ZarudEntry* parent, char (&name)[NAME_SIZE]) {
    const uint32_t length = bounded_length(path, MAX_PATH_LENGTH);
    if (length < 1 || length > MAX_PATH_LENGTH) return ZarudError::Invalid;
    int32_t last_slash = -1;
    for (uint32_t i = 0; i < length; ++i) {
        if (path[i] == '/') last_slash = static_cast<int32_t>(i);
    }
    const uint32_t name_length = length - static_cast<uint32_t>(last_slash + 1);
    if (name_length < 1 || name_length > MAX_NAME_LENGTH) return ZarudError::Invalid;
    memset(name, 0, NAME_SIZE);
    memcpy(name, path + last_slash + 1, name_length);
    if (string_equals(name, ".") || string_equals(name, "..")) return ZarudError::Invalid;

    char parent_path[MAX_PATH_LENGTH + 1];
    if (last_slash <= 0) {
        parent_path[0] = '/';
        parent_path[1] = 0;
    } else {
        memcpy(parent_path, path, static_cast<uint32_t>(last_slash));
        parent_path[last_slash] = 0;
    }
    if (!zarud_find(parent_path, parent) || parent->type != ZarudNodeType::Directory) return ZarudError::NoEntry;
    return ZarudError::None;
}

// The common body of the two create functions (the caller holds the guard):
// a record of `type` for the new path, written in one sector write.
ZarudResult zarud_create_node(const char* path, uint16_t* out, ZarudNodeType type) {
    require_kernel_lock();
    if (const ZarudError refused = change_refused(); refused != ZarudError::None) return refused;
    if (path == nullptr || out == nullptr) return ZarudError::Invalid;
    ZarudEntry parent;
    char name[NAME_SIZE];
    if (const ZarudError bad = split_new_path(path, &parent, name); bad != ZarudError::None) return bad;
    uint16_t existing;
    if (find_child(parent.inode, name, &existing)) return ZarudError::Exists;

    uint32_t slot = 0;
    while (slot < superblock.inode_count && valid_inode(slot)) ++slot;
    if (slot == superblock.inode_count) return ZarudError::NoSpace;

    ZarudInode record;
    memset(&record, 0, sizeof record);
    memcpy(record.name, name, NAME_SIZE);
    record.size = 0;
    record.first_block = END_OF_CHAIN;
    record.parent = parent.inode;
    record.type = static_cast<uint8_t>(type);
    record.flags = NODE_USED;
    if (!store_inode(slot, record)) return ZarudError::Damaged;
    ++generations[slot];
    *out = static_cast<uint16_t>(slot);
    return ZarudError::None;
}

// Frees the chain that starts at `block`, one allocation-table entry at a
// time from its head. A damaged chain may lead into a block that belongs to
// content just written (`keep`, `kept` blocks): the release stops there.
ZarudError release_chain(uint32_t block, const uint32_t* keep, uint32_t kept) {
    uint32_t freed = 0;
    while (block != END_OF_CHAIN && block != 0 && block <= superblock.block_count &&
           freed < superblock.block_count) {
        const uint32_t next = fat[block];
        if (next == 0 || (next != END_OF_CHAIN && next > superblock.block_count)) return ZarudError::Damaged;
        for (uint32_t i = 0; i < kept; ++i) {
            if (keep[i] == block) return ZarudError::Damaged;
        }
        if (!store_fat_entry(block, 0)) return ZarudError::Damaged;
        ++freed;
        if (next == END_OF_CHAIN) break;
        block = next;
    }
    return ZarudError::None;
}

// Whether the chain of file `inode` reaches `block` within its first `steps` blocks.
bool chain_holds(uint32_t inode, uint32_t block, uint32_t steps) {
    uint32_t b = inodes[inode].first_block;
    for (uint32_t k = 0; k < steps && b >= 1 && b <= superblock.block_count; ++k, b = fat[b]) {
        if (b == block) return true;
    }
    return false;
}

// Record `index` is a used file record (checked during the mount, when
// valid_inode does not answer yet).
bool is_file_record(uint32_t index) {
    return index < superblock.inode_count && (inodes[index].flags & NODE_USED) &&
           inodes[index].type == static_cast<uint8_t>(ZarudNodeType::File);
}

// Walks every file's chain, marking its blocks owned; records the first rule
// broken in mount_report (and stops there). Returns whether the chains are sound.
bool check_chains() {
    memset(owned_bits, 0, sizeof owned_bits);
    for (uint32_t i = 0; i < superblock.inode_count; ++i) {
        if (!is_file_record(i)) continue;
        uint32_t steps = 0;
        for (uint32_t b = inodes[i].first_block; b != END_OF_CHAIN; b = fat[b], ++steps) {
            ZarudChainRule broken = ZarudChainRule::None;
            uint32_t other = 0;
            if (b == 0 || b > superblock.block_count) {
                broken = ZarudChainRule::OutOfRange;
            } else if (fat[b] == 0) {
                broken = ZarudChainRule::FreeBlock;
            } else if (owned(b)) {
                broken = chain_holds(i, b, steps) ? ZarudChainRule::Loop : ZarudChainRule::Shared;
                if (broken == ZarudChainRule::Shared) {
                    while (other < i && !(is_file_record(other) && chain_holds(other, b, superblock.block_count)))
                        ++other;
                }
            }
            if (broken != ZarudChainRule::None) {
                mount_report.damage = broken;
                mount_report.inode = static_cast<uint16_t>(i);
                mount_report.other = static_cast<uint16_t>(broken == ZarudChainRule::Shared ? other : i);
                mount_report.block = b;
                return false;
            }
            set_owned(b);
        }
    }
    return true;
}

// Counts the blocks marked used that no chain owns and, when `reclaim`,
// frees them: one read and one write per allocation-table sector that holds
// any, in ascending order, memory updated after each write.
void reclaim_leaks(bool reclaim) {
    uint8_t sector[SECTOR_SIZE];
    for (uint32_t first = 0; first <= superblock.block_count; first += FAT_ENTRIES_PER_SECTOR) {
        uint32_t last = first + FAT_ENTRIES_PER_SECTOR - 1;
        if (last > superblock.block_count) last = superblock.block_count;
        uint32_t leaks = 0;
        for (uint32_t b = first < 1 ? 1 : first; b <= last; ++b) leaks += fat[b] != 0 && !owned(b);
        mount_report.leaked += leaks;
        if (leaks == 0 || !reclaim) continue;
        const uint32_t lba = zarud_fat_sector(superblock, first);
        if (!disk_read(lba, sector)) {
            reclaim = false;
            continue;
        }
        const uint32_t zero = 0;
        for (uint32_t b = first < 1 ? 1 : first; b <= last; ++b) {
            if (fat[b] != 0 && !owned(b)) memcpy(sector + zarud_fat_offset(b), &zero, sizeof zero);
        }
        if (!disk_write(lba, sector)) {
            reclaim = false;
            continue;
        }
        for (uint32_t b = first < 1 ? 1 : first; b <= last; ++b) {
            if (fat[b] != 0 && !owned(b)) fat[b] = 0;
        }
        mount_report.reclaimed += leaks;
    }
}

}  // namespace

// Behind the kernel lock (required above) this lock excludes no caller of
// its own; it stays as the transfer's own guard for callers that run where
// the kernel lock does not exist yet or is not used (the boot flow before
// the other processors are released, the in-kernel test images, the host
// tools), and interrupts stay off so that no tick or device interrupt lands
// between the steps of a PIO command, whose status polling has no time-out
// of its own to recover from a long pause.
ZarudGuard::ZarudGuard() : saved_flags(read_eflags()) {
    // Interrupts go off before the lock is taken. Otherwise a handler on this processor that
    // wanted the lock could interrupt the holder and spin forever.
    disable_interrupt();
    while (atomic_exchange(&zarud_lock, 1) != 0) cpu_pause();
}

ZarudGuard::~ZarudGuard() {
    // The lock is released before interrupts return, for the same reason. Interrupts are turned on
    // only if they were on at construction, so a caller that had them off keeps them off.
    __atomic_store_n(&zarud_lock, 0, __ATOMIC_RELEASE);
    if (saved_flags & EFLAGS_IF) enable_interrupt();
}

namespace {

// The superblock rules in bit order, as the kernel log names them.
constexpr const char* SUPERBLOCK_RULE_NAMES[ZARUD_SUPERBLOCK_RULE_COUNT] = {
    "sihirli deger",     "surum",         "sektor boyu",        "blok boyu",     "dugum boyu",
    "dugum sayisi",      "kok dugum",     "blok sayisi",        "disk boyu",     "dugum tablosu basi",
    "dugum tablosu boyu", "FAT basi",     "FAT boyu",           "veri basi",     "toplam sektor",
};

// Logs why the disk is not mounted and leaves it unmounted.
bool refuse_mount(const char* why) {
    _kprintf("[ZARUD] Disk baglanmadi: %s.\n", why);
    system_disk = nullptr;
    return false;
}

}  // namespace

bool zarud_mount(device::AtaPioDisk* disk, ZarudMountMode mode) {
    require_kernel_lock();
    mounted = false;
    read_only = false;
    system_disk = nullptr;
    mount_report = ZarudMountReport{};
    if (disk == nullptr || !disk->is_ready()) return false;

    ZarudSuperblock candidate;
    if (!disk->read_sector(0, &candidate)) return refuse_mount("superblok okunamadi");
    if (const uint32_t broken = zarud_superblock_violations(candidate, disk->sector_count()); broken != 0) {
        _kprintf("[ZARUD] Disk baglanmadi: superblok kurallari bozuk:");
        for (uint32_t rule = 0; rule < ZARUD_SUPERBLOCK_RULE_COUNT; ++rule)
            if (broken & (1u << rule)) _kprintf(" %s", SUPERBLOCK_RULE_NAMES[rule]);
        _kprintf(".\n");
        return false;
    }
    superblock = candidate;
    system_disk = disk;

    uint8_t sector[SECTOR_SIZE];
    memset(inodes, 0, sizeof inodes);
    uint32_t loaded = 0;
    for (uint32_t s = 0; s < superblock.inode_table_sectors && loaded < superblock.inode_count; ++s) {
        if (!disk_read(superblock.inode_table_start + s, sector)) return refuse_mount("dugum tablosu okunamadi");
        for (uint32_t r = 0; r < INODES_PER_SECTOR && loaded < superblock.inode_count; ++r, ++loaded) {
            memcpy(&inodes[loaded], sector + r * INODE_SIZE, INODE_SIZE);
        }
    }

    const uint32_t entries = superblock.block_count + 1;
    uint32_t fat_loaded = 0;
    for (uint32_t s = 0; s < superblock.fat_sectors && fat_loaded < entries; ++s) {
        if (!disk_read(superblock.fat_start + s, sector)) return refuse_mount("FAT okunamadi");
        for (uint32_t e = 0; e < FAT_ENTRIES_PER_SECTOR && fat_loaded < entries; ++e, ++fat_loaded) {
            memcpy(&fat[fat_loaded], sector + e * 4, 4);
        }
    }

    // Checked with `mounted` still false, so valid_inode is evaluated here directly.
    auto used = [](uint32_t index) {
        return index < superblock.inode_count && (inodes[index].flags & NODE_USED);
    };
    const uint32_t root = superblock.root_inode;
    if (loaded != superblock.inode_count || fat_loaded != entries)
        return refuse_mount("dugum tablosu veya FAT superblogun dediginden kisa");
    if (!used(root) || inodes[root].type != static_cast<uint8_t>(ZarudNodeType::Directory))
        return refuse_mount("kok dugum kullanilan bir dizin degil");
    for (uint32_t i = 0; i < superblock.inode_count; ++i) {
        if (!used(i)) continue;
        if (inodes[i].name[NAME_SIZE - 1] != 0) return refuse_mount("bir dugumun adi bitmiyor");
        const uint32_t parent = inodes[i].parent;
        if (i != root && !(used(parent) && inodes[parent].type == static_cast<uint8_t>(ZarudNodeType::Directory)))
            return refuse_mount("bir dugumun ustu kullanilan bir dizin degil");
    }
    const bool chains_sound = check_chains();
    read_only = mode == ZarudMountMode::ReadOnly || !chains_sound;
    if (chains_sound) reclaim_leaks(!read_only);
    mount_report.read_only = read_only;
    mounted = true;
    return true;
}

const ZarudMountReport& zarud_mount_report() { return mount_report; }

bool zarud_is_read_only() { return mounted && read_only; }

uint32_t zarud_generation(uint16_t inode) { return inode < MAX_INODES ? generations[inode] : 0; }

bool zarud_same_node(uint16_t inode, uint32_t generation) {
    return valid_inode(inode) && generations[inode] == generation;
}

bool zarud_is_mounted() { return mounted; }

uint32_t zarud_total_bytes() { return mounted ? superblock.total_sectors * SECTOR_SIZE : 0; }

uint32_t zarud_inode_count() { return mounted ? superblock.inode_count : 0; }

uint16_t zarud_root_inode() { return mounted ? static_cast<uint16_t>(superblock.root_inode) : 0; }

uint16_t zarud_parent_inode(uint16_t inode) {
    // The root counts as its own parent, and an invalid number also gives the root.
    if (!valid_inode(inode) || inode == superblock.root_inode) return zarud_root_inode();
    return inodes[inode].parent;
}

uint32_t zarud_child_count(uint16_t dir) {
    require_kernel_lock();
    if (!is_type(dir, ZarudNodeType::Directory)) return 0;
    uint32_t count = 0;
    for (uint32_t i = 0; i < superblock.inode_count; ++i) {
        if (is_child_of(i, dir)) ++count;
    }
    return count;
}

bool zarud_get_inode(uint16_t inode, ZarudEntry* entry) {
    require_kernel_lock();
    if (!mounted || entry == nullptr || !valid_inode(inode)) return false;
    copy_entry(inode, entry);
    return true;
}

bool zarud_get_child(uint16_t dir, uint32_t n, ZarudEntry* entry) {
    require_kernel_lock();
    if (!mounted || entry == nullptr || !is_type(dir, ZarudNodeType::Directory)) return false;
    uint32_t seen = 0;
    for (uint32_t i = 0; i < superblock.inode_count; ++i) {
        if (!is_child_of(i, dir)) continue;
        if (seen == n) {
            copy_entry(i, entry);
            return true;
        }
        ++seen;
    }
    return false;
}

bool zarud_find(const char* path, ZarudEntry* entry) {
    require_kernel_lock();
    if (!mounted || path == nullptr || entry == nullptr) return false;
    const char* p = path;
    while (*p == '/') ++p;
    uint32_t node = superblock.root_inode;
    while (*p) {
        char component[NAME_SIZE];
        uint32_t length = 0;
        while (*p && *p != '/') {
            if (length == MAX_NAME_LENGTH) return false;
            component[length++] = *p++;
        }
        component[length] = 0;
        while (*p == '/') ++p;
        if (length == 0 || string_equals(component, ".")) continue;
        if (string_equals(component, "..")) {
            if (node != superblock.root_inode) node = inodes[node].parent;
            continue;
        }
        uint16_t child;
        if (!find_child(node, component, &child)) return false;
        if (*p && !is_type(child, ZarudNodeType::Directory)) return false;
        node = child;
    }
    if (!valid_inode(node)) return false;
    copy_entry(node, entry);
    return true;
}

bool zarud_get_path(uint16_t inode, char* buffer, uint32_t capacity) {
    require_kernel_lock();
    if (!mounted || buffer == nullptr || capacity < 2 || !valid_inode(inode)) return false;
    uint16_t chain[MAX_PATH_DEPTH];
    uint32_t depth = 0;
    uint32_t node = inode;
    while (node != superblock.root_inode) {
        if (depth == MAX_PATH_DEPTH) return false;
        chain[depth++] = static_cast<uint16_t>(node);
        node = inodes[node].parent;
        if (!valid_inode(node)) return false;
    }

    uint32_t length = 0;
    auto put = [&](char c) {
        if (length + 1 >= capacity) {
            buffer[length] = 0;
            return false;
        }
        buffer[length++] = c;
        return true;
    };
    if (!put('/')) return false;
    for (uint32_t level = depth; level > 0; --level) {
        if (level != depth && !put('/')) return false;
        for (const char* c = inodes[chain[level - 1]].name; *c; ++c) {
            if (!put(*c)) return false;
        }
    }
    buffer[length] = 0;
    return true;
}

bool zarud_read_file(uint16_t inode, void* buffer, uint32_t capacity, uint32_t* bytes_read) {
    if (!mounted || !valid_inode(inode) || buffer == nullptr || bytes_read == nullptr) return false;
    if (!is_type(inode, ZarudNodeType::File) || capacity < inodes[inode].size) return false;
    // The guard is taken inside this call. Taking it here as well would deadlock.
    return zarud_read_file_range(inode, 0, buffer, capacity, bytes_read);
}

bool zarud_read_file_range(uint16_t inode, uint32_t offset, void* buffer, uint32_t length, uint32_t* bytes_read) {
    require_kernel_lock();
    ZarudGuard guard;
    if (!mounted || !valid_inode(inode) || bytes_read == nullptr) return false;
    if (length > 0 && buffer == nullptr) return false;
    const ZarudInode& record = inodes[inode];
    if (record.type != static_cast<uint8_t>(ZarudNodeType::File) || offset > record.size) return false;

    *bytes_read = 0;
    uint32_t count = record.size - offset < length ? record.size - offset : length;
    if (count == 0) return true;

    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint32_t block = record.first_block;
    uint32_t skip = offset / BLOCK_SIZE;
    uint32_t within = offset % BLOCK_SIZE;
    for (uint32_t visits = 0; count > 0 && visits < superblock.block_count; ++visits) {
        if (block < 1 || block > superblock.block_count) return false;
        if (skip > 0) {
            --skip;
            block = fat[block];
            continue;
        }
        // The sectors of this block that hold wanted bytes, in one disk read.
        const uint32_t first = within / SECTOR_SIZE;
        within %= SECTOR_SIZE;
        const uint32_t wanted = within + count;
        uint32_t run = (wanted + SECTOR_SIZE - 1) / SECTOR_SIZE;
        if (run > SECTORS_PER_BLOCK - first) run = SECTORS_PER_BLOCK - first;
        if (!system_disk->read_sectors(zarud_block_sector(superblock, block) + first, run, block_buffer)) return false;
        const uint32_t available = run * SECTOR_SIZE - within;
        const uint32_t n = available < count ? available : count;
        memcpy(out + *bytes_read, block_buffer + within, n);
        *bytes_read += n;
        count -= n;
        within = 0;
        if (count > 0) {
            if (fat[block] == END_OF_CHAIN) return false;
            block = fat[block];
        }
    }
    return count == 0;
}

ZarudResult zarud_replace_file(uint16_t inode, const void* data, uint32_t length) {
    require_kernel_lock();
    ZarudGuard guard;
    if (const ZarudError refused = change_refused(); refused != ZarudError::None) return refused;
    if (!valid_inode(inode)) return ZarudError::NoEntry;
    if (!is_type(inode, ZarudNodeType::File) || length > MAX_FILE_BYTES) return ZarudError::Invalid;
    if (length > 0 && data == nullptr) return ZarudError::Invalid;

    // Take the lowest free blocks; nothing is written before they are all found.
    const uint32_t needed = (length + BLOCK_SIZE - 1) / BLOCK_SIZE;
    uint32_t fresh[MAX_FILE_BYTES / BLOCK_SIZE];
    uint32_t found = 0;
    for (uint32_t b = 1; b <= superblock.block_count && found < needed; ++b) {
        if (fat[b] == 0) fresh[found++] = b;
    }
    if (found < needed) return ZarudError::NoSpace;

    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    uint8_t sector[SECTOR_SIZE];
    for (uint32_t i = 0; i < needed; ++i) {
        for (uint32_t s = 0; s < SECTORS_PER_BLOCK; ++s) {
            const uint32_t start = i * BLOCK_SIZE + s * SECTOR_SIZE;
            const uint32_t n = start >= length ? 0 : (length - start < SECTOR_SIZE ? length - start : SECTOR_SIZE);
            memset(sector, 0, SECTOR_SIZE);
            if (n > 0) memcpy(sector, bytes + start, n);
            if (!disk_write(zarud_block_sector(superblock, fresh[i]) + s, sector)) return ZarudError::Damaged;
        }
    }

    for (uint32_t i = 0; i < needed; ++i) {
        if (!store_fat_entry(fresh[i], i + 1 < needed ? fresh[i + 1] : END_OF_CHAIN)) return ZarudError::Damaged;
    }

    ZarudInode record = inodes[inode];
    const uint32_t old_first = record.first_block;
    record.size = length;
    record.first_block = needed > 0 ? fresh[0] : END_OF_CHAIN;
    if (!store_inode(inode, record)) return ZarudError::Damaged;
    return release_chain(old_first, fresh, needed);
}

ZarudResult zarud_create_file(const char* path, uint16_t* new_inode) {
    ZarudGuard guard;
    return zarud_create_node(path, new_inode, ZarudNodeType::File);
}

ZarudResult zarud_create_directory(const char* path, uint16_t* new_inode) {
    ZarudGuard guard;
    return zarud_create_node(path, new_inode, ZarudNodeType::Directory);
}

ZarudResult zarud_delete(const char* path) {
    require_kernel_lock();
    ZarudGuard guard;
    if (const ZarudError refused = change_refused(); refused != ZarudError::None) return refused;
    ZarudEntry entry;
    if (path == nullptr || !zarud_find(path, &entry)) return ZarudError::NoEntry;
    if (entry.inode == superblock.root_inode) return ZarudError::Invalid;
    if (entry.type == ZarudNodeType::Directory && zarud_child_count(entry.inode) > 0) return ZarudError::NotEmpty;

    // The record goes first: from then on no entry refers to the chain.
    const ZarudInode old = inodes[entry.inode];
    ZarudInode freed;
    memset(&freed, 0, sizeof freed);
    if (!store_inode(entry.inode, freed)) return ZarudError::Damaged;
    ++generations[entry.inode];
    if (old.type != static_cast<uint8_t>(ZarudNodeType::File)) return ZarudError::None;
    return release_chain(old.first_block, nullptr, 0);
}

ZarudResult zarud_rename(const char* from, const char* to) {
    require_kernel_lock();
    ZarudGuard guard;
    if (const ZarudError refused = change_refused(); refused != ZarudError::None) return refused;
    ZarudEntry source;
    if (from == nullptr || !zarud_find(from, &source)) return ZarudError::NoEntry;
    if (source.inode == superblock.root_inode || to == nullptr) return ZarudError::Invalid;
    ZarudEntry parent;
    char name[NAME_SIZE];
    if (const ZarudError bad = split_new_path(to, &parent, name); bad != ZarudError::None) return bad;
    uint16_t existing;
    if (find_child(parent.inode, name, &existing)) {
        return existing == source.inode ? ZarudError::None : ZarudError::Exists;
    }
    // A directory cannot move into itself or below itself.
    for (uint32_t node = parent.inode, depth = 0; depth <= superblock.inode_count; ++depth) {
        if (node == source.inode) return ZarudError::Invalid;
        if (node == superblock.root_inode) break;
        node = inodes[node].parent;
    }

    ZarudInode record = inodes[source.inode];
    memcpy(record.name, name, NAME_SIZE);
    record.parent = parent.inode;
    if (!store_inode(source.inode, record)) return ZarudError::Damaged;
    return ZarudError::None;
}

}  // namespace fs
