// Writes the seed corpora of the fuzz targets at build time, so that no
// binary seed is kept in the tree:
//
//   make_seeds DIR   ->  DIR/zarud/*, DIR/zarud_tool/*, DIR/png/*
//
// The ZARUD seeds are small valid images made with the zarud tool's own code
// (format_image, then the kernel's create and replace through Volume) and
// by hand (a root that is not inode 0, regions larger than needed, gaps),
// each checked clean and mountable before it is written; only their
// metadata sectors go into the seed (see fuzz_input.h), with operation
// scripts in front. The PNG seeds are tiny files of every colour type and
// several bit depths, interlaced and not, some written by stb_image_write
// and some assembled here chunk by chunk around its deflate.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "check.h"
#include "fs/zarud_format.h"
#include "fuzz_input.h"
#include "volume.h"

#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wunused-function"
#pragma clang diagnostic ignored "-Wmissing-field-initializers"
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#pragma clang diagnostic pop

namespace {

using fs::ZarudNodeType;
using Bytes = std::vector<uint8_t>;
namespace fi = fuzz_input;

std::filesystem::path out_dir;

void write_seed(const std::string& target, const std::string& name, const Bytes& bytes) {
    const std::filesystem::path dir = out_dir / target;
    std::filesystem::create_directories(dir);
    std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "make_seeds: cannot write %s\n", (dir / name).c_str());
        std::exit(1);
    }
}

// ---- ZARUD images ----

struct SeedImage {
    std::string name;
    Bytes bytes;
    uint32_t metadata_sectors;  // the sectors before the data area
};

uint32_t data_start(const Bytes& image) {
    fs::ZarudSuperblock sb;
    std::memcpy(&sb, image.data(), sizeof sb);
    return sb.data_start;
}

Bytes pattern(size_t n, uint8_t seed) {
    Bytes data(n);
    for (size_t i = 0; i < n; ++i) data[i] = uint8_t(seed + i * 3);
    return data;
}

// An image made by the tool: format, then nodes created and filled by the kernel's code.
SeedImage tool_image(const std::string& name, uint32_t sectors, uint32_t inodes,
                     void (*fill)(zarud_tool::Volume&)) {
    zarud_tool::Volume volume(zarud_tool::format_image(uint64_t(sectors) * fi::SECTOR_BYTES, inodes));
    volume.mount(name);
    fill(volume);
    return {name, volume.bytes(), data_start(volume.bytes())};
}

void put(zarud_tool::Volume& v, const std::string& path, size_t bytes, uint8_t seed) {
    v.write_file(v.create(path, ZarudNodeType::File), pattern(bytes, seed), path);
}

// A hand-made image: root at inode 5, regions larger than needed with gaps.
SeedImage roomy_image() {
    fs::ZarudSuperblock sb = fs::zarud_layout(8, 3, 5);
    sb.inode_table_sectors = 2;
    sb.fat_start = 4;
    sb.fat_sectors = 2;
    sb.data_start = 7;
    sb.total_sectors = sb.data_start + 3 * fs::SECTORS_PER_BLOCK + 2;
    Bytes image(size_t(sb.total_sectors) * fi::SECTOR_BYTES, 0);
    std::memcpy(image.data(), &sb, sizeof sb);
    auto record = [&](uint32_t i, const char* name, uint16_t parent, uint8_t type, uint32_t size, uint32_t first) {
        fs::ZarudInode r{};
        std::strncpy(r.name, name, fs::MAX_NAME_LENGTH);
        r.size = size;
        r.first_block = first;
        r.parent = parent;
        r.type = type;
        r.flags = fs::NODE_USED;
        std::memcpy(&image[size_t(fs::zarud_inode_sector(sb, i)) * fi::SECTOR_BYTES + fs::zarud_inode_offset(i)], &r,
                    sizeof r);
    };
    auto link = [&](uint32_t block, uint32_t value) {
        std::memcpy(&image[size_t(fs::zarud_fat_sector(sb, block)) * fi::SECTOR_BYTES + fs::zarud_fat_offset(block)],
                    &value, 4);
    };
    record(5, "/", 5, 2, 0, fs::END_OF_CHAIN);
    record(1, "docs", 5, 2, 0, fs::END_OF_CHAIN);
    record(0, "a", 1, 1, 4500, 3);
    record(7, "e", 5, 1, 0, fs::END_OF_CHAIN);
    link(3, 1);
    link(1, fs::END_OF_CHAIN);
    return {"roomy", image, sb.data_start};
}

std::vector<SeedImage> seed_images() {
    std::vector<SeedImage> images;
    // The smallest file system: one inode (the root) and one block.
    images.push_back(tool_image("tiny", 11, 1, [](zarud_tool::Volume&) {}));
    // 8 inodes, 4 blocks: a directory, files of one and two blocks, an empty file.
    images.push_back(tool_image("small", 35, 8, [](zarud_tool::Volume& v) {
        v.create("/docs", ZarudNodeType::Directory);
        put(v, "/docs/a", 100, 1);
        put(v, "/b", 5000, 2);
        put(v, "/e", 0, 3);
    }));
    // 16 inodes (two sectors), 6 blocks, nested directories, a full block.
    images.push_back(tool_image("nested", 52, 16, [](zarud_tool::Volume& v) {
        v.create("/docs", ZarudNodeType::Directory);
        v.create("/docs/sub", ZarudNodeType::Directory);
        put(v, "/docs/sub/new", 4096, 4);
        put(v, "/docs/a.txt", 10, 5);
        put(v, "/a", 8192, 6);
    }));
    images.push_back(roomy_image());
    for (const SeedImage& image : images) {
        zarud_tool::Volume check(image.bytes);
        if (!check.try_mount() || !zarud_tool::check_image(image.bytes.data(), image.bytes.size()).empty()) {
            std::fprintf(stderr, "make_seeds: seed image %s is not clean\n", image.name.c_str());
            std::exit(1);
        }
    }
    return images;
}

// Script helpers: a path as its piece indices.
void path(Bytes& s, std::initializer_list<const char*> pieces) {
    s.push_back(uint8_t(pieces.size()));
    for (const char* piece : pieces) {
        const int index = fi::path_piece(piece);
        if (index < 0) {
            std::fprintf(stderr, "make_seeds: no path piece %s\n", piece);
            std::exit(1);
        }
        s.push_back(uint8_t(index));
    }
}
void word(Bytes& s, uint16_t value) {
    s.push_back(uint8_t(value));
    s.push_back(uint8_t(value >> 8));
}

std::vector<std::pair<std::string, Bytes>> zarud_scripts() {
    std::vector<std::pair<std::string, Bytes>> scripts;
    Bytes s;
    // Look up, read, replace, create, remount.
    s = {fi::OP_FIND};
    path(s, {"/", "docs", "/", "a"});
    s.insert(s.end(), {fi::OP_READ_RANGE, 2});
    word(s, 50);
    word(s, 4200);
    s.insert(s.end(), {fi::OP_REPLACE, 2});
    word(s, 4097);
    s.push_back(9);
    s.push_back(fi::OP_CREATE_FILE);
    path(s, {"docs", "/", "new"});
    s.push_back(fi::OP_REMOUNT);
    scripts.emplace_back("ops", s);
    // A disk failure in the middle of a replacement, then a creation.
    s = {fi::OP_INJECT_FAILURE, 2 * 9 + 1, fi::OP_REPLACE, 3};
    word(s, 6000);
    s.push_back(1);
    s.push_back(fi::OP_CREATE_DIR);
    path(s, {"/", "sub"});
    s.insert(s.end(), {fi::OP_INJECT_FAILURE, 2 * 1, fi::OP_READ_FILE, 3});
    word(s, 9000);
    scripts.emplace_back("failures", s);
    // Listing and paths with small buffers.
    s = {fi::OP_CHILD, 0, 0, 3, fi::OP_CHILD, 1, 1, 40, fi::OP_INODE};
    word(s, 2);
    s.push_back(5);
    s.insert(s.end(), {fi::OP_READ_FILE, 1});
    word(s, 100);
    s.push_back(fi::OP_FIND);
    path(s, {"docs", "/..", "/", "e"});
    scripts.emplace_back("listing", s);
    return scripts;
}

std::vector<std::pair<std::string, Bytes>> tool_scripts() {
    std::vector<std::pair<std::string, Bytes>> scripts;
    Bytes s;
    s = {0, 0, fi::TOOL_PUT};
    path(s, {"/", "new"});
    word(s, 9000);  // more than the kernel writes: the tool's own path
    s.push_back(7);
    s.push_back(fi::TOOL_MKDIR);
    path(s, {"/", "sub"});
    s.push_back(fi::TOOL_RM);
    path(s, {"/", "e"});
    s.push_back(fi::TOOL_CAT);
    path(s, {"docs", "/", "a"});
    scripts.emplace_back("commands", s);
    s = {3, 0, fi::TOOL_LS};
    path(s, {"/"});
    s.push_back(fi::TOOL_PUT);
    path(s, {"docs", "/", "a.txt"});
    word(s, 100);
    s.push_back(2);
    scripts.emplace_back("unpadded", s);
    s = {2, 40, fi::TOOL_RM};
    path(s, {"docs"});
    scripts.emplace_back("short-disk", s);
    return scripts;
}

// ---- PNG files ----

void put32(std::string& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out += char((value >> shift) & 0xFF);
}

void chunk(std::string& out, const char* kind, const std::string& body) {
    put32(out, uint32_t(body.size()));
    std::string typed = std::string(kind, 4) + body;
    out += typed;
    put32(out, stbiw__crc32(reinterpret_cast<unsigned char*>(typed.data()), int(typed.size())));
}

// A PNG of the given header fields around `raw` (filtered scanlines, all passes for Adam7).
std::string assemble(uint32_t w, uint32_t h, int depth, int colour, int interlace, const std::string& raw,
                     const std::string& palette = "", const std::string& transparency = "") {
    std::string png = "\x89PNG\r\n\x1a\n";
    std::string header;
    put32(header, w);
    put32(header, h);
    header += char(depth);
    header += char(colour);
    header += '\0';
    header += '\0';
    header += char(interlace);
    chunk(png, "IHDR", header);
    if (!palette.empty()) chunk(png, "PLTE", palette);
    if (!transparency.empty()) chunk(png, "tRNS", transparency);
    int length = 0;
    unsigned char* packed =
        stbi_zlib_compress(reinterpret_cast<unsigned char*>(const_cast<char*>(raw.data())), int(raw.size()), &length, 5);
    const std::string data(reinterpret_cast<char*>(packed), size_t(length));
    STBIW_FREE(packed);
    // Two IDAT chunks, so that the decoder joins them.
    chunk(png, "IDAT", data.substr(0, data.size() / 2));
    chunk(png, "IDAT", data.substr(data.size() / 2));
    chunk(png, "IEND", "");
    return png;
}

int samples_of(int colour) {
    switch (colour) {
    case 0: return 1;
    case 2: return 3;
    case 3: return 1;
    case 4: return 2;
    default: return 4;
    }
}

// Scanlines of a w x h picture, each row with the given filter byte; sample bytes from a pattern.
std::string scanlines(uint32_t w, uint32_t h, int depth, int colour, int filter, uint8_t seed) {
    const size_t row_bytes = (size_t(w) * samples_of(colour) * depth + 7) / 8;
    std::string raw;
    for (uint32_t y = 0; y < h; ++y) {
        raw += char(filter);
        for (size_t i = 0; i < row_bytes; ++i) {
            uint8_t b = uint8_t(seed + y * 17 + i * 5);
            if (colour == 3 && depth == 8) b %= 4;  // indices inside a palette of 4
            raw += char(b);
        }
    }
    return raw;
}

// The seven Adam7 passes of a w x h picture, each pass's scanlines in turn.
std::string adam7(uint32_t w, uint32_t h, int depth, int colour) {
    const uint32_t x0[] = {0, 4, 0, 2, 0, 1, 0}, y0[] = {0, 0, 4, 0, 2, 0, 1};
    const uint32_t dx[] = {8, 8, 4, 4, 2, 2, 1}, dy[] = {8, 8, 8, 4, 4, 2, 2};
    std::string raw;
    for (int p = 0; p < 7; ++p) {
        const uint32_t pw = w > x0[p] ? (w - x0[p] + dx[p] - 1) / dx[p] : 0;
        const uint32_t ph = h > y0[p] ? (h - y0[p] + dy[p] - 1) / dy[p] : 0;
        if (pw && ph) raw += scanlines(pw, ph, depth, colour, p % 5, uint8_t(p * 29));
    }
    return raw;
}

void written_png(std::vector<std::pair<std::string, std::string>>& files, const char* name, int w, int h, int comp) {
    std::vector<unsigned char> pixels(size_t(w) * h * comp);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 37 + 11);
    int length = 0;
    unsigned char* png = stbi_write_png_to_mem(pixels.data(), w * comp, w, h, comp, &length);
    files.emplace_back(name, std::string(reinterpret_cast<char*>(png), size_t(length)));
    STBIW_FREE(png);
}

std::vector<std::pair<std::string, std::string>> png_files() {
    std::vector<std::pair<std::string, std::string>> files;
    written_png(files, "rgba-1x1", 1, 1, 4);
    written_png(files, "rgb-5x3", 5, 3, 3);
    written_png(files, "grey-16x16", 16, 16, 1);
    written_png(files, "grey-alpha-7x9", 7, 9, 2);
    written_png(files, "rgba-41x20", 41, 20, 4);
    const std::string palette = std::string("\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF\x80\x80\x80", 12);
    files.emplace_back("palette-8", assemble(6, 4, 8, 3, 0, scanlines(6, 4, 8, 3, 1, 0), palette,
                                             std::string("\x00\x80", 2)));
    files.emplace_back("palette-2", assemble(9, 3, 2, 3, 0, scanlines(9, 3, 2, 3, 2, 0), palette));
    files.emplace_back("grey-1", assemble(13, 5, 1, 0, 0, scanlines(13, 5, 1, 0, 3, 9)));
    files.emplace_back("grey-4-trns", assemble(5, 5, 4, 0, 0, scanlines(5, 5, 4, 0, 4, 3), "",
                                               std::string("\x00\x07", 2)));
    files.emplace_back("rgb-16", assemble(4, 3, 16, 2, 0, scanlines(4, 3, 16, 2, 4, 1)));
    files.emplace_back("rgba-16-paeth", assemble(3, 4, 16, 6, 0, scanlines(3, 4, 16, 6, 4, 2)));
    files.emplace_back("rgba-adam7", assemble(9, 7, 8, 6, 1, adam7(9, 7, 8, 6)));
    files.emplace_back("grey-2-adam7", assemble(10, 11, 2, 0, 1, adam7(10, 11, 2, 0)));
    return files;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds DIR\n");
        return 2;
    }
    out_dir = argv[1];
    try {
        const std::vector<SeedImage> images = seed_images();
        const auto zarud = zarud_scripts();
        const auto tool = tool_scripts();
        for (const SeedImage& image : images) {
            for (const auto& [name, script] : zarud)
                write_seed("zarud", image.name + "-" + name, fi::make_input(script, image.bytes, image.metadata_sectors));
            for (const auto& [name, script] : tool)
                write_seed("zarud_tool", image.name + "-" + name,
                           fi::make_input(script, image.bytes, image.metadata_sectors));
        }
        // The selector byte in front: each file under the icon, wallpaper and degenerate requests.
        const uint8_t selectors[] = {0, 1, 2, 3, 4, 5};
        for (const auto& [name, png] : png_files()) {
            for (uint8_t selector : selectors) {
                Bytes seed{selector};
                seed.insert(seed.end(), png.begin(), png.end());
                write_seed("png", name + "-" + std::to_string(selector), seed);
            }
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make_seeds: %s\n", error.what());
        return 1;
    }
    return 0;
}
