// The frame buffer: the boot loader's linear 32-bit RGB screen, three RAM
// copies of it, the window table, a clip rectangle, a dirty rectangle and the
// drawing primitives.
//
// Pixels are 0xAARRGGBB (red in bits 16-23). A 32-bit hardware buffer with
// that layout receives the value unchanged; any other direct-colour layout
// of 15, 16, 24 or 32 bits gets each pixel converted as it is written (see
// pixel_format.h). In a window's pixels a top byte of 0 means transparent.
// RAM buffers are width x height pixels, row stride `width`; the hardware
// buffer has a row stride of `pitch` bytes. Rectangles are half-open.
//
// Drawing target (`select_process`): 0 = the screen itself (back buffer,
// presented buffer and hardware), 1 = the window background layer, 2 or more
// = the window of the process with that id.
//
// The picture, back to front: the background layer (the desktop's), the
// visible windows by stacking number, then the raised area: one rectangle of
// the background layer composed in front of every window (the desktop's
// menus, dialogs and full-screen console). Clicks inside it belong to the
// background's owner.
//
// The object has no lock; callers are serialised by the kernel lock.
#pragma once

#include <stdint.h>

#include "graphics/pixel_format.h"

namespace mem {
struct multiboot_info;
class Vmm;
}  // namespace mem

namespace graphics {

// At most this many windows exist at once.
constexpr unsigned long MAX_WINDOWS = 7;

// One record of the window table. `owner` 0 marks a free record.
struct Window {
    uint32_t owner;     // owning process id (never 0 or 1 for a window in use)
    uint32_t x, y;      // top-left pixel on the screen
    uint32_t width;     // at least 1; x + width <= screen width
    uint32_t height;    // at least 1; y + height <= screen height
    uint32_t z;         // stacking number, larger is in front, unique
    uint32_t* pixels;   // width x height, row-major, owned by the record
    bool visible;
};

class FrameBuffer {
public:
    // Zeroes the object, then accepts the Multiboot frame buffer only if it is
    // present, direct RGB of 15, 16, 24 or 32 bpp whose colour fields make a
    // pixel format (pixel_format_make), 1..4194304 pixels, pitch >= width *
    // bytes per pixel, pitch * height fits in 32 bits and the whole buffer
    // lies below 0xFFC00000. Otherwise width and height stay 0 and the object
    // is unusable. `info` may be null.
    explicit FrameBuffer(mem::multiboot_info* info);

    // Identity-maps the hardware buffer, allocates the back, presented and
    // background buffers, paints the screen 0xFF1E1E1E and logs the result.
    // Does nothing more once ready; an unusable frame buffer only logs.
    void initialize(mem::Vmm& vmm);
    // For a stop message before paging exists: marks an accepted hardware
    // buffer usable at its physical address, with no RAM buffers, so that
    // drawing goes straight to the screen. Nothing for an unusable one.
    void initialize_unmapped();

    uint32_t get_buffer_address() const { return buffer; }
    uint32_t get_pitch() const { return pitch; }
    uint32_t get_width() const { return width; }
    uint32_t get_height() const { return height; }
    // Bits per hardware pixel (15, 16, 24 or 32; 0 when unusable).
    uint32_t get_bpp() const { return bpp; }
    // The hardware buffer is mapped and may be written.
    bool is_ready() const { return ready; }
    // A frame is open (between begin_frame and end_frame/abort_frame).
    bool is_frame_active() const { return frame_active; }

    // Clip := (x, y, w, h) clamped to the screen; may be empty.
    void set_clip(uint32_t x, uint32_t y, uint32_t w, uint32_t h);
    // Clip := the whole screen.
    void reset_clip();
    // Dirty := union of dirty and (left, top, right, bottom); the right and
    // bottom edges are limited to the screen.
    void mark_dirty(uint32_t left, uint32_t top, uint32_t right, uint32_t bottom);

    // Opens a frame: fails if one is open or a RAM buffer is missing.
    // While it is open, drawing only updates layers and grows the dirty rectangle.
    bool begin_frame();
    // Composes the dirty rectangle and closes an open frame.
    void end_frame();
    // Closes the frame without composing and resets the clip to the screen.
    void abort_frame();

    // One pixel into the current target, inside the clip; an unchanged colour
    // is not written again.
    void draw_pixel(uint32_t x, uint32_t y, uint32_t colour);
    // One pixel straight into the hardware buffer: no clip, no RAM buffer.
    void draw_hardware_pixel(uint32_t x, uint32_t y, uint32_t colour);
    // The current target's pixel (0 when not ready or outside the screen).
    uint32_t get_pixel(uint32_t x, uint32_t y) const;
    // What is on the screen, without the mouse pointer.
    uint32_t get_presented_pixel(uint32_t x, uint32_t y) const;
    // Fills the clip rectangle of the current target.
    void clear(uint32_t colour);

    // The rectangle (x, y, w, h) in `colour`, with exactly the effect of
    // draw_pixel on each of its pixels: clipped, into the current target,
    // unchanged pixels left alone (so the dirty rectangle grows only by the
    // pixels that changed, and outside a frame the screen target writes only
    // those to the hardware). Edges past 2^32 are limited to the screen.
    void fill_rect(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t colour);
    // One row of an image: source pixel k goes to (x + k, y) for k < count,
    // exactly as call 15 draws it pixel by pixel: alpha 0 is skipped, alpha
    // 255 is drawn with draw_pixel, any other alpha draws 0xFF000000 | the
    // per-channel blend (source * alpha + get_pixel * (255 - alpha)) / 255.
    // Pixels right of the screen are dropped; each source word is read once.
    void blit_row(uint32_t x, uint32_t y, const volatile uint32_t* source, uint32_t count);

    // One 8x16 glyph, foreground pixels only (values >= 128 draw '?').
    void draw_char(uint32_t x, uint32_t y, char ch, uint32_t colour);
    // One glyph magnified by `scale` (1..16), foreground pixels only.
    void draw_char_scaled(uint32_t x, uint32_t y, char ch, uint32_t colour, uint32_t scale);
    // A NUL-terminated text: characters 8 pixels apart, "\n" starts a line
    // 18 pixels lower at the starting x. A null text draws nothing.
    void draw_string(uint32_t x, uint32_t y, const char* text, uint32_t colour);

    // Window table lookup: the first record owned by `owner`, or null (also
    // for 0, which marks a free record).
    Window* find_window(uint32_t owner);
    // Sets the drawing target (0 screen, 1 background, >= 2 a process's window).
    void select_process(uint32_t id);

    // Gives process `owner` a window at (x, y) of width x height pixels, all
    // transparent, visible and in front of every other window. Fails, leaving
    // the table unchanged, for owner 0 or 1, an owner that already has a
    // window, an empty size, a window not entirely on the screen, a full
    // table (7 windows) or a refused heap allocation. Composes nothing; if
    // `owner` is the drawing target, the new window becomes its layer.
    bool register_window(uint32_t owner, uint32_t x, uint32_t y, uint32_t width, uint32_t height);
    // Moves the window of `owner` to (x, y); fails if there is none or it
    // would not lie entirely on the screen. An unchanged position succeeds
    // at once. Inside a frame the old and new places join the dirty
    // rectangle and show at end_frame; outside one they are composed now.
    bool move_window(uint32_t owner, uint32_t x, uint32_t y);
    // Shows or hides the window of `owner`; fails if there is none, succeeds
    // without effect when the state is unchanged. Outside a frame the
    // window's rectangle is composed at once; inside one it joins the dirty
    // rectangle and shows at end_frame.
    bool set_window_visible(uint32_t owner, bool visible);
    // Puts the window of `owner` in front of all others (even if it already
    // is) and recomposes its rectangle as set_window_visible does; fails if
    // there is none.
    bool raise_window(uint32_t owner);
    // Removes the window of `owner`, if any: frees its pixels, resets the
    // drawing target to 0 when it was that window, and recomposes the
    // uncovered rectangle as set_window_visible does.
    void unregister_window(uint32_t owner);
    // The owner of the front-most visible window containing (x, y), its
    // transparent pixels included; 1 (the background, the desktop) if none
    // or when (x, y) lies in the raised area.
    uint32_t window_at(uint32_t x, uint32_t y) const;
    // The owner of the front-most visible window, or 0 when none is visible.
    uint32_t front_window_owner() const;
    // Records of the window table not in use (0 to MAX_WINDOWS).
    uint32_t free_window_records() const;
    // A place for a new w x h window: wholly inside the top `rows` rows (0
    // or more than the height: all) and covering no part of the top
    // `title_rows` rows of any visible window. Tried in order: the wished
    // place (x, y) moved onto the area, then a cascade from it in steps of
    // (24, title_rows) while it stays in the area, then every place on a
    // 4-pixel grid row by row; when none is free, the wished place. False
    // only when the window is larger than the screen.
    bool find_place(uint32_t w, uint32_t h, uint32_t rows, uint32_t title_rows, uint32_t* x, uint32_t* y) const;

    // Makes (x, y, w, h) of the background layer the raised area, in front
    // of every window; an empty size lowers it. Fails, leaving it as it was,
    // for a non-empty rectangle not entirely on the screen. The old and the
    // new area are recomposed as set_window_visible does.
    bool set_raised_area(uint32_t x, uint32_t y, uint32_t w, uint32_t h);
    // Whether (x, y) lies in the raised area.
    bool in_raised_area(uint32_t x, uint32_t y) const;

    // Recomputes the dirty rectangle from the background layer and the
    // visible windows (each pixel: the opaque pixel of the front-most visible
    // window covering it, else the background) into the back buffer, writes
    // to the hardware only pixels that differ from the presented buffer, and
    // resets the dirty rectangle. Does nothing without the background and
    // presented buffers or with an empty dirty rectangle.
    void compose_dirty();

private:
    friend class FrameBufferInspector;  // host tests look at the state

    bool in_clip(uint32_t x, uint32_t y) const;
    void grow_dirty(uint32_t x, uint32_t y);
    void grow_dirty_rect(uint32_t left, uint32_t top, uint32_t right, uint32_t bottom);
    void reset_dirty();
    bool window_fits(uint32_t x, uint32_t y, uint32_t w, uint32_t h) const;
    void present_window_rect(uint32_t x, uint32_t y, uint32_t w, uint32_t h);
    void fill_layer_rows(uint32_t* first_row, uint32_t stride, uint32_t left, uint32_t top, uint32_t right,
                         uint32_t bottom, uint32_t colour);
    void write_layer(uint32_t* slot, uint32_t x, uint32_t y, uint32_t colour);
    void write_screen(uint32_t x, uint32_t y, uint32_t colour);
    void write_hardware(uint32_t x, uint32_t y, uint32_t colour);
    uint32_t read_hardware(uint32_t x, uint32_t y) const;
    // Calls `action` with hardware row y from pixel 0: a `volatile uint32_t*`
    // for the direct format, else a PixelRow that converts each store.
    template <class Action>
    void with_hardware_row(uint32_t y, Action&& action);

    uint32_t buffer;
    uint32_t width;
    uint32_t height;
    uint32_t pitch;
    uint32_t bpp;
    PixelFormat format;
    uint32_t* back_buffer;
    uint32_t* presented_buffer;
    uint32_t* background_buffer;
    Window windows[MAX_WINDOWS];
    Window* selected_window;
    uint32_t selected_process;
    uint32_t window_sequence;
    bool frame_active;
    bool ready;
    uint32_t clip_left, clip_top, clip_right, clip_bottom;
    uint32_t dirty_left, dirty_top, dirty_right, dirty_bottom;
    uint32_t raised_left, raised_top, raised_right, raised_bottom;  // empty: lowered
};

}  // namespace graphics
