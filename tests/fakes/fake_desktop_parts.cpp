// Stand-ins for the console, the picture loader and the wallpaper dialog
// (see fake_desktop_parts.h).
#include "fake_desktop_parts.h"

#include <cstring>

#include "desktop/desktop.h"
#include "desktop/wallpaper.h"

namespace fake_desktop_parts {

// Replaces the console, picture loader and wallpaper dialog with functions that record calls, set
// a few Desktop flags or do nothing. The tallies share one static Record, built on the first call
// and handed out by reference, so counts run on across tests until reset() assigns a fresh one.
// The loaders report failure every time, which keeps the desktop on its path without a picture.
Record& seen() {
    static Record record;
    return record;
}

void reset() { seen() = Record{}; }

}  // namespace fake_desktop_parts

namespace console {
void shell_init(Shell& shell) { std::memset(&shell, 0, sizeof(shell)); }
void shell_pump_log(Shell&) {}
void shell_pump_child(Shell&) {}
void shell_key(Shell&, uint32_t code) { fake_desktop_parts::seen().console_keys.push_back(code); }
void paint_console_screen(Shell&, uint32_t, uint32_t) { ++fake_desktop_parts::seen().console_paints; }
}  // namespace console

namespace desktop {
bool load_png_scaled(const char*, uint32_t, uint32_t, Image* out, FitMode) {
    if (out != nullptr) *out = Image{};
    return false;
}
LoadedPair load_png_scaled_twice(const char*, uint32_t first_width, uint32_t first_height, Image* first,
                                 uint32_t second_width, uint32_t second_height, Image* second, FitMode) {
    // A zero width or height leaves that picture's Image untouched: with 1024 x 768 and 0 x 0,
    // only the first is cleared.
    if (first_width != 0 && first_height != 0 && first != nullptr) *first = Image{};
    if (second_width != 0 && second_height != 0 && second != nullptr) *second = Image{};
    return {false, false};
}
LoadFailure png_load_failure(const char*, uint32_t, uint32_t) { return LoadFailure::unreadable; }
void scan_wallpapers(Desktop&) {}
void note_wallpaper(Desktop& d) { d.wallpaper_covers_screen = false; }
void open_wallpaper_dialog(Desktop& d) {
    // Opening the dialog closes both menus, so the three flags are never left set together here.
    d.context_menu_open = false;
    d.start_menu_open = false;
    d.wallpaper_dialog_open = true;
}
void paint_wallpaper_dialog(Desktop&) {}
// Where the real dialog lies on a 1024 x 768 screen.
void wallpaper_dialog_rect(const Desktop&, int32_t& x, int32_t& y, uint32_t& width, uint32_t& height) {
    // The rectangle is fixed whatever the Desktop holds: x runs from 252 to 771 and y from 155 to
    // 574.
    x = 252;
    y = 155;
    width = 520;
    height = 420;
}
void wallpaper_dialog_click(Desktop&, int32_t, int32_t) { ++fake_desktop_parts::seen().wallpaper_clicks; }
void wallpaper_dialog_key(Desktop&, uint32_t) { ++fake_desktop_parts::seen().wallpaper_keys; }
}  // namespace desktop
