// graphics::FrameBuffer: validation and mapping of the boot loader's frame
// buffer, the three RAM buffers, the drawing primitives, frames and the
// composition of the background layer with the window table.
//
// Layers: the background buffer (target 1), the windows' pixel arrays
// (targets >= 2) and the screen itself (target 0: back buffer, presented
// buffer, hardware). The back buffer holds the composed image, the presented
// buffer exactly what the hardware was last given by the kernel, so that
// composition writes only pixels whose colour changed.
#include "graphics/frame_buffer.h"

#include "lib/kprint.h"
#include "graphics/font.h"
#include "memory/addr.h"
#include "memory/alloc.h"
#include "memory/multiboot.h"
#include "memory/vmm.h"

namespace graphics {

namespace {

constexpr uint32_t MULTIBOOT_FLAG_FRAMEBUFFER = 0x1000;
// Multiboot frame-buffer type 1: direct RGB (offset 109 of the record).
constexpr uint32_t REQUIRED_TYPE = 1;
constexpr uint64_t MAX_PIXELS = 0x400000;
constexpr uint64_t MAPPING_LIMIT = 0xFFC00000;

constexpr uint32_t PAGE_BYTES = 4096;
constexpr int FRAMEBUFFER_PAGE_FLAGS = 0x13;  // present, writable, cache disabled

constexpr uint32_t STARTUP_COLOUR = 0xFF1E1E1E;

constexpr uint32_t LINE_SPACING = 18;
constexpr uint32_t CHAR_ADVANCE = 8;
constexpr uint32_t MAX_SCALE = 16;

inline uint32_t min_u32(uint32_t a, uint32_t b) { return a < b ? a : b; }
inline uint32_t max_u32(uint32_t a, uint32_t b) { return a > b ? a : b; }

inline bool glyph_bit(const unsigned char* glyph, uint32_t row, uint32_t column) {
    return (glyph[row] >> (7 - column)) & 1;
}

inline bool window_contains(const Window& window, uint32_t x, uint32_t y) {
    return x >= window.x && x - window.x < window.width && y >= window.y &&
           y - window.y < window.height;
}

inline uint32_t& window_pixel(Window& window, uint32_t x, uint32_t y) {
    return window.pixels[(y - window.y) * window.width + (x - window.x)];
}

// The span helpers below are plain word loops; GCC is told not to turn them
// into calls to the byte-wise memcpy/memset of core/mem.
#define DIDED_SPAN_LOOP __attribute__((optimize("no-tree-loop-distribute-patterns")))

// Stores `colour` into words [0, count).
DIDED_SPAN_LOOP inline void fill_words(uint32_t* words, uint32_t count, uint32_t colour) {
#pragma GCC unroll 8
    for (uint32_t i = 0; i < count; ++i) words[i] = colour;
}

// Stores `colour` into pixels [0, count) of a hardware row.
template <class HardwareRow>
DIDED_SPAN_LOOP inline void fill_hardware(HardwareRow words, uint32_t count, uint32_t colour) {
#pragma GCC unroll 4
    for (uint32_t i = 0; i < count; ++i) words[i] = colour;
}

// Gives the span [0, count) the colour `colour`. Returns false when every
// word already had it; else true with the first and last word that did not.
// Words between those two that already held the colour are stored again,
// which leaves them as they were.
DIDED_SPAN_LOOP inline bool fill_changed(uint32_t* words, uint32_t count, uint32_t colour, uint32_t* first,
                                         uint32_t* last) {
    uint32_t begin = 0;
    while (begin < count && words[begin] == colour) ++begin;
    if (begin == count) return false;
    uint32_t end = count - 1;
    while (words[end] == colour) --end;  // stops at `begin` at the latest
    fill_words(words + begin, end - begin + 1, colour);
    *first = begin;
    *last = end;
    return true;
}

// The screen path outside a frame over a span: each word of the back buffer
// that does not hold `colour` gets it, and so do the presented buffer and the
// hardware at that place; the others are not touched.
template <class HardwareRow>
DIDED_SPAN_LOOP inline void fill_presented(uint32_t* back, uint32_t* presented, HardwareRow hardware,
                                           uint32_t count, uint32_t colour) {
#pragma GCC unroll 4
    for (uint32_t i = 0; i < count; ++i) {
        if (back[i] == colour) continue;
        back[i] = colour;
        presented[i] = colour;
        hardware[i] = colour;
    }
}

// 0xFF000000 | per channel (source * alpha + destination * (255 - alpha)) / 255,
// rounded down, for alpha 1..254. Red and blue share one multiplication: each
// lane stays below 65536. For v <= 65025, v / 255 == (v + (v >> 8) + 1) >> 8.
inline uint32_t blend(uint32_t source, uint32_t destination, uint32_t alpha) {
    const uint32_t rest = 255 - alpha;
    uint32_t rb = (source & 0x00FF00FF) * alpha + (destination & 0x00FF00FF) * rest;
    rb = ((rb + ((rb >> 8) & 0x00FF00FF) + 0x00010001) >> 8) & 0x00FF00FF;
    uint32_t g = ((source >> 8) & 0xFF) * alpha + ((destination >> 8) & 0xFF) * rest;
    g = (g + (g >> 8) + 1) >> 8;
    return 0xFF000000u | rb | (g << 8);
}

// The colour call 15 draws for source pixel `pixel` over `below`, or false
// when the pixel is skipped (alpha 0).
inline bool blit_colour(uint32_t pixel, uint32_t below, uint32_t* colour) {
    const uint32_t alpha = pixel >> 24;
    if (alpha == 0) return false;
    *colour = alpha == 255 ? pixel : blend(pixel, below, alpha);
    return true;
}

// Composition of one span of a row, `count` pixels. `layers` are the rows of
// the windows covering the whole span, front-most first, each pointing at the
// span's first pixel; the colour of a pixel is the first opaque one among
// them, else the background. It goes into the back buffer, and where the
// presented buffer differs, into the presented buffer and the hardware.
template <class HardwareRow>
DIDED_SPAN_LOOP void compose_span(const uint32_t* background, const uint32_t* const* layers, unsigned layer_count,
                                  uint32_t* back, uint32_t* presented, HardwareRow hardware, uint32_t count) {
    if (layer_count == 0) {
#pragma GCC unroll 4
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t colour = background[i];
            back[i] = colour;
            if (presented[i] != colour) {
                presented[i] = colour;
                hardware[i] = colour;
            }
        }
        return;
    }
    if (layer_count == 1) {
        const uint32_t* front = layers[0];
#pragma GCC unroll 4
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t pixel = front[i];
            const uint32_t colour = (pixel >> 24) != 0 ? pixel : background[i];
            back[i] = colour;
            if (presented[i] != colour) {
                presented[i] = colour;
                hardware[i] = colour;
            }
        }
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t colour = background[i];
        for (unsigned n = 0; n < layer_count; ++n) {
            const uint32_t pixel = layers[n][i];
            if ((pixel >> 24) != 0) {
                colour = pixel;
                break;
            }
        }
        back[i] = colour;
        if (presented[i] != colour) {
            presented[i] = colour;
            hardware[i] = colour;
        }
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// The hardware write step

template <class Action>
void FrameBuffer::with_hardware_row(uint32_t y, Action&& action) {
    if (format.direct) {
        action(reinterpret_cast<volatile uint32_t*>(buffer + y * pitch));
    } else {
        action(PixelRow(reinterpret_cast<volatile uint8_t*>(buffer + y * pitch), format));
    }
}

// ---------------------------------------------------------------------------
// Construction and start-up

FrameBuffer::FrameBuffer(mem::multiboot_info* info)
    : buffer(0),
      width(0),
      height(0),
      pitch(0),
      bpp(0),
      format{},
      back_buffer(nullptr),
      presented_buffer(nullptr),
      background_buffer(nullptr),
      selected_window(nullptr),
      selected_process(0),
      window_sequence(0),
      frame_active(false),
      ready(false),
      clip_left(0),
      clip_top(0),
      clip_right(0),
      clip_bottom(0),
      dirty_left(0),
      dirty_top(0),
      dirty_right(0),
      dirty_bottom(0),
      raised_left(0),
      raised_top(0),
      raised_right(0),
      raised_bottom(0) {
    for (Window& window : windows) window = Window{0, 0, 0, 0, 0, 0, nullptr, false};

    if (info == nullptr || (info->flags & MULTIBOOT_FLAG_FRAMEBUFFER) == 0) return;
    if (info->framebuffer_type != REQUIRED_TYPE) return;
    PixelFormat mode_format{};
    if (!pixel_format_make(info->framebuffer_bpp, info->framebuffer_red_field_position,
                           info->framebuffer_red_mask_size, info->framebuffer_green_field_position,
                           info->framebuffer_green_mask_size, info->framebuffer_blue_field_position,
                           info->framebuffer_blue_mask_size, &mode_format))
        return;

    const uint64_t mode_width = info->framebuffer_width;
    const uint64_t mode_height = info->framebuffer_height;
    const uint64_t mode_pitch = info->framebuffer_pitch;
    const uint64_t pixels = mode_width * mode_height;
    if (pixels < 1 || pixels > MAX_PIXELS) return;
    if (mode_pitch < mode_width * mode_format.bytes) return;
    const uint64_t bytes = mode_pitch * mode_height;
    if (bytes > 0xFFFFFFFFull) return;
    const uint64_t address = info->framebuffer_addr;
    if ((address >> 32) != 0 || address + bytes > MAPPING_LIMIT) return;

    buffer = static_cast<uint32_t>(address);
    width = static_cast<uint32_t>(mode_width);
    height = static_cast<uint32_t>(mode_height);
    pitch = static_cast<uint32_t>(mode_pitch);
    bpp = info->framebuffer_bpp;
    format = mode_format;
    reset_clip();
}

void FrameBuffer::initialize_unmapped() {
    if (width == 0 || height == 0) return;
    ready = true;
}

void FrameBuffer::initialize(mem::Vmm& vmm) {
    if (width == 0 || height == 0) {
        _kprintf("[FrameBuffer] Unsupported framebuffer; direct RGB of 15, 16, 24 or 32 bpp required.\n");
        return;
    }
    if (ready) return;

    // Identity mapping of every page the buffer touches. The constructor
    // guaranteed buffer + pitch * height <= 0xFFC00000, so nothing wraps.
    const uint32_t first_page = buffer & ~(PAGE_BYTES - 1);
    const uint32_t end = buffer + pitch * height;
    const uint32_t end_page = (end + PAGE_BYTES - 1) & ~(PAGE_BYTES - 1);
    for (uint32_t page = first_page; page < end_page; page += PAGE_BYTES) {
        mem::VirtualAddress virtual_address(page);
        mem::PhysicalAddress physical_address(page);
        if (!vmm.add_page_to_pd(virtual_address, physical_address, FRAMEBUFFER_PAGE_FLAGS)) {
            _kprintf("[FrameBuffer] Mapping failed at 0x%x.\n", page);
            width = 0;
            height = 0;
            clip_left = clip_top = clip_right = clip_bottom = 0;
            return;
        }
    }
    ready = true;

    const unsigned long bytes = static_cast<unsigned long>(width) * height * 4;
    mem::MemAlloc heap;
    back_buffer = static_cast<uint32_t*>(heap.try_kmalloc(bytes));
    presented_buffer = static_cast<uint32_t*>(heap.try_kmalloc(bytes));
    background_buffer = static_cast<uint32_t*>(heap.try_kmalloc(bytes));
    if (back_buffer == nullptr || presented_buffer == nullptr) {
        heap.kfree(back_buffer);
        heap.kfree(presented_buffer);
        heap.kfree(background_buffer);
        back_buffer = presented_buffer = background_buffer = nullptr;
        _kprintf("[FrameBuffer] RAM buffers unavailable.\n");
    }
    if (background_buffer == nullptr) {
        _kprintf("[FrameBuffer] Window background buffer unavailable.\n");
    }

    for (uint32_t y = 0; y < height; ++y) {
        const uint32_t row = y * width;
        if (back_buffer != nullptr) {
            fill_words(back_buffer + row, width, STARTUP_COLOUR);
            fill_words(presented_buffer + row, width, STARTUP_COLOUR);
        }
        if (background_buffer != nullptr) fill_words(background_buffer + row, width, STARTUP_COLOUR);
        with_hardware_row(y, [&](auto row) { fill_hardware(row, width, STARTUP_COLOUR); });
    }

    _kprintf("[FrameBuffer] %d x %d, RAM composition: %s.\n", width, height,
             back_buffer != nullptr ? "ready" : "unavailable");
    if (!format.direct)
        _kprintf("[FrameBuffer] %u bpp: red %u:%u, green %u:%u, blue %u:%u; pixels converted on output.\n", bpp,
                 format.red_position, format.red_size, format.green_position, format.green_size,
                 format.blue_position, format.blue_size);
}

// ---------------------------------------------------------------------------
// Clip and dirty rectangles

void FrameBuffer::set_clip(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    clip_left = min_u32(x, width);
    clip_top = min_u32(y, height);
    clip_right = clip_left + min_u32(w, width - clip_left);
    clip_bottom = clip_top + min_u32(h, height - clip_top);
}

void FrameBuffer::reset_clip() {
    clip_left = 0;
    clip_top = 0;
    clip_right = width;
    clip_bottom = height;
}

bool FrameBuffer::in_clip(uint32_t x, uint32_t y) const {
    return x >= clip_left && x < clip_right && y >= clip_top && y < clip_bottom;
}

void FrameBuffer::mark_dirty(uint32_t left, uint32_t top, uint32_t right, uint32_t bottom) {
    // Composition walks the dirty rectangle over the RAM buffers, so it must
    // never reach past the screen.
    grow_dirty_rect(left, top, min_u32(right, width), min_u32(bottom, height));
}

void FrameBuffer::grow_dirty(uint32_t x, uint32_t y) {
    dirty_left = min_u32(dirty_left, x);
    dirty_top = min_u32(dirty_top, y);
    dirty_right = max_u32(dirty_right, x + 1);
    dirty_bottom = max_u32(dirty_bottom, y + 1);
}

void FrameBuffer::grow_dirty_rect(uint32_t left, uint32_t top, uint32_t right, uint32_t bottom) {
    dirty_left = min_u32(dirty_left, left);
    dirty_top = min_u32(dirty_top, top);
    dirty_right = max_u32(dirty_right, right);
    dirty_bottom = max_u32(dirty_bottom, bottom);
}

void FrameBuffer::reset_dirty() {
    dirty_left = width;
    dirty_top = height;
    dirty_right = 0;
    dirty_bottom = 0;
}

// ---------------------------------------------------------------------------
// Frames

bool FrameBuffer::begin_frame() {
    if (frame_active) return false;
    if (back_buffer == nullptr || presented_buffer == nullptr || background_buffer == nullptr)
        return false;
    reset_dirty();
    frame_active = true;
    return true;
}

void FrameBuffer::end_frame() {
    if (!frame_active) return;
    compose_dirty();
    frame_active = false;
}

void FrameBuffer::abort_frame() {
    frame_active = false;
    reset_clip();
}

// ---------------------------------------------------------------------------
// Pixels

void FrameBuffer::write_hardware(uint32_t x, uint32_t y, uint32_t colour) {
    if (format.direct) {
        *reinterpret_cast<volatile uint32_t*>(buffer + y * pitch + x * 4) = colour;
        return;
    }
    pixel_store(format, reinterpret_cast<volatile uint8_t*>(buffer + y * pitch + x * format.bytes), colour);
}

uint32_t FrameBuffer::read_hardware(uint32_t x, uint32_t y) const {
    if (format.direct) return *reinterpret_cast<volatile const uint32_t*>(buffer + y * pitch + x * 4);
    return pixel_load(format, reinterpret_cast<volatile const uint8_t*>(buffer + y * pitch + x * format.bytes));
}

void FrameBuffer::write_layer(uint32_t* slot, uint32_t x, uint32_t y, uint32_t colour) {
    if (*slot == colour) return;
    *slot = colour;
    if (frame_active) grow_dirty(x, y);
}

void FrameBuffer::write_screen(uint32_t x, uint32_t y, uint32_t colour) {
    if (back_buffer == nullptr) {
        if (ready && x < width && y < height) write_hardware(x, y, colour);
        return;
    }
    const uint32_t index = y * width + x;
    if (back_buffer[index] == colour) return;
    back_buffer[index] = colour;
    if (frame_active) {
        grow_dirty(x, y);
        return;
    }
    presented_buffer[index] = colour;
    write_hardware(x, y, colour);
}

void FrameBuffer::draw_pixel(uint32_t x, uint32_t y, uint32_t colour) {
    if (!ready || !in_clip(x, y)) return;
    if (selected_process == 1 && background_buffer != nullptr) {
        write_layer(&background_buffer[y * width + x], x, y, colour);
        return;
    }
    if (selected_process >= 2) {
        if (selected_window == nullptr || !window_contains(*selected_window, x, y)) return;
        write_layer(&window_pixel(*selected_window, x, y), x, y, colour);
        return;
    }
    write_screen(x, y, colour);
}

void FrameBuffer::draw_hardware_pixel(uint32_t x, uint32_t y, uint32_t colour) {
    if (ready && x < width && y < height) write_hardware(x, y, colour);
}

uint32_t FrameBuffer::get_pixel(uint32_t x, uint32_t y) const {
    if (!ready || x >= width || y >= height) return 0;
    if (selected_process == 1 && background_buffer != nullptr)
        return background_buffer[y * width + x];
    if (selected_window != nullptr && window_contains(*selected_window, x, y))
        return selected_window->pixels[(y - selected_window->y) * selected_window->width +
                                       (x - selected_window->x)];
    if (back_buffer != nullptr) return back_buffer[y * width + x];
    return get_presented_pixel(x, y);
}

uint32_t FrameBuffer::get_presented_pixel(uint32_t x, uint32_t y) const {
    if (!ready || x >= width || y >= height) return 0;
    if (presented_buffer != nullptr) return presented_buffer[y * width + x];
    return read_hardware(x, y);
}

void FrameBuffer::clear(uint32_t colour) {
    if (!ready || clip_left >= clip_right || clip_top >= clip_bottom) return;
    const uint32_t span = clip_right - clip_left;

    if (selected_process == 1 && background_buffer != nullptr) {
        for (uint32_t y = clip_top; y < clip_bottom; ++y)
            fill_words(background_buffer + y * width + clip_left, span, colour);
        if (frame_active) grow_dirty_rect(clip_left, clip_top, clip_right, clip_bottom);
        return;
    }

    if (selected_process >= 2 && selected_window != nullptr) {
        Window& window = *selected_window;
        const uint32_t left = max_u32(clip_left, window.x);
        const uint32_t top = max_u32(clip_top, window.y);
        const uint32_t right = min_u32(clip_right, window.x + window.width);
        const uint32_t bottom = min_u32(clip_bottom, window.y + window.height);
        if (left >= right || top >= bottom) return;
        for (uint32_t y = top; y < bottom; ++y) fill_words(&window_pixel(window, left, y), right - left, colour);
        if (frame_active) grow_dirty_rect(left, top, right, bottom);
        return;
    }

    if (frame_active) {
        for (uint32_t y = clip_top; y < clip_bottom; ++y) fill_words(back_buffer + y * width + clip_left, span, colour);
        grow_dirty_rect(clip_left, clip_top, clip_right, clip_bottom);
        return;
    }
    for (uint32_t y = clip_top; y < clip_bottom; ++y) {
        if (back_buffer != nullptr) {
            fill_words(back_buffer + y * width + clip_left, span, colour);
            fill_words(presented_buffer + y * width + clip_left, span, colour);
        }
        with_hardware_row(y, [&](auto hardware) { fill_hardware(hardware + clip_left, span, colour); });
    }
}

// The rows [top, bottom) x columns [left, right) of a RAM layer whose pixel
// (left, top) is at `first_row` and whose rows are `stride` pixels apart,
// filled as draw_pixel fills them one by one: inside a frame the dirty
// rectangle grows by the bounding box of the pixels that changed.
void FrameBuffer::fill_layer_rows(uint32_t* first_row, uint32_t stride, uint32_t left, uint32_t top,
                                  uint32_t right, uint32_t bottom, uint32_t colour) {
    const uint32_t span = right - left;
    if (!frame_active) {
        for (uint32_t y = top; y < bottom; ++y, first_row += stride) fill_words(first_row, span, colour);
        return;
    }
    uint32_t changed_left = span, changed_right = 0, changed_top = 0, changed_bottom = 0;
    bool changed = false;
    for (uint32_t y = top; y < bottom; ++y, first_row += stride) {
        uint32_t first, last;
        if (!fill_changed(first_row, span, colour, &first, &last)) continue;
        if (!changed) changed_top = y;
        changed = true;
        changed_bottom = y + 1;
        changed_left = min_u32(changed_left, first);
        changed_right = max_u32(changed_right, last + 1);
    }
    if (changed) grow_dirty_rect(left + changed_left, changed_top, left + changed_right, changed_bottom);
}

void FrameBuffer::fill_rect(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t colour) {
    if (!ready) return;
    uint32_t left = max_u32(x, clip_left);
    uint32_t top = max_u32(y, clip_top);
    const uint64_t x_end = static_cast<uint64_t>(x) + w;
    const uint64_t y_end = static_cast<uint64_t>(y) + h;
    uint32_t right = x_end < clip_right ? static_cast<uint32_t>(x_end) : clip_right;
    uint32_t bottom = y_end < clip_bottom ? static_cast<uint32_t>(y_end) : clip_bottom;
    if (left >= right || top >= bottom) return;

    if (selected_process == 1 && background_buffer != nullptr) {
        fill_layer_rows(background_buffer + top * width + left, width, left, top, right, bottom, colour);
        return;
    }
    if (selected_process >= 2) {
        if (selected_window == nullptr) return;
        Window& window = *selected_window;
        left = max_u32(left, window.x);
        top = max_u32(top, window.y);
        right = min_u32(right, window.x + window.width);
        bottom = min_u32(bottom, window.y + window.height);
        if (left >= right || top >= bottom) return;
        fill_layer_rows(&window_pixel(window, left, top), window.width, left, top, right, bottom, colour);
        return;
    }
    const uint32_t span = right - left;
    if (back_buffer == nullptr) {
        for (uint32_t row = top; row < bottom; ++row)
            with_hardware_row(row, [&](auto hardware) { fill_hardware(hardware + left, span, colour); });
        return;
    }
    if (frame_active) {
        fill_layer_rows(back_buffer + top * width + left, width, left, top, right, bottom, colour);
        return;
    }
    for (uint32_t row = top; row < bottom; ++row) {
        const uint32_t index = row * width + left;
        with_hardware_row(row, [&](auto hardware) {
            fill_presented(back_buffer + index, presented_buffer + index, hardware + left, span, colour);
        });
    }
}

void FrameBuffer::blit_row(uint32_t x, uint32_t y, const volatile uint32_t* source, uint32_t count) {
    if (!ready || y < clip_top || y >= clip_bottom || x >= width) return;
    if (count > width - x) count = width - x;
    uint32_t left = max_u32(x, clip_left);
    uint32_t right = min_u32(x + count, clip_right);
    if (left >= right) return;

    // The destination of column `left` and how the row is written.
    uint32_t* row = nullptr;
    enum { LAYER, SCREEN, HARDWARE } mode = LAYER;
    if (selected_process == 1 && background_buffer != nullptr) {
        row = background_buffer + y * width + left;
    } else if (selected_process >= 2) {
        if (selected_window == nullptr) return;
        Window& window = *selected_window;
        if (y < window.y || y - window.y >= window.height) return;
        left = max_u32(left, window.x);
        right = min_u32(right, window.x + window.width);
        if (left >= right) return;
        row = &window_pixel(window, left, y);
    } else if (back_buffer == nullptr) {
        mode = HARDWARE;
    } else {
        row = back_buffer + y * width + left;
        mode = frame_active ? LAYER : SCREEN;
    }
    source += left - x;
    const uint32_t span = right - left;

    if (mode == HARDWARE) {
        for (uint32_t i = 0; i < span; ++i) {
            uint32_t colour;
            if (blit_colour(source[i], read_hardware(left + i, y), &colour)) write_hardware(left + i, y, colour);
        }
        return;
    }
    if (mode == SCREEN) {
        uint32_t* presented = presented_buffer + y * width + left;
        with_hardware_row(y, [&](auto hardware_row) {
            auto hardware = hardware_row + left;
            for (uint32_t i = 0; i < span; ++i) {
                uint32_t colour;
                if (!blit_colour(source[i], row[i], &colour) || row[i] == colour) continue;
                row[i] = colour;
                presented[i] = colour;
                hardware[i] = colour;
            }
        });
        return;
    }
    uint32_t first = span, last = 0;
    for (uint32_t i = 0; i < span; ++i) {
        uint32_t colour;
        if (!blit_colour(source[i], row[i], &colour) || row[i] == colour) continue;
        row[i] = colour;
        if (first == span) first = i;
        last = i;
    }
    if (frame_active && first != span) grow_dirty_rect(left + first, y, left + last + 1, y + 1);
}

// ---------------------------------------------------------------------------
// Text

void FrameBuffer::draw_char(uint32_t x, uint32_t y, char ch, uint32_t colour) {
    if (x >= width || y >= height) return;
    const unsigned char* glyph = font8x16_glyph(ch);
    const uint32_t rows = min_u32(FONT8X16_GLYPH_HEIGHT, height - y);
    const uint32_t columns = min_u32(FONT8X16_GLYPH_WIDTH, width - x);
    for (uint32_t row = 0; row < rows; ++row)
        for (uint32_t column = 0; column < columns; ++column)
            if (glyph_bit(glyph, row, column)) draw_pixel(x + column, y + row, colour);
}

void FrameBuffer::draw_char_scaled(uint32_t x, uint32_t y, char ch, uint32_t colour, uint32_t scale) {
    if (scale < 1 || scale > MAX_SCALE || x >= width || y >= height) return;
    const unsigned char* glyph = font8x16_glyph(ch);
    const uint32_t rows = min_u32(FONT8X16_GLYPH_HEIGHT * scale, height - y);
    const uint32_t columns = min_u32(FONT8X16_GLYPH_WIDTH * scale, width - x);
    for (uint32_t i = 0; i < rows; ++i)
        for (uint32_t j = 0; j < columns; ++j)
            if (glyph_bit(glyph, i / scale, j / scale)) draw_pixel(x + j, y + i, colour);
}

void FrameBuffer::draw_string(uint32_t x, uint32_t y, const char* text, uint32_t colour) {
    if (text == nullptr) return;
    uint32_t cursor_x = x;
    uint32_t cursor_y = y;
    for (const char* p = text; *p != '\0'; ++p) {
        if (cursor_y >= height) return;
        if (*p == '\n') {
            if (cursor_y > 0xFFFFFFFFu - LINE_SPACING) return;
            cursor_x = x;
            cursor_y += LINE_SPACING;
            continue;
        }
        draw_char(cursor_x, cursor_y, *p, colour);
        if (cursor_x > 0xFFFFFFFFu - CHAR_ADVANCE) return;
        cursor_x += CHAR_ADVANCE;
    }
}

// ---------------------------------------------------------------------------
// Window table

Window* FrameBuffer::find_window(uint32_t owner) {
    if (owner == 0) return nullptr;  // 0 marks a free record, never an owner
    for (Window& window : windows)
        if (window.owner == owner) return &window;
    return nullptr;
}

void FrameBuffer::select_process(uint32_t id) {
    selected_process = id;
    selected_window = id >= 2 ? find_window(id) : nullptr;
}

bool FrameBuffer::window_fits(uint32_t x, uint32_t y, uint32_t w, uint32_t h) const {
    return x < width && y < height && width - x >= w && height - y >= h;
}

// The window's rectangle becomes the area to recompose. Outside a frame it
// replaces the dirty rectangle and is composed at once; inside a frame it
// joins the frame's dirty rectangle, so that what the frame has drawn so far
// is neither shown early nor dropped, and end_frame composes both.
void FrameBuffer::present_window_rect(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    const uint32_t left = min_u32(x, width);
    const uint32_t top = min_u32(y, height);
    const uint32_t right = x + w;
    const uint32_t bottom = y + h;
    if (frame_active) {
        grow_dirty_rect(left, top, right, bottom);
        return;
    }
    dirty_left = left;
    dirty_top = top;
    dirty_right = right;
    dirty_bottom = bottom;
    compose_dirty();
}

bool FrameBuffer::register_window(uint32_t owner, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    if (owner <= 1 || find_window(owner) != nullptr) return false;
    if (w == 0 || h == 0 || !window_fits(x, y, w, h)) return false;

    Window* record = nullptr;
    for (Window& window : windows) {
        if (window.owner == 0) {
            record = &window;
            break;
        }
    }
    if (record == nullptr) return false;

    // The window lies on a screen of at most 4194304 pixels, so the size
    // cannot wrap.
    const unsigned long count = static_cast<unsigned long>(w) * h;
    mem::MemAlloc heap;
    uint32_t* pixels = static_cast<uint32_t*>(heap.try_kmalloc(count * 4));
    if (pixels == nullptr) return false;
    for (unsigned long i = 0; i < count; ++i) pixels[i] = 0;

    ++window_sequence;
    *record = Window{owner, x, y, w, h, window_sequence, pixels, true};
    if (owner == selected_process) selected_window = record;
    return true;
}

bool FrameBuffer::move_window(uint32_t owner, uint32_t x, uint32_t y) {
    Window* window = find_window(owner);
    if (window == nullptr || !window_fits(x, y, window->width, window->height)) return false;
    if (window->x == x && window->y == y) return true;

    const uint32_t old_left = window->x;
    const uint32_t old_top = window->y;
    const uint32_t old_right = window->x + window->width;
    const uint32_t old_bottom = window->y + window->height;
    const uint32_t new_right = x + window->width;
    const uint32_t new_bottom = y + window->height;
    if (frame_active) {
        grow_dirty_rect(old_left, old_top, old_right, old_bottom);
        grow_dirty_rect(x, y, new_right, new_bottom);
        window->x = x;
        window->y = y;
        return true;
    }
    dirty_left = min_u32(old_left, x);
    dirty_top = min_u32(old_top, y);
    dirty_right = max_u32(old_right, new_right);
    dirty_bottom = max_u32(old_bottom, new_bottom);
    window->x = x;
    window->y = y;
    compose_dirty();
    return true;
}

bool FrameBuffer::set_window_visible(uint32_t owner, bool visible) {
    Window* window = find_window(owner);
    if (window == nullptr) return false;
    if (window->visible == visible) return true;
    window->visible = visible;
    present_window_rect(window->x, window->y, window->width, window->height);
    return true;
}

bool FrameBuffer::raise_window(uint32_t owner) {
    Window* window = find_window(owner);
    if (window == nullptr) return false;
    ++window_sequence;
    window->z = window_sequence;
    present_window_rect(window->x, window->y, window->width, window->height);
    return true;
}

void FrameBuffer::unregister_window(uint32_t owner) {
    Window* window = find_window(owner);
    if (window == nullptr) return;
    mem::MemAlloc heap;
    heap.kfree(window->pixels);
    if (window == selected_window) {
        selected_window = nullptr;
        selected_process = 0;
    }
    const uint32_t x = window->x, y = window->y, w = window->width, h = window->height;
    *window = Window{0, 0, 0, 0, 0, 0, nullptr, false};
    present_window_rect(x, y, w, h);
}

uint32_t FrameBuffer::window_at(uint32_t x, uint32_t y) const {
    if (in_raised_area(x, y)) return 1;
    const Window* front = nullptr;
    for (const Window& window : windows) {
        if (window.owner == 0 || !window.visible || !window_contains(window, x, y)) continue;
        if (front == nullptr || window.z > front->z) front = &window;
    }
    return front != nullptr ? front->owner : 1;
}

uint32_t FrameBuffer::front_window_owner() const {
    const Window* front = nullptr;
    for (const Window& window : windows) {
        if (window.owner == 0 || !window.visible) continue;
        if (front == nullptr || window.z > front->z) front = &window;
    }
    return front != nullptr ? front->owner : 0;
}

uint32_t FrameBuffer::free_window_records() const {
    uint32_t count = 0;
    for (const Window& window : windows) count += window.owner == 0 ? 1 : 0;
    return count;
}

bool FrameBuffer::find_place(uint32_t w, uint32_t h, uint32_t rows, uint32_t title_rows, uint32_t* x,
                             uint32_t* y) const {
    if (w == 0 || h == 0 || w > width || h > height) return false;
    if (rows == 0 || rows > height || h > rows) rows = height;
    const uint32_t last_x = width - w;
    const uint32_t last_y = rows - h;
    // Whether a window at (left, top) leaves every visible title bar whole.
    auto free_at = [&](uint32_t left, uint32_t top) {
        for (const Window& window : windows) {
            if (window.owner == 0 || !window.visible) continue;
            const uint32_t strip_bottom = window.y + min_u32(title_rows, window.height);
            if (left < window.x + window.width && window.x < left + w && top < strip_bottom && window.y < top + h)
                return false;
        }
        return true;
    };
    const uint32_t wished_x = min_u32(*x, last_x);
    const uint32_t wished_y = min_u32(*y, last_y);
    constexpr uint32_t CASCADE_STEP_X = 24;
    constexpr uint32_t GRID = 4;
    const uint32_t step_y = title_rows > 0 ? title_rows : 1;
    for (uint32_t left = wished_x, top = wished_y; left <= last_x && top <= last_y;
         left += CASCADE_STEP_X, top += step_y) {
        if (free_at(left, top)) {
            *x = left;
            *y = top;
            return true;
        }
    }
    for (uint32_t top = 0; top <= last_y; top += GRID) {
        for (uint32_t left = 0; left <= last_x; left += GRID) {
            if (free_at(left, top)) {
                *x = left;
                *y = top;
                return true;
            }
        }
    }
    *x = wished_x;
    *y = wished_y;
    return true;
}

bool FrameBuffer::in_raised_area(uint32_t x, uint32_t y) const {
    return x >= raised_left && x < raised_right && y >= raised_top && y < raised_bottom;
}

bool FrameBuffer::set_raised_area(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    const bool lower = w == 0 || h == 0;
    if (!lower && !window_fits(x, y, w, h)) return false;
    const uint32_t old_left = raised_left, old_top = raised_top;
    const uint32_t old_right = raised_right, old_bottom = raised_bottom;
    raised_left = lower ? 0 : x;
    raised_top = lower ? 0 : y;
    raised_right = lower ? 0 : x + w;
    raised_bottom = lower ? 0 : y + h;
    // Both places change: the old one shows the windows again, the new one
    // covers them.
    if (old_left < old_right && old_top < old_bottom) {
        if (!lower) {
            x = min_u32(x, old_left);
            y = min_u32(y, old_top);
            w = max_u32(raised_right, old_right) - x;
            h = max_u32(raised_bottom, old_bottom) - y;
        } else {
            x = old_left;
            y = old_top;
            w = old_right - old_left;
            h = old_bottom - old_top;
        }
    } else if (lower) {
        return true;
    }
    present_window_rect(x, y, w, h);
    return true;
}

// ---------------------------------------------------------------------------
// Composition

void FrameBuffer::compose_dirty() {
    if (background_buffer == nullptr || presented_buffer == nullptr || back_buffer == nullptr) return;
    if (dirty_left >= dirty_right || dirty_top >= dirty_bottom) return;

    const uint32_t left = dirty_left;
    const uint32_t right = min_u32(dirty_right, width);
    const uint32_t bottom = min_u32(dirty_bottom, height);

    // The visible windows front to back: larger z first; of equal z the
    // later record first, as a pixel-by-pixel walk of the table in order
    // with "z >= best" lets the later one win.
    const Window* order[MAX_WINDOWS];
    unsigned order_count = 0;
    for (const Window& window : windows) {
        if (window.owner == 0 || !window.visible) continue;
        unsigned at = 0;
        while (at < order_count && order[at]->z > window.z) ++at;
        for (unsigned n = order_count; n > at; --n) order[n] = order[n - 1];
        order[at] = &window;
        ++order_count;
    }

    for (uint32_t y = dirty_top; y < bottom && left < right; ++y) {
        // The windows on this row that reach into [left, right), front to
        // back, and the column edges where the set of covering windows changes.
        const Window* on_row[MAX_WINDOWS];
        unsigned on_row_count = 0;
        uint32_t edges[2 * MAX_WINDOWS + 4];
        unsigned edge_count = 0;
        edges[edge_count++] = left;
        edges[edge_count++] = right;
        // The raised area on this row: its columns show the background.
        const bool raised_row = y >= raised_top && y < raised_bottom && raised_left < right && raised_right > left;
        if (raised_row) {
            if (raised_left > left) edges[edge_count++] = raised_left;
            if (raised_right < right) edges[edge_count++] = raised_right;
        }
        for (unsigned n = 0; n < order_count; ++n) {
            const Window& window = *order[n];
            if (y < window.y || y - window.y >= window.height) continue;
            const uint32_t window_right = window.x + window.width;
            if (window.x >= right || window_right <= left) continue;
            on_row[on_row_count++] = &window;
            if (window.x > left) edges[edge_count++] = window.x;
            if (window_right < right) edges[edge_count++] = window_right;
        }
        for (unsigned i = 1; i < edge_count; ++i) {  // insertion sort of at most 18 values
            const uint32_t edge = edges[i];
            unsigned j = i;
            for (; j > 0 && edges[j - 1] > edge; --j) edges[j] = edges[j - 1];
            edges[j] = edge;
        }

        const uint32_t row = y * width;
        for (unsigned e = 0; e + 1 < edge_count; ++e) {
            const uint32_t start = edges[e];
            const uint32_t end = edges[e + 1];
            if (start >= end) continue;
            // Every window edge is a span edge, so a window on this row
            // either covers the whole span or none of it.
            const uint32_t* layers[MAX_WINDOWS];
            unsigned layer_count = 0;
            const bool raised = raised_row && raised_left <= start && raised_right >= end;
            for (unsigned n = 0; n < on_row_count && !raised; ++n) {
                const Window& window = *on_row[n];
                if (window.x <= start && window.x + window.width >= end)
                    layers[layer_count++] = window.pixels + (y - window.y) * window.width + (start - window.x);
            }
            with_hardware_row(y, [&](auto hardware_row) {
                compose_span(background_buffer + row + start, layers, layer_count, back_buffer + row + start,
                             presented_buffer + row + start, hardware_row + start, end - start);
            });
        }
    }
    reset_dirty();
}

}  // namespace graphics
