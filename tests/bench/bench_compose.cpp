// Host microbenchmark of graphics::FrameBuffer::compose_dirty over a
// 1024 x 768 host pixel array standing in for the hardware: the whole screen
// and a small 32 x 32 rectangle, with 0 to 7 windows of 400 x 300 opaque
// pixels cascading from (40, 30) by (80, 50), so that the small rectangle at
// (600, 400) lies under up to four of them. Before each composition the
// background layer gets the other of two colours (not timed), so every
// uncovered pixel of the rectangle changes and reaches the "hardware".
#include <benchmark/benchmark.h>

#include <memory>

#include "fake_fb_env.h"
#include "graphics/frame_buffer.h"
#include "memory/vmm.h"
#include "plain_copy.h"

namespace {

constexpr uint32_t WIDTH = 1024;
constexpr uint32_t HEIGHT = 768;
constexpr uint32_t WINDOW_WIDTH = 400;
constexpr uint32_t WINDOW_HEIGHT = 300;
constexpr uint32_t SMALL = 32;
constexpr uint32_t SMALL_X = 600;
constexpr uint32_t SMALL_Y = 400;
constexpr uint32_t COLOURS[2] = {0xFF336699, 0xFF996633};

struct Rig {
    explicit Rig(unsigned windows) : screen(WIDTH, HEIGHT) {
        fake::reset_fb_env();
        fb = std::make_unique<graphics::FrameBuffer>(&screen.info);
        mem::Vmm vmm;
        fb->initialize(vmm);
        for (unsigned i = 0; i < windows; ++i) {
            const uint32_t owner = 2 + i;
            fb->register_window(owner, 40 + 80 * i, 30 + 50 * i, WINDOW_WIDTH, WINDOW_HEIGHT);
            fb->select_process(owner);
            fb->clear(0xFF204060 + i * 0x00101010);  // outside a frame: the layer only
        }
    }
    // Gives the background layer colour `n` over the rectangle and marks it dirty.
    void repaint(unsigned n, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
        fb->select_process(1);
        fb->set_clip(x, y, w, h);
        fb->clear(COLOURS[n & 1]);
        fb->reset_clip();
        fb->mark_dirty(x, y, x + w, y + h);
    }

    fake::HostScreen screen;
    std::unique_ptr<graphics::FrameBuffer> fb;
};

void compose(benchmark::State& state, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    Rig rig(static_cast<unsigned>(state.range(0)));
    unsigned n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        rig.repaint(n++, x, y, w, h);
        state.ResumeTiming();
        rig.fb->compose_dirty();
    }
    benchmark::DoNotOptimize(rig.screen.hardware(x, y));
    state.SetItemsProcessed(state.iterations() * w * h);
    state.counters["windows"] = static_cast<double>(state.range(0));
}

void BM_ComposeFullScreen(benchmark::State& state) { compose(state, 0, 0, WIDTH, HEIGHT); }
void BM_ComposeSmallRect(benchmark::State& state) { compose(state, SMALL_X, SMALL_Y, SMALL, SMALL); }

// The same bytes copied word by word on the host, by a loop compiled with
// the kernel's flags (plain_copy.cpp): the fair yardstick of the full-screen
// figures.
void BM_PlainCopyFullScreen(benchmark::State& state) {
    std::unique_ptr<uint32_t[]> from(new uint32_t[WIDTH * HEIGHT]);
    std::unique_ptr<uint32_t[]> to(new uint32_t[WIDTH * HEIGHT]);
    for (uint32_t i = 0; i < WIDTH * HEIGHT; ++i) from[i] = COLOURS[i & 1];
    for (auto _ : state) {
        bench_plain_copy(to.get(), from.get(), WIDTH * HEIGHT);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * WIDTH * HEIGHT);
}

}  // namespace

BENCHMARK(BM_ComposeFullScreen)->DenseRange(0, 7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComposeSmallRect)->DenseRange(0, 7)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainCopyFullScreen)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
