// The artwork generator (tools/assets), run as the build runs it into a fresh
// directory (the program, then its recompression step): it writes exactly
// the icons of the application table and the wallpapers of /home, each an
// 8-bit PNG that the desktop's loader accepts, RGB for the opaque wallpapers
// and RGBA for the icons, whose pixels are exactly those the program drew
// (its --raw output); icons keep transparent corners and a filled middle at
// the file's size and at the 40 and 24 pixels the desktop shrinks them to;
// wallpapers are opaque, landscape-shaped and at least 1024 x 768.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace {

namespace stdfs = std::filesystem;

// The desktop loader's limits.
constexpr uintmax_t MAX_FILE_BYTES = 8388607;
// The two limits are independent: 8192 x 8192 passes the side limit but has 67108864 pixels,
// sixteen times what MAX_DECODED_PIXELS allows. A square picture may be at most 2048 on a side.
constexpr int MAX_SIDE = 8192;
constexpr long MAX_DECODED_PIXELS = 4194304;

const char* const ICONS[] = {"files.png", "terminal.png", "tasks.png", "calculator.png", "notepad.png",
                             "system.png", "clock.png", "converter.png", "memory_hunter.png"};

struct WallpaperCase {
    const char* name;
    int width, height;
};
// The sizes are exact expectations, compared with the PNG header by check_png. At least one name
// has to end in .PNG, or WallpapersAreOpaqueLandscapePictures fails at its end.
const WallpaperCase WALLPAPERS[] = {
    {"landscape.png", 1024, 768},
    {"gece.png", 1024, 768},
    {"deniz.png", 1024, 768},
    {"DALGA.PNG", 1600, 900},
};

// An icon file is 120 pixels square: every third pixel is its 40-pixel
// picture and every fifth its 24-pixel one.
constexpr int ICON_FILE_SIZE = 120;

// Pixels lie row by row from the top, four bytes each, without padding between rows. Empty bytes
// mean that check_png could not load the file, so callers test for that before using at(), which
// has no bounds check.
struct Rgba {
    std::vector<uint8_t> bytes;
    int width = 0, height = 0;
    const uint8_t* at(int x, int y) const { return &bytes[(size_t(y) * width + x) * 4]; }
};

// Stream buffer iterators take every byte as it is, whitespace included. A file that cannot be
// opened gives an empty vector.
std::vector<uint8_t> bytes_of(const stdfs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The bytes 00 00 04 00 give 1024. The first byte is widened to unsigned before the shift, since
// 0x80 or more shifted by 24 would overflow a signed int.
uint32_t big_endian(const uint8_t* p) { return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

// The desktop's `fit` shrinking: proportions kept, never enlarged, nearest
// neighbour with integer steps.
Rgba fit(const Rgba& source, int tw, int th) {
    if (source.width > tw || source.height > th) {
        // Compares the proportions by cross-multiplying, which avoids fractions. For 1600 x 900
        // into 40 x 40, 36000 < 64000, so the width is the tight side and the height becomes 900 *
        // 40 / 1600 = 22. The max keeps a very thin picture at least one pixel thick.
        if (long(source.height) * tw < long(th) * source.width)
            th = std::max(1, source.height * tw / source.width);
        else
            tw = std::max(1, th * source.width / source.height);
    } else {
        tw = source.width;
        th = source.height;
    }
    Rgba out{std::vector<uint8_t>(size_t(tw) * th * 4), tw, th};
    // Each target pixel copies the source pixel at its scaled position, rounded down. From 120 to
    // 40 the last column, 39, reads source column 117; from 120 to 24 column 23 reads 115.
    for (int r = 0; r < th; ++r)
        for (int c = 0; c < tw; ++c)
            std::copy_n(source.at(c * source.width / tw, r * source.height / th), 4, &out.bytes[(size_t(r) * tw + c) * 4]);
    return out;
}

class Assets : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        char name[] = "/tmp/dided-assets-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        out = name;
        raw = out.string() + "-raw";
        status = run(std::string("'") + ASSETS_TOOL + "' '" + out.string() + "'");
        std::string files;
        for (const char* icon : ICONS) files += " '" + (out / "system" / "icons" / icon).string() + "'";
        for (const WallpaperCase& w : WALLPAPERS) files += " '" + (out / "home" / w.name).string() + "'";
        if (status == 0) status = run(std::string("'") + ASSETS_PYTHON + "' '" + ASSETS_RECOMPRESS + "'" + files);
        if (status == 0) status = run(std::string("'") + ASSETS_TOOL + "' --raw '" + raw.string() + "'");
    }
    static void TearDownTestSuite() {
        stdfs::remove_all(out);
        stdfs::remove_all(raw);
    }

    // The exit status of a shell command, or -1.
    static int run(const std::string& command) {
        const int result = std::system(command.c_str());
        return WIFEXITED(result) ? WEXITSTATUS(result) : -1;
    }

    // The picture as the program drew it: its --raw file for the PNG at
    // `relative` (below the output directory).
    static Rgba drawn(const stdfs::path& relative) {
        Rgba picture;
        const std::vector<uint8_t> data = bytes_of(raw / (relative.string() + ".rgba"));
        if (data.size() < 8) return picture;
        for (int i = 3; i >= 0; --i) {
            picture.width = picture.width << 8 | data[i];
            picture.height = picture.height << 8 | data[4 + i];
        }
        picture.bytes.assign(data.begin() + 8, data.end());
        return picture;
    }

    // Checks what every file must be (an 8-bit PNG of the given colour type
    // that the loader takes, of the given size) and returns its pixels as RGBA.
    static Rgba check_png(const stdfs::path& path, int width, int height, int colour_type) {
        SCOPED_TRACE(path.string());
        Rgba image;
        EXPECT_TRUE(stdfs::is_regular_file(path));
        if (!stdfs::is_regular_file(path)) return image;
        EXPECT_LE(stdfs::file_size(path), MAX_FILE_BYTES);
        const std::vector<uint8_t> data = bytes_of(path);
        const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        EXPECT_GE(data.size(), 33u);
        if (data.size() < 33) return image;
        EXPECT_TRUE(std::equal(signature, signature + 8, data.begin()));
        EXPECT_EQ(std::string(data.begin() + 12, data.begin() + 16), "IHDR");
        EXPECT_EQ(big_endian(&data[16]), uint32_t(width));
        EXPECT_EQ(big_endian(&data[20]), uint32_t(height));
        EXPECT_EQ(data[24], 8) << "bit depth";
        EXPECT_EQ(data[25], colour_type) << "colour type (2 RGB, 6 RGBA)";
        int w = 0, h = 0, channels = 0;
        EXPECT_TRUE(stbi_info_from_memory(data.data(), int(data.size()), &w, &h, &channels));
        EXPECT_TRUE(w >= 1 && w <= MAX_SIDE && h >= 1 && h <= MAX_SIDE && long(w) * h <= MAX_DECODED_PIXELS);
        uint8_t* pixels = stbi_load_from_memory(data.data(), int(data.size()), &w, &h, &channels, 4);
        EXPECT_NE(pixels, nullptr) << stbi_failure_reason();
        if (!pixels) return image;
        image.bytes.assign(pixels, pixels + size_t(w) * h * 4);
        image.width = w;
        image.height = h;
        stbi_image_free(pixels);
        return image;
    }

    static inline stdfs::path out, raw;
    static inline int status = -1;
};

TEST_F(Assets, WritesExactlyTheFilesOfTheDisk) {
    ASSERT_EQ(status, 0);
    std::set<std::string> expected, found;
    for (const char* icon : ICONS) expected.insert(std::string("system/icons/") + icon);
    for (const WallpaperCase& w : WALLPAPERS) expected.insert(std::string("home/") + w.name);
    // Directories are not counted, but a stray or absent file makes the two sets differ.
    for (const auto& entry : stdfs::recursive_directory_iterator(out))
        if (entry.is_regular_file()) found.insert(stdfs::relative(entry.path(), out).string());
    EXPECT_EQ(found, expected);
}

// What the files hold, once decoded, is exactly what the program drew: the
// RGB-only storing of opaque pictures and the recompression change no pixel.
TEST_F(Assets, FilesHoldExactlyTheDrawnPixels) {
    ASSERT_EQ(status, 0);
    struct File {
        stdfs::path relative;
        int width, height, colour_type;
    };
    std::vector<File> files;
    for (const char* icon : ICONS)
        files.push_back({stdfs::path("system") / "icons" / icon, ICON_FILE_SIZE, ICON_FILE_SIZE, 6});
    for (const WallpaperCase& w : WALLPAPERS) files.push_back({stdfs::path("home") / w.name, w.width, w.height, 2});
    for (const File& f : files) {
        SCOPED_TRACE(f.relative.string());
        const Rgba decoded = check_png(out / f.relative, f.width, f.height, f.colour_type);
        const Rgba picture = drawn(f.relative);
        ASSERT_EQ(picture.width, f.width);
        ASSERT_EQ(picture.height, f.height);
        ASSERT_EQ(picture.bytes.size(), size_t(f.width) * f.height * 4);
        EXPECT_TRUE(decoded.bytes == picture.bytes) << "the decoded file differs from the drawn picture";
    }
}

TEST_F(Assets, IconsHaveTransparentCornersAtEverySize) {
    ASSERT_EQ(status, 0);
    std::set<std::vector<uint8_t>> distinct;
    for (const char* icon : ICONS) {
        SCOPED_TRACE(icon);
        const Rgba file = check_png(out / "system" / "icons" / icon, ICON_FILE_SIZE, ICON_FILE_SIZE, 6);
        if (file.bytes.empty()) continue;
        distinct.insert(file.bytes);
        for (int size : {ICON_FILE_SIZE, 40, 24}) {
            SCOPED_TRACE(size);
            const Rgba picture = fit(file, size, size);
            ASSERT_EQ(picture.width, size);
            ASSERT_EQ(picture.height, size);
            const int last = size - 1;
            for (auto [x, y] : {std::pair{0, 0}, {last, 0}, {0, last}, {last, last}})
                EXPECT_EQ(picture.at(x, y)[3], 0) << "corner " << x << "," << y;
            EXPECT_EQ(picture.at(size / 2, size / 2)[3], 255) << "middle";
        }
    }
    EXPECT_EQ(distinct.size(), std::size(ICONS));
}

TEST_F(Assets, WallpapersAreOpaqueLandscapePictures) {
    ASSERT_EQ(status, 0);
    bool capital_name = false;
    for (const WallpaperCase& w : WALLPAPERS) {
        SCOPED_TRACE(w.name);
        const std::string name = w.name;
        capital_name = capital_name || name.ends_with(".PNG");
        EXPECT_GE(w.width, 1024);
        EXPECT_GE(w.height, 768);
        EXPECT_GT(w.width, w.height);
        const Rgba picture = check_png(out / "home" / w.name, w.width, w.height, 2);
        if (picture.bytes.empty()) continue;
        size_t translucent = 0;
        std::set<uint32_t> colours;
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x) {
                const uint8_t* p = picture.at(x, y);
                translucent += p[3] != 255;
                if (colours.size() < 1000) colours.insert(uint32_t(p[0]) << 16 | p[1] << 8 | p[2]);
            }
        EXPECT_EQ(translucent, 0u);
        EXPECT_GE(colours.size(), 1000u) << "a picture, not a flat fill";
    }
    EXPECT_TRUE(capital_name) << "one name ends in capitals";
}

TEST_F(Assets, LandscapeHasSkyAboveHillsAndASun) {
    ASSERT_EQ(status, 0);
    const Rgba picture = check_png(out / "home" / "landscape.png", 1024, 768, 2);
    ASSERT_FALSE(picture.bytes.empty());
    // The sky: blue at the top, lighter towards the horizon.
    const uint8_t* top = picture.at(100, 10);
    const uint8_t* lower = picture.at(100, 300);
    EXPECT_GT(top[2], top[0] + 60);
    EXPECT_GT(top[2], top[1]);
    EXPECT_GT(lower[0] + lower[1] + lower[2], top[0] + top[1] + top[2]);
    // The hills: green along the bottom.
    for (int x : {50, 300, 512, 800, 1000}) {
        const uint8_t* ground = picture.at(x, 740);
        EXPECT_GT(ground[1], ground[0] + 20) << "x " << x;
        EXPECT_GT(ground[1], ground[2] + 20) << "x " << x;
    }
    // The sun: the brightest pixels, near white, in the upper half.
    int best = -1, best_y = 0;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            const uint8_t* p = picture.at(x, y);
            if (p[0] + p[1] + p[2] > best) best = p[0] + p[1] + p[2], best_y = y;
        }
    EXPECT_GE(best, 3 * 235);
    EXPECT_LT(best_y, picture.height / 2);
}

}  // namespace
