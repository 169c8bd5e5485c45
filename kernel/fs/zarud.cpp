// ZARUD mount and operations over the system disk.
#include "fs/zarud.h"

#include "arch/i386/cpu.h"
#include "core/kprint.h"
#include "core/mem.h"

namespace fs {

namespace {

constexpr uint32_t MAX_FILE_BYTES = 2 * BLOCK_SIZE;  // limit of zarud_replace_file
constexpr uint32_t MAX_PATH_LENGTH = 127;            // limit of the create functions
constexpr uint32_t MAX_PATH_DEPTH = 32;              // limit of zarud_get_path

ZarudSuperblock superblock;
ZarudInode inodes[MAX_INODES];
uint32_t fat[MAX_BLOCKS + 1];
bool mounted = false;
const device::AtaPioDisk* system_disk = nullptr;
volatile unsigned long zarud_lock = 0;

bool disk_read(uint32_t lba, void* buffer) { return system_disk->read_sector(lba, buffer); }
bool disk_write(uint32_t lba, const void* buffer) { return system_disk->write_sector(lba, buffer); }

bool valid_inode(uint32_t index) {
    return mounted && index < superblock.inode_count && (inodes[index].flags & NODE_USED);
}

bool is_type(uint32_t index, ZarudNodeType type) {
    return valid_inode(index) && inodes[index].type == static_cast<uint8_t>(type);
}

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
    uint8_t sector[SECTOR_SIZE];
    const uint32_t lba = zarud_fat_sector(superblock, block);
    if (!disk_read(lba, sector)) return false;
    memcpy(sector + zarud_fat_offset(block), &value, sizeof value);
    if (!disk_write(lba, sector)) return false;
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

bool zarud_create_node(const char* path, uint16_t* out, ZarudNodeType type) {
    if (path == nullptr || out == nullptr || !mounted) return false;
    const uint32_t length = bounded_length(path, MAX_PATH_LENGTH);
    if (length < 1 || length > MAX_PATH_LENGTH) return false;

    int32_t last_slash = -1;
    for (uint32_t i = 0; i < length; ++i) {
        if (path[i] == '/') last_slash = static_cast<int32_t>(i);
    }
    const char* name = path + last_slash + 1;
    const uint32_t name_length = length - static_cast<uint32_t>(last_slash + 1);
    if (name_length < 1 || name_length > MAX_NAME_LENGTH) return false;
    if (string_equals(name, ".") || string_equals(name, "..")) return false;

    // The parent is "/" when the only separator is the leading one (or there is none).
    char parent_path[MAX_PATH_LENGTH + 1];
    if (last_slash <= 0) {
        parent_path[0] = '/';
        parent_path[1] = 0;
    } else {
        memcpy(parent_path, path, static_cast<uint32_t>(last_slash));
        parent_path[last_slash] = 0;
    }
    ZarudEntry parent;
    if (!zarud_find(parent_path, &parent) || parent.type != ZarudNodeType::Directory) return false;
    uint16_t existing;
    if (find_child(parent.inode, name, &existing)) return false;

    uint32_t slot = 0;
    while (slot < superblock.inode_count && valid_inode(slot)) ++slot;
    if (slot == superblock.inode_count) return false;

    ZarudInode record;
    memset(&record, 0, sizeof record);
    memcpy(record.name, name, name_length);
    record.size = 0;
    record.first_block = END_OF_CHAIN;
    record.parent = parent.inode;
    record.type = static_cast<uint8_t>(type);
    record.flags = NODE_USED;
    if (!store_inode(slot, record)) return false;
    *out = static_cast<uint16_t>(slot);
    return true;
}

}  // namespace

ZarudGuard::ZarudGuard() : saved_flags(read_eflags()) {
    disable_interrupt();
    while (atomic_exchange(&zarud_lock, 1) != 0) cpu_pause();
}

ZarudGuard::~ZarudGuard() {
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

bool zarud_mount(device::AtaPioDisk* disk) {
    mounted = false;
    system_disk = nullptr;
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
    mounted = true;
    return true;
}

bool zarud_is_mounted() { return mounted; }

uint32_t zarud_total_bytes() { return mounted ? superblock.total_sectors * SECTOR_SIZE : 0; }

uint32_t zarud_inode_count() { return mounted ? superblock.inode_count : 0; }

uint16_t zarud_root_inode() { return mounted ? static_cast<uint16_t>(superblock.root_inode) : 0; }

uint16_t zarud_parent_inode(uint16_t inode) {
    if (!valid_inode(inode) || inode == superblock.root_inode) return zarud_root_inode();
    return inodes[inode].parent;
}

uint32_t zarud_child_count(uint16_t dir) {
    if (!is_type(dir, ZarudNodeType::Directory)) return 0;
    uint32_t count = 0;
    for (uint32_t i = 0; i < superblock.inode_count; ++i) {
        if (is_child_of(i, dir)) ++count;
    }
    return count;
}

bool zarud_get_inode(uint16_t inode, ZarudEntry* entry) {
    if (!mounted || entry == nullptr || !valid_inode(inode)) return false;
    copy_entry(inode, entry);
    return true;
}

bool zarud_get_child(uint16_t dir, uint32_t n, ZarudEntry* entry) {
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
    return zarud_read_file_range(inode, 0, buffer, capacity, bytes_read);
}

bool zarud_read_file_range(uint16_t inode, uint32_t offset, void* buffer, uint32_t length, uint32_t* bytes_read) {
    ZarudGuard guard;
    if (!mounted || !valid_inode(inode) || bytes_read == nullptr) return false;
    if (length > 0 && buffer == nullptr) return false;
    const ZarudInode& record = inodes[inode];
    if (record.type != static_cast<uint8_t>(ZarudNodeType::File) || offset > record.size) return false;

    *bytes_read = 0;
    uint32_t count = record.size - offset < length ? record.size - offset : length;
    if (count == 0) return true;

    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint8_t sector[SECTOR_SIZE];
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
        for (uint32_t s = 0; s < SECTORS_PER_BLOCK && count > 0; ++s) {
            if (within >= SECTOR_SIZE) {
                within -= SECTOR_SIZE;
                continue;
            }
            if (!disk_read(zarud_block_sector(superblock, block) + s, sector)) return false;
            const uint32_t available = SECTOR_SIZE - within;
            const uint32_t n = available < count ? available : count;
            memcpy(out + *bytes_read, sector + within, n);
            *bytes_read += n;
            count -= n;
            within = 0;
        }
        if (count > 0) {
            if (fat[block] == END_OF_CHAIN) return false;
            block = fat[block];
        }
    }
    return count == 0;
}

bool zarud_replace_file(uint16_t inode, const void* data, uint32_t length) {
    ZarudGuard guard;
    if (!mounted || !is_type(inode, ZarudNodeType::File) || length > MAX_FILE_BYTES) return false;
    if (length > 0 && data == nullptr) return false;

    // Take the lowest free blocks; nothing is written before they are all found.
    const uint32_t needed = (length + BLOCK_SIZE - 1) / BLOCK_SIZE;
    uint32_t fresh[MAX_FILE_BYTES / BLOCK_SIZE];
    uint32_t found = 0;
    for (uint32_t b = 1; b <= superblock.block_count && found < needed; ++b) {
        if (fat[b] == 0) fresh[found++] = b;
    }
    if (found < needed) return false;

    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    uint8_t sector[SECTOR_SIZE];
    for (uint32_t i = 0; i < needed; ++i) {
        for (uint32_t s = 0; s < SECTORS_PER_BLOCK; ++s) {
            const uint32_t start = i * BLOCK_SIZE + s * SECTOR_SIZE;
            const uint32_t n = start >= length ? 0 : (length - start < SECTOR_SIZE ? length - start : SECTOR_SIZE);
            memset(sector, 0, SECTOR_SIZE);
            if (n > 0) memcpy(sector, bytes + start, n);
            if (!disk_write(zarud_block_sector(superblock, fresh[i]) + s, sector)) return false;
        }
    }

    for (uint32_t i = 0; i < needed; ++i) {
        if (!store_fat_entry(fresh[i], i + 1 < needed ? fresh[i + 1] : END_OF_CHAIN)) return false;
    }

    ZarudInode record = inodes[inode];
    const uint32_t old_first = record.first_block;
    record.size = length;
    record.first_block = needed > 0 ? fresh[0] : END_OF_CHAIN;
    if (!store_inode(inode, record)) return false;

    // Release the old chain. A damaged old chain may lead into a block that was
    // free a moment ago and now belongs to the new content: stop there.
    uint32_t block = old_first;
    uint32_t freed = 0;
    while (block != END_OF_CHAIN && block != 0 && block <= superblock.block_count &&
           freed < superblock.block_count) {
        const uint32_t next = fat[block];
        if (next == 0 || (next != END_OF_CHAIN && next > superblock.block_count)) return false;
        for (uint32_t i = 0; i < needed; ++i) {
            if (fresh[i] == block) return false;
        }
        if (!store_fat_entry(block, 0)) return false;
        ++freed;
        if (next == END_OF_CHAIN) break;
        block = next;
    }
    return true;
}

bool zarud_create_file(const char* path, uint16_t* new_inode) {
    ZarudGuard guard;
    return zarud_create_node(path, new_inode, ZarudNodeType::File);
}

bool zarud_create_directory(const char* path, uint16_t* new_inode) {
    ZarudGuard guard;
    return zarud_create_node(path, new_inode, ZarudNodeType::Directory);
}

}  // namespace fs
