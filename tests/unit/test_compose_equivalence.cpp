// The span paths of the frame buffer against a straightforward per-pixel
// model: composition (compose_dirty), rectangle fills (fill_rect) and image
// rows with alpha (blit_row). Random window stacks (free records, hidden
// windows, transparent holes, equal stacking numbers), random layers, dirty
// rectangles, clips, targets and frame states are built twice from the same
// seed; one frame buffer runs the code under test, the other the model, and
// every buffer, the dirty rectangle and the whole "hardware" (which starts as
// a sentinel, so the set of hardware words written shows) must agree.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <set>
#include <vector>

#include "fake_fb_env.h"
#include "graphics/frame_buffer.h"
#include "memory/vmm.h"

namespace graphics {
// Reads and sets the object's private state, and holds the per-pixel models.
class FrameBufferInspector {
public:
    static uint32_t* back(FrameBuffer& fb) { return fb.back_buffer; }
    static uint32_t* presented(FrameBuffer& fb) { return fb.presented_buffer; }
    static uint32_t* background(FrameBuffer& fb) { return fb.background_buffer; }
    static Window& record(FrameBuffer& fb, unsigned slot) { return fb.windows[slot]; }
    static void set_frame(FrameBuffer& fb, bool active) { fb.frame_active = active; }
    static void set_dirty(FrameBuffer& fb, uint32_t left, uint32_t top, uint32_t right, uint32_t bottom) {
        fb.dirty_left = left;
        fb.dirty_top = top;
        fb.dirty_right = right;
        fb.dirty_bottom = bottom;
    }
    static std::vector<uint32_t> dirty(const FrameBuffer& fb) {
        return {fb.dirty_left, fb.dirty_top, fb.dirty_right, fb.dirty_bottom};
    }

    // Composition one pixel at a time, walking all seven records per pixel.
    static void model_compose(FrameBuffer& fb) {
        if (fb.background_buffer == nullptr || fb.presented_buffer == nullptr || fb.back_buffer == nullptr) return;
        if (fb.dirty_left >= fb.dirty_right || fb.dirty_top >= fb.dirty_bottom) return;
        const uint32_t right = std::min(fb.dirty_right, fb.width);
        const uint32_t bottom = std::min(fb.dirty_bottom, fb.height);
        for (uint32_t y = fb.dirty_top; y < bottom; ++y) {
            for (uint32_t x = fb.dirty_left; x < right; ++x) {
                const uint32_t index = y * fb.width + x;
                uint32_t colour = fb.background_buffer[index];
                uint32_t best = 0;
                for (Window& window : fb.windows) {
                    const bool inside = x >= window.x && x - window.x < window.width && y >= window.y &&
                                        y - window.y < window.height;
                    if (window.owner == 0 || !window.visible || !inside || window.z < best) continue;
                    const uint32_t pixel = window.pixels[(y - window.y) * window.width + (x - window.x)];
                    if ((pixel >> 24) == 0) continue;
                    colour = pixel;
                    best = window.z;
                }
                fb.back_buffer[index] = colour;
                if (fb.presented_buffer[index] != colour) {
                    *reinterpret_cast<volatile uint32_t*>(fb.buffer + y * fb.pitch + x * 4) = colour;
                    fb.presented_buffer[index] = colour;
                }
            }
        }
        fb.reset_dirty();
    }
};
}  // namespace graphics

namespace {

using graphics::FrameBuffer;
using graphics::FrameBufferInspector;
using graphics::Window;
using Inspector = FrameBufferInspector;

constexpr uint32_t SENTINEL = 0xDEADBEEF;  // never a palette colour
// Few colours, so that "already holds the colour" happens often.
constexpr uint32_t PALETTE[] = {0xFF000000, 0xFFFFFFFF, 0xFF336699, 0x80996633, 0x01FF00FF, 0x00123456, 0x00000000};
constexpr uint32_t ALPHAS[] = {0, 255, 1, 254, 128, 77};

// One channel of call 15's blend, as the call describes it.
uint32_t model_channel(uint32_t source, uint32_t destination, uint32_t alpha, unsigned shift) {
    const uint32_t s = (source >> shift) & 0xFF;
    const uint32_t d = (destination >> shift) & 0xFF;
    return ((s * alpha + d * (255 - alpha)) / 255) << shift;
}

// Call 15's pixel loop over one row, through draw_pixel and get_pixel.
void model_blit_row(FrameBuffer& fb, uint32_t x, uint32_t y, const uint32_t* source, uint32_t count) {
    for (uint32_t k = 0; k < count && x + k < fb.get_width(); ++k) {
        const uint32_t pixel = source[k];
        const uint32_t alpha = pixel >> 24;
        if (alpha == 0) continue;
        if (alpha == 255) {
            fb.draw_pixel(x + k, y, pixel);
            continue;
        }
        const uint32_t below = fb.get_pixel(x + k, y);
        fb.draw_pixel(x + k, y,
                      0xFF000000u | model_channel(pixel, below, alpha, 16) | model_channel(pixel, below, alpha, 8) |
                          model_channel(pixel, below, alpha, 0));
    }
}

// Call 11's pixel loop: draw_pixel over the rectangle, limited to the screen.
void model_fill_rect(FrameBuffer& fb, uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t colour) {
    const uint64_t right = std::min<uint64_t>(static_cast<uint64_t>(x) + w, fb.get_width());
    const uint64_t bottom = std::min<uint64_t>(static_cast<uint64_t>(y) + h, fb.get_height());
    for (uint64_t row = y; row < bottom; ++row)
        for (uint64_t column = x; column < right; ++column)
            fb.draw_pixel(static_cast<uint32_t>(column), static_cast<uint32_t>(row), colour);
}

// A random frame buffer, the same for the same seed: a screen of up to
// 40 x 28 pixels (sometimes with row padding), up to seven windows, some
// records freed again, random layers and a random drawing target.
struct Rig {
    explicit Rig(uint32_t seed, std::set<unsigned long> refused = {}) : random(seed) {
        const uint32_t width = 1 + pick(40);
        const uint32_t height = 1 + pick(28);
        const uint32_t pitch = pick(3) == 0 ? width * 4 + 4 * (1 + pick(3)) : 0;
        screen = std::make_unique<fake::HostScreen>(width, height, pitch);
        fake::reset_fb_env();
        fake::refuse_allocations(refused);
        fb = std::make_unique<FrameBuffer>(&screen->info);
        mem::Vmm vmm;
        fb->initialize(vmm);

        const unsigned windows = pick(8);
        for (unsigned i = 0; i < windows; ++i) {
            const uint32_t w = 1 + pick(width), h = 1 + pick(height);
            fb->register_window(2 + i, pick(width - w + 1), pick(height - h + 1), w, h);
        }
        for (unsigned i = 0; i < windows; ++i)
            if (pick(5) == 0) fb->unregister_window(2 + i);
        for (unsigned slot = 0; slot < graphics::MAX_WINDOWS; ++slot) {
            Window& window = Inspector::record(*fb, slot);
            if (window.owner == 0) continue;
            window.visible = pick(4) != 0;
            if (pick(3) == 0) window.z = 1 + pick(3);  // equal stacking numbers
            const uint32_t style = pick(3);              // opaque, holes, mostly clear
            for (uint32_t n = 0; n < window.width * window.height; ++n) {
                const bool hole = style == 1 ? pick(4) == 0 : style == 2 ? pick(4) != 0 : false;
                window.pixels[n] = hole ? (pick(2) == 0 ? 0u : 0x00ABCDEFu) : colour() | 0x01000000u;
            }
        }
        const uint32_t pixels = width * height;
        for (uint32_t* layer : {Inspector::background(*fb), Inspector::back(*fb), Inspector::presented(*fb)}) {
            if (layer == nullptr) continue;
            for (uint32_t n = 0; n < pixels; ++n) layer[n] = colour();
        }
        // Mostly the presented buffer shows the last composition.
        if (Inspector::back(*fb) != nullptr && pick(2) == 0) {
            fb->mark_dirty(0, 0, width, height);
            fb->compose_dirty();
        }
        for (uint32_t& word : screen->memory) word = SENTINEL;

        const uint32_t targets[] = {0, 1, 2 + pick(7), 9};
        fb->select_process(targets[pick(4)]);
        if (pick(4) != 0) fb->set_clip(pick(width + 2), pick(height + 2), pick(width + 4), pick(height + 4));
        Inspector::set_frame(*fb, Inspector::back(*fb) != nullptr && pick(2) == 0);
        Inspector::set_dirty(*fb, pick(width + 2), pick(height + 2), pick(width + 4), pick(height + 4));
    }

    uint32_t pick(uint32_t n) { return static_cast<uint32_t>(random() % n); }
    uint32_t colour() { return PALETTE[pick(sizeof PALETTE / sizeof PALETTE[0])]; }

    std::mt19937 random;
    std::unique_ptr<fake::HostScreen> screen;
    std::unique_ptr<FrameBuffer> fb;
};

// Every buffer, every window, the dirty rectangle and the hardware agree.
void expect_same(Rig& a, Rig& b, const std::string& what) {
    const uint32_t pixels = a.fb->get_width() * a.fb->get_height();
    auto layer = [pixels](uint32_t* words) {
        return words == nullptr ? std::vector<uint32_t>{} : std::vector<uint32_t>(words, words + pixels);
    };
    EXPECT_EQ(layer(Inspector::background(*a.fb)), layer(Inspector::background(*b.fb))) << what << ": background";
    EXPECT_EQ(layer(Inspector::back(*a.fb)), layer(Inspector::back(*b.fb))) << what << ": back buffer";
    EXPECT_EQ(layer(Inspector::presented(*a.fb)), layer(Inspector::presented(*b.fb))) << what << ": presented";
    EXPECT_EQ(a.screen->memory, b.screen->memory) << what << ": hardware words written";
    EXPECT_EQ(Inspector::dirty(*a.fb), Inspector::dirty(*b.fb)) << what << ": dirty rectangle";
    for (unsigned slot = 0; slot < graphics::MAX_WINDOWS; ++slot) {
        const Window& wa = Inspector::record(*a.fb, slot);
        const Window& wb = Inspector::record(*b.fb, slot);
        ASSERT_EQ(wa.owner, wb.owner) << what;
        if (wa.owner != 0) {
            EXPECT_EQ(std::vector<uint32_t>(wa.pixels, wa.pixels + wa.width * wa.height),
                      std::vector<uint32_t>(wb.pixels, wb.pixels + wb.width * wb.height))
                << what << ": window " << slot;
        }
    }
}

// Allocation refusals: none; the back buffer (so no RAM buffer at all); the
// background buffer only.
const std::set<unsigned long> BUFFER_CASES[] = {{}, {0}, {2}};

TEST(ComposeEquivalence, SpansComposeLikeThePixelWalkAndWriteTheSameHardwareWords) {
    unsigned composed_with_windows = 0;
    for (uint32_t seed = 1; seed <= 3000; ++seed) {
        const auto& refused = BUFFER_CASES[seed % 3 == 0 ? 2 : 0];
        Rig a(seed, refused), b(seed, refused);
        a.fb->compose_dirty();
        Inspector::model_compose(*b.fb);
        expect_same(a, b, "compose, seed " + std::to_string(seed));
        if (::testing::Test::HasFailure()) return;
        composed_with_windows += Inspector::record(*a.fb, 0).owner != 0;
    }
    EXPECT_GT(composed_with_windows, 1000u);  // the random stacks are not all empty
}

TEST(ComposeEquivalence, FillRectIsDrawPixelOverTheRectangle) {
    for (uint32_t seed = 1; seed <= 3000; ++seed) {
        const auto& refused = BUFFER_CASES[seed % 3];
        Rig a(seed, refused), b(seed, refused);
        std::mt19937 random(seed * 7919u);
        const uint32_t width = a.fb->get_width(), height = a.fb->get_height();
        const bool huge = random() % 8 == 0;  // x + w beyond 2^32
        const uint32_t x = random() % (width + 2), y = random() % (height + 2);
        const uint32_t w = huge ? 0xFFFFFFF0u : random() % (width + 3);
        const uint32_t h = huge ? 0xFFFFFFF8u : random() % (height + 3);
        const uint32_t colour = PALETTE[random() % (sizeof PALETTE / sizeof PALETTE[0])];
        a.fb->fill_rect(x, y, w, h, colour);
        model_fill_rect(*b.fb, x, y, w, h, colour);
        expect_same(a, b, "fill_rect, seed " + std::to_string(seed));
        if (::testing::Test::HasFailure()) return;
    }
}

TEST(ComposeEquivalence, BlitRowIsCallFifteensPixelLoop) {
    for (uint32_t seed = 1; seed <= 3000; ++seed) {
        const auto& refused = BUFFER_CASES[seed % 3];
        Rig a(seed, refused), b(seed, refused);
        std::mt19937 random(seed * 104729u);
        const uint32_t width = a.fb->get_width(), height = a.fb->get_height();
        const uint32_t x = random() % (width + 2), y = random() % (height + 2);
        std::vector<uint32_t> source(random() % (width + 4));
        for (uint32_t& pixel : source)
            pixel = (ALPHAS[random() % 6] << 24) | ((PALETTE[random() % 7] & 0xFFFFFF) ^ (random() & 0x0F0F0F));
        a.fb->blit_row(x, y, source.data(), static_cast<uint32_t>(source.size()));
        model_blit_row(*b.fb, x, y, source.data(), static_cast<uint32_t>(source.size()));
        expect_same(a, b, "blit_row, seed " + std::to_string(seed));
        if (::testing::Test::HasFailure()) return;
    }
}

// Every source/destination channel pair at every partial alpha, through the
// background layer of a 256 x 256 screen: red and green see all 65536 pairs.
TEST(ComposeEquivalence, BlendMatchesTheDivisionForEveryChannelPair) {
    fake::HostScreen screen(256, 256);
    fake::reset_fb_env();
    FrameBuffer fb(&screen.info);
    mem::Vmm vmm;
    fb.initialize(vmm);
    fb.select_process(1);
    uint32_t* background = Inspector::background(fb);
    std::vector<uint32_t> row(256);
    unsigned wrong = 0;
    for (uint32_t alpha = 1; alpha < 255; ++alpha) {
        for (uint32_t y = 0; y < 256; ++y) {
            for (uint32_t x = 0; x < 256; ++x) {
                background[y * 256 + x] = 0xFF000000u | (x << 16) | (y << 8) | (x ^ y);
                row[x] = (alpha << 24) | (y << 16) | (x << 8) | (255 - x);
            }
            fb.blit_row(0, y, row.data(), 256);
            for (uint32_t x = 0; x < 256; ++x) {
                const uint32_t below = 0xFF000000u | (x << 16) | (y << 8) | (x ^ y);
                const uint32_t expected = 0xFF000000u | model_channel(row[x], below, alpha, 16) |
                                          model_channel(row[x], below, alpha, 8) | model_channel(row[x], below, alpha, 0);
                wrong += background[y * 256 + x] != expected;
            }
        }
    }
    EXPECT_EQ(wrong, 0u);
}

}  // namespace
