// assets: host program that draws the desktop's artwork and writes it as PNG
// files laid out like the system disk:
//
//   assets [--raw] OUTDIR
//
// writes OUTDIR/system/icons/<icon>.png (the application icons) and
// OUTDIR/home/<wallpaper> (the wallpapers), 8 bits per channel: RGB for a
// picture that is opaque everywhere, RGBA otherwise, each row with the
// filter that suits it best. The pictures are drawn and written in
// parallel. Exit status 0 when every file was written, 1 on a failure, 2 on
// wrong usage. The build then deflates the files again with zlib at level 9
// (recompress.py), so that the desktop has fewer bytes to read and inflate.
//
// With --raw, each picture goes instead to the same path with ".rgba"
// appended, as drawn: its width and height (32-bit little-endian words),
// then its RGBA bytes row by row. The tests compare the PNG files with these.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "icons.h"
#include "wallpapers.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace {

namespace stdfs = std::filesystem;

struct Job {
    stdfs::path path;
    std::function<assets::Picture()> draw;
};

using Writer = bool (*)(const stdfs::path&, const assets::Picture&);

// True when every pixel of the picture has alpha 255.
bool opaque(const assets::Picture& picture) {
    for (size_t i = 3; i < picture.rgba.size(); i += 4)
        if (picture.rgba[i] != 255) return false;
    return true;
}

// Writes the picture as a PNG file: its RGB samples alone when it is opaque
// (the decoder gives them alpha 255 again), all four channels otherwise.
bool write_png(const stdfs::path& path, const assets::Picture& picture) {
    std::vector<uint8_t> rgb;
    const uint8_t* samples = picture.rgba.data();
    int channels = 4;
    if (opaque(picture)) {
        rgb.reserve(picture.rgba.size() / 4 * 3);
        for (size_t i = 0; i < picture.rgba.size(); i += 4) rgb.insert(rgb.end(), &picture.rgba[i], &picture.rgba[i + 3]);
        samples = rgb.data();
        channels = 3;
    }
    if (!stbi_write_png(path.c_str(), picture.width, picture.height, channels, samples, picture.width * channels)) {
        std::fprintf(stderr, "assets: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

// Writes the picture as drawn, to `path` with ".rgba" appended.
bool write_raw(const stdfs::path& path, const assets::Picture& picture) {
    const std::string name = path.string() + ".rgba";
    std::FILE* file = std::fopen(name.c_str(), "wb");
    bool ok = file != nullptr;
    if (ok) {
        uint8_t header[8];
        for (int i = 0; i < 4; ++i) {
            header[i] = uint8_t(uint32_t(picture.width) >> (8 * i));
            header[4 + i] = uint8_t(uint32_t(picture.height) >> (8 * i));
        }
        ok = std::fwrite(header, 1, sizeof header, file) == sizeof header &&
             std::fwrite(picture.rgba.data(), 1, picture.rgba.size(), file) == picture.rgba.size();
        ok = std::fclose(file) == 0 && ok;
    }
    if (!ok) std::fprintf(stderr, "assets: cannot write %s\n", name.c_str());
    return ok;
}

// Runs every job with `write`, spread over the processors; true when all
// succeeded.
bool run(const std::vector<Job>& jobs, Writer write) {
    std::atomic<size_t> next{0};
    std::atomic<bool> ok{true};
    auto worker = [&] {
        for (size_t i; (i = next++) < jobs.size();)
            if (!write(jobs[i].path, jobs[i].draw())) ok = false;
    };
    size_t count = std::max(1u, std::min(std::thread::hardware_concurrency(), unsigned(jobs.size())));
    std::vector<std::thread> threads;
    for (size_t i = 1; i < count; ++i) threads.emplace_back(worker);
    worker();
    for (std::thread& thread : threads) thread.join();
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    const bool raw = argc == 3 && std::string(argv[1]) == "--raw";
    if (argc != 2 && !raw) {
        std::fprintf(stderr, "usage: assets [--raw] OUTDIR\n");
        return 2;
    }
    stdfs::path root = argv[argc - 1];
    stdfs::path icons = root / "system" / "icons", home = root / "home";
    std::error_code error;
    stdfs::create_directories(icons, error);
    stdfs::create_directories(home, error);
    if (!stdfs::is_directory(icons) || !stdfs::is_directory(home)) {
        std::fprintf(stderr, "assets: cannot make the directories under %s\n", root.c_str());
        return 1;
    }
    // Set before any picture is written (the setting is shared): each row's
    // filter chosen for that row (stb_image_write's adaptive choice, -1).
    stbi_write_force_png_filter = -1;
    // The wallpapers take longest, so they start first.
    std::vector<Job> jobs;
    for (int i = assets::WALLPAPER_COUNT - 1; i >= 0; --i)
        jobs.push_back({home / assets::wallpaper_name(i), [i] { return assets::make_wallpaper(i); }});
    for (int i = 0; i < assets::ICON_COUNT; ++i)
        jobs.push_back({icons / assets::icon_name(i), [i] { return assets::make_icon(i); }});
    return run(jobs, raw ? write_raw : write_png) ? 0 : 1;
}
