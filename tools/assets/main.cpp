// assets: host program that draws the desktop's artwork and writes it as PNG
// files laid out like the system disk:
//
//   assets OUTDIR
//
// writes OUTDIR/system/icons/<icon>.png (the application icons) and
// OUTDIR/home/<wallpaper> (the wallpapers), every file RGBA with 8 bits per
// channel. The pictures are drawn and written in parallel. Exit status 0
// when every file was written, 1 on a failure, 2 on wrong usage.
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

bool write_png(const stdfs::path& path, const assets::Picture& picture) {
    if (!stbi_write_png(path.c_str(), picture.width, picture.height, 4, picture.rgba.data(), picture.width * 4)) {
        std::fprintf(stderr, "assets: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

// Runs every job, spread over the processors; true when all succeeded.
bool run(const std::vector<Job>& jobs) {
    std::atomic<size_t> next{0};
    std::atomic<bool> ok{true};
    auto worker = [&] {
        for (size_t i; (i = next++) < jobs.size();)
            if (!write_png(jobs[i].path, jobs[i].draw())) ok = false;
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
    if (argc != 2) {
        std::fprintf(stderr, "usage: assets OUTDIR\n");
        return 2;
    }
    stdfs::path root = argv[1];
    stdfs::path icons = root / "system" / "icons", home = root / "home";
    std::error_code error;
    stdfs::create_directories(icons, error);
    stdfs::create_directories(home, error);
    if (!stdfs::is_directory(icons) || !stdfs::is_directory(home)) {
        std::fprintf(stderr, "assets: cannot make the directories under %s\n", root.c_str());
        return 1;
    }
    // The wallpapers take longest, so they start first.
    std::vector<Job> jobs;
    for (int i = assets::WALLPAPER_COUNT - 1; i >= 0; --i)
        jobs.push_back({home / assets::wallpaper_name(i), [i] { return assets::make_wallpaper(i); }});
    for (int i = 0; i < assets::ICON_COUNT; ++i)
        jobs.push_back({icons / assets::icon_name(i), [i] { return assets::make_icon(i); }});
    return run(jobs) ? 0 : 1;
}
