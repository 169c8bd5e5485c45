// The benchmark program: first program of dided-test-bench, run by
// tests/system/bench.py with the benchmark disk (build/benchtest.img). It
// times, with the time-stamp counter, each figure of the benchmark table next
// to the limit it is compared with, measured in the same run, and sends the
// raw figures to the serial port (timing.h gives the line formats); the host
// builds the table.
//
// Small operations are timed in batches and reported as the median batch
// divided by its size, so the batches a timer tick or another processor's
// work fell into do not count; large ones as the median of a few runs.
//
// Order: the time-stamp counter against the tick; the null call against the
// bare gate (vector 0x82 of the benchmark kernel); yield between two
// threads, then with a thread more than processors; the user heap; the 8 KiB file against a copy of its bytes; the
// plain copy of a whole screen; a full-screen fill and composition with no
// window; 1024 x 768 blits; a full desktop repaint with the desktop's own
// code and pictures; the composition again with 1 and 7 helper windows; the
// 1 MiB file; and last the key presses the host sends, each stamped when call 9 returns.
#include "bench/bench.h"
#include "bench/timing.h"
#include "common/check.h"
#include "desktop/desktop.h"
#include "desktop/images.h"
#include "runtime/program.h"

namespace {

using bench::median;
using bench::report;
using bench::report_error;
using bench::tsc;

constexpr uint32_t BATCHES = 11;
constexpr uint32_t CALIBRATION_TICKS = 100;
constexpr uint32_t LARGE_RUNS = 7;
constexpr uint32_t REPAINT_RUNS = 5;
constexpr uint32_t KEY_PRESSES = 200;
// A key that does not come within five seconds ends the key measurement.
constexpr uint32_t KEY_TIMEOUT_TICKS = 500;
constexpr uint32_t COLOUR_A = 0xFF336699;
constexpr uint32_t COLOUR_B = 0xFF996633;

// Median over BATCHES batches of `per_batch` calls of `operation`: cycles
// per call.
template <typename Operation>
uint64_t per_call(Operation operation, uint32_t per_batch) {
    uint64_t samples[BATCHES];
    for (uint32_t batch = 0; batch < BATCHES; ++batch) {
        const uint64_t start = tsc();
        for (uint32_t i = 0; i < per_batch; ++i) operation();
        samples[batch] = (tsc() - start) / per_batch;
    }
    return median(samples, BATCHES);
}

// Time-stamp-counter cycles per timer tick (100 ticks a second), counted
// from one tick edge over CALIBRATION_TICKS ticks.
uint64_t cycles_per_tick() {
    const long before = dided::ticks();
    while (dided::ticks() == before) {
    }
    const uint64_t start = tsc();
    const long first = dided::ticks();
    while (dided::ticks() - first < static_cast<long>(CALIBRATION_TICKS)) {
    }
    return (tsc() - start) / CALIBRATION_TICKS;
}

// The call sequence of a system call (dided::syscall) on the bare gate,
// which returns at once: EAX comes back as it went in.
__attribute__((noinline)) long bare_round_trip() {
    long result;
    asm volatile("int $0x82"
                 : "=a"(result)
                 : "a"(abi::SYSCALL_THREAD_ID), "b"(0), "c"(0), "d"(0), "S"(0), "D"(0)
                 : "memory");
    return result;
}

void measure_calls() {
    if (bare_round_trip() != static_cast<long>(abi::SYSCALL_THREAD_ID)) {
        report_error("yalin kapi EAX degerini korumadi");
        return;
    }
    report("m", "null_call", per_call([] { dided::thread_id(); }, 1000));
    report("m", "bare_gate", per_call([] { bare_round_trip(); }, 1000));
}

struct YieldPartner {
    volatile uint32_t stop;
    volatile uint32_t rounds;
};

void yield_partner(void* first, uint32_t) {
    auto* partner = static_cast<YieldPartner*>(first);
    while (partner->stop == 0) {
        dided::yield();
        partner->rounds = partner->rounds + 1;
    }
    dided::exit_thread();
}

// Yield on the main thread while `partners` more threads of this process
// yield in a loop: with one partner each thread may have a processor of its
// own, so a yield can come straight back; with one partner per processor a
// thread is always waiting, so every yield hands the processor over.
// Reports NAME (cycles per yield of the main thread) and the switches
// counted meanwhile, as NAME_switches per NAME_calls.
void measure_yield(uint32_t partners, const char* name, const char* switches_name, const char* calls_name) {
    auto* records = new YieldPartner[partners];
    uint32_t started = 0;
    for (; started < partners; ++started) {
        records[started].stop = 0;
        records[started].rounds = 0;
        if (dided::create_thread(yield_partner, &records[started], 0, "bench yield") < 0) break;
    }
    if (started < partners) report_error("yield: ikinci is parcacigi acilamadi");
    for (uint32_t i = 0; i < started; ++i)
        for (uint32_t round = 0; records[i].rounds == 0 && round < test::WAIT_ROUNDS; ++round)
            test::pause_round(round);
    const long threads = dided::thread_count();
    if (started == partners) {
        constexpr uint32_t per_batch = 200;
        const long switches = dided::switch_count();
        report("m", name, per_call([] { dided::yield(); }, per_batch));
        report("i", switches_name, static_cast<uint64_t>(dided::switch_count() - switches));
        report("i", calls_name, BATCHES * per_batch);
    }
    for (uint32_t i = 0; i < started; ++i) records[i].stop = 1;
    for (uint32_t round = 0; dided::thread_count() > threads - static_cast<long>(started) && round < test::WAIT_ROUNDS;
         ++round)
        test::pause_round(round);
    // A stopped partner never touches its record again once it has ended.
    if (dided::thread_count() <= threads - static_cast<long>(started)) delete[] records;
}

// heap_alloc and heap_free of one block: with another block on the first
// heap page (as a running program has), and for 16 bytes also alone in the
// heap, when the call maps the page and the free unmaps it again.
void measure_heap() {
    const long probe = dided::heap_alloc(16, 16);
    if (probe <= 0) {
        report_error("heap_alloc(16) basarisiz");
        return;
    }
    dided::heap_free(static_cast<uint32_t>(probe));
    report("m", "heap_16_alone",
           per_call([] { dided::heap_free(static_cast<uint32_t>(dided::heap_alloc(16, 16))); }, 100));
    const long anchor = dided::heap_alloc(16, 16);
    report("m", "heap_16", per_call([] { dided::heap_free(static_cast<uint32_t>(dided::heap_alloc(16, 16))); }, 200));
    report("m", "heap_64k",
           per_call([] { dided::heap_free(static_cast<uint32_t>(dided::heap_alloc(65536, 16))); }, 10));
    dided::heap_free(static_cast<uint32_t>(anchor));
}

// Reads the data file through calls 5, 2 and 6 into `buffer`; the bytes
// read, or a negative error.
// Reads the file at `path` with calls 5, 2 and 6 into `buffer`, which has
// room for `capacity` bytes; the bytes read, or the open call's error.
long read_whole_file(const char* path, uint8_t* buffer, uint32_t capacity) {
    const long descriptor = dided::file_open(path);
    if (descriptor < 0) return descriptor;
    long total = 0;
    for (;;) {
        const long got = dided::read(static_cast<uint32_t>(descriptor), buffer + total, abi::STREAM_MAX_LENGTH);
        if (got <= 0) break;
        total += got;
        if (total + static_cast<long>(abi::STREAM_MAX_LENGTH) > static_cast<long>(capacity)) break;
    }
    dided::file_close(static_cast<uint32_t>(descriptor));
    return total;
}

long read_data_file(uint8_t* buffer) { return read_whole_file(bench::DATA_PATH, buffer, bench::DATA_BYTES * 2); }

// The 1 MiB file read whole, three times: the median, as "file_1m".
void measure_big_file() {
    const uint32_t capacity = bench::BIG_BYTES + abi::STREAM_MAX_LENGTH;
    auto* bytes = new uint8_t[capacity];
    bool same = read_whole_file(bench::BIG_PATH, bytes, capacity) == static_cast<long>(bench::BIG_BYTES);
    for (uint32_t i = 0; same && i < bench::BIG_BYTES; ++i) same = bytes[i] == bench::data_byte(i);
    if (!same) {
        report_error("/bench/buyuk.bin okunamadi ya da icerigi yanlis");
    } else {
        constexpr uint32_t RUNS = 3;
        uint64_t samples[RUNS];
        for (uint32_t run = 0; run < RUNS; ++run) {
            const uint64_t start = tsc();
            read_whole_file(bench::BIG_PATH, bytes, capacity);
            samples[run] = tsc() - start;
        }
        report("m", "file_1m", median(samples, RUNS));
    }
    delete[] bytes;
}

void measure_file() {
    auto* buffer = new uint32_t[bench::DATA_BYTES / 2];  // room for twice the file
    auto* copy = new uint32_t[bench::DATA_BYTES / 4];
    auto* bytes = reinterpret_cast<uint8_t*>(buffer);
    const long got = read_data_file(bytes);
    bool same = got == static_cast<long>(bench::DATA_BYTES);
    for (uint32_t i = 0; same && i < bench::DATA_BYTES; ++i) same = bytes[i] == bench::data_byte(i);
    if (!same) {
        report_error("/bench/veri.bin okunamadi ya da icerigi yanlis");
    } else {
        uint64_t samples[LARGE_RUNS];
        for (uint32_t run = 0; run < LARGE_RUNS; ++run) {
            const uint64_t start = tsc();
            read_data_file(bytes);
            samples[run] = tsc() - start;
        }
        report("m", "file_8k", median(samples, LARGE_RUNS));
        report("m", "copy_8k", per_call([&] { bench::copy_words(copy, buffer, bench::DATA_BYTES / 4); }, 20));
    }
    delete[] buffer;
    delete[] copy;
}

// The destination lies COPY_GAP_WORDS past the end of the source (one block
// holds both): an odd number of pages and a bit, so that no source page and
// destination page share an entry of a direct-mapped TLB of any power-of-two
// size. Two separate blocks of a whole screen each lie a multiple of QEMU's
// soft-TLB size apart, and that copy runs about ten times slower than the
// copy itself. tests/kernel/bench.cpp copies with the same distance in ring 0.
constexpr uint32_t COPY_GAP_WORDS = 37 * 1024 + 16;

void measure_screen_copy(uint32_t pixels) {
    auto* block = new uint32_t[2 * pixels + COPY_GAP_WORDS];
    uint32_t* from = block;
    uint32_t* to = block + pixels + COPY_GAP_WORDS;
    for (uint32_t i = 0; i < pixels; ++i) from[i] = COLOUR_A + i;
    bench::copy_words(to, from, pixels);  // every page touched once before timing
    uint64_t samples[LARGE_RUNS];
    for (uint32_t run = 0; run < LARGE_RUNS; ++run) {
        const uint64_t start = tsc();
        bench::copy_words(to, from, pixels);
        samples[run] = tsc() - start;
    }
    report("m", "copy_screen", median(samples, LARGE_RUNS));
    delete[] block;
}

// A full-screen fill of the background layer inside a frame and the frame's
// end, which composes the screen: `frame_name` is fill and end together,
// `compose_name` the end alone.
void measure_composition(uint32_t width, uint32_t height, const char* frame_name, const char* compose_name) {
    uint64_t frames[LARGE_RUNS];
    uint64_t composes[LARGE_RUNS];
    for (uint32_t run = 0; run < LARGE_RUNS; ++run) {
        const uint32_t colour = (run & 1) != 0 ? COLOUR_A : COLOUR_B;
        const uint64_t start = tsc();
        dided::graphics_begin_frame();
        const long filled = dided::graphics_fill_rect(0, 0, width, height, colour);
        const uint64_t middle = tsc();
        dided::graphics_end_frame();
        const uint64_t end = tsc();
        if (filled != static_cast<long>(width * height)) {
            report_error("fill_rect tum ekrani boyamadi");
            return;
        }
        frames[run] = end - start;
        composes[run] = end - middle;
    }
    report("m", frame_name, median(frames, LARGE_RUNS));
    report("m", compose_name, median(composes, LARGE_RUNS));
}

// graphics_blit of a whole screen inside a frame, alternating between two
// images of the given alpha; only the call is timed.
void measure_blit(uint32_t width, uint32_t height, uint32_t alpha, const char* name) {
    const uint32_t pixels = width * height;
    uint32_t* images[2] = {new uint32_t[pixels], new uint32_t[pixels]};
    for (uint32_t i = 0; i < pixels; ++i) {
        images[0][i] = (alpha << 24) | (COLOUR_A & 0xFFFFFF);
        images[1][i] = (alpha << 24) | ((COLOUR_B + i) & 0xFFFFFF);
    }
    uint64_t samples[LARGE_RUNS];
    for (uint32_t run = 0; run < LARGE_RUNS; ++run) {
        dided::graphics_begin_frame();
        const uint64_t start = tsc();
        const long drawn = dided::graphics_blit(0, 0, images[run & 1], width, height);
        samples[run] = tsc() - start;
        dided::graphics_end_frame();
        if (drawn != static_cast<long>(pixels)) {
            report_error("blit tum ekrani cizmedi");
            break;
        }
    }
    report("m", name, median(samples, LARGE_RUNS));
    delete[] images[0];
    delete[] images[1];
}

// The desktop's own state and pictures (the icons and the landscape
// wallpaper of the benchmark disk; desktop_init, which the desktop runs
// before its first frame, is timed too), then repaint_all: wallpaper,
// icons, taskbar, composed in one frame.
void measure_desktop_repaint(uint32_t width, uint32_t height) {
    auto* desktop = new desktop::Desktop;
    const uint64_t start_init = tsc();
    desktop::desktop_init(*desktop, width, height);
    report("m", "desktop_init", tsc() - start_init);
    uint32_t icons = 0;
    for (uint32_t id = 1; id < desktop::APP_SLOTS; ++id) icons += desktop->large_icons[id].pixels != nullptr;
    report("i", "desktop_icons", icons);
    report("i", "desktop_wallpaper", desktop->wallpaper.pixels != nullptr ? 1 : 0);
    desktop::repaint_all(*desktop);
    uint64_t samples[REPAINT_RUNS];
    for (uint32_t run = 0; run < REPAINT_RUNS; ++run) {
        const uint64_t start = tsc();
        desktop::repaint_all(*desktop);
        samples[run] = tsc() - start;
    }
    report("m", "desktop_repaint", median(samples, REPAINT_RUNS));
    desktop::image_release(desktop->wallpaper);
    for (uint32_t id = 0; id < desktop::APP_SLOTS; ++id) {
        desktop::image_release(desktop->large_icons[id]);
        desktop::image_release(desktop->small_icons[id]);
    }
    delete desktop;
}

// Spawns window helpers until `count` are drawn; false if one fails.
bool open_windows(uint32_t& open, uint32_t count) {
    for (; open < count; ++open) {
        char name[24] = {};
        uint32_t length = 0;
        for (; bench::WINDOW_NAME[length] != '\0'; ++length) name[length] = bench::WINDOW_NAME[length];
        name[length] = static_cast<char>('0' + open);
        const long pid = dided::spawn(bench::WINDOW_PATH, name);
        if (pid < 0 || !test::wait_name(static_cast<uint32_t>(pid), bench::READY_NAME, test::WAIT_ROUNDS)) {
            report_error("pencere yardimcisi baslatilamadi");
            return false;
        }
    }
    return true;
}

// Stamps each key press when call 9 returns it; the host pairs the stamps
// with the kernel's keyboard-interrupt stamps.
void measure_keys() {
    dided::focus(test::own_pid());
    auto* stamps = new uint64_t[KEY_PRESSES];
    auto* characters = new uint32_t[KEY_PRESSES];
    uint32_t received = 0;
    report("i", "keys_expected", KEY_PRESSES);
    bench::report_text("tuslar hazir");
    while (received < KEY_PRESSES) {
        abi::InputEvent event = {};
        const long result = dided::input_poll(&event, KEY_TIMEOUT_TICKS);
        const uint64_t now = tsc();
        if (result < 1) break;
        if (event.type == abi::INPUT_EVENT_NONE) {
            if (dided::input_focus() != static_cast<long>(test::own_pid())) {
                dided::focus(test::own_pid());
                continue;
            }
            break;  // no key within the time-out
        }
        if (event.type != abi::INPUT_EVENT_KEY) continue;
        stamps[received] = now;
        characters[received] = event.a;
        ++received;
    }
    report("i", "keys_received", received);
    for (uint32_t i = 0; i < received; ++i) bench::report_key(i, stamps[i], characters[i]);
    delete[] stamps;
    delete[] characters;
}

}  // namespace

DIDED_ENTRY int main() {
    bench::report_text("basladi");
    uint32_t size[2] = {};
    abi::SystemInfo info = {};
    dided::system_info(&info);
    report("i", "cpu_count", info.cpu_count);
    report("i", "tsc_per_tick", cycles_per_tick());

    measure_calls();
    measure_yield(1, "yield", "yield_switches", "yield_calls");
    measure_yield(info.cpu_count > 0 ? info.cpu_count : 1, "yield_busy", "yield_busy_switches",
                  "yield_busy_calls");
    measure_heap();
    measure_file();

    if (dided::graphics_screen_size(size) < 0 || size[0] == 0 || size[1] == 0 ||
        static_cast<uint64_t>(size[0]) * size[1] > 0x100000) {
        report_error("ekran yok ya da bir cagri icin cok buyuk");
    } else {
        report("i", "screen_width", size[0]);
        report("i", "screen_height", size[1]);
        measure_screen_copy(size[0] * size[1]);
        measure_composition(size[0], size[1], "frame_0", "compose_0");
        measure_blit(size[0], size[1], 255, "blit_255");
        measure_blit(size[0], size[1], 128, "blit_128");
        measure_desktop_repaint(size[0], size[1]);
        uint32_t open = 0;
        if (open_windows(open, 1)) measure_composition(size[0], size[1], "frame_1", "compose_1");
        if (open_windows(open, bench::MAX_WINDOWS)) measure_composition(size[0], size[1], "frame_7", "compose_7");
    }

    // Last before the keys: its 1 MiB buffers would move the heap blocks of
    // every later figure.
    measure_big_file();
    measure_keys();
    bench::report_text("bitti");
    dided::exit(0);
}
