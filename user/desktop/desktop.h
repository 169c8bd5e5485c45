// The desktop's state and its shell: the background with the wallpaper,
// the desktop icons, the taskbar with the start button, task buttons and
// clock, the start menu, the right-click menu, the system information
// window, the shutdown error dialog and the "no free window" dialog, and
// the handlers that the main loop gives keys and mouse events to.
//
// The menus, dialogs and the information window (at most one of them is
// open) and the full-screen console lie in the desktop's raised area: the
// part of its background layer the kernel composes in front of every
// application window, whose clicks are the desktop's (call 38 with
// WINDOW_CREATE_RAISED_AREA). Raising it gives the desktop the keys; when
// the focus goes elsewhere (a click into a window), what was open closes.
//
// One Desktop exists, on main's stack; every routine takes it by reference.
#pragma once

#include <stdint.h>

#include "abi/keys.h"
#include "abi/records.h"
#include "console/shell.h"
#include "desktop/images.h"

namespace desktop {

// Application ids are 1 to 9; arrays indexed by id have one unused entry 0.
constexpr uint32_t APP_SLOTS = 10;
constexpr uint32_t APP_COUNT = 9;
constexpr uint32_t TERMINAL_APP = 2;
// Start-menu commands after the applications.
constexpr uint32_t MENU_ABOUT = 10;
constexpr uint32_t MENU_CONSOLE = 11;
constexpr uint32_t MENU_POWER_OFF = 12;
constexpr uint32_t MAX_WALLPAPERS = 32;

constexpr uint32_t TASKBAR_HEIGHT = 38;
constexpr uint32_t CONTEXT_MENU_WIDTH = 176;
constexpr uint32_t CONTEXT_MENU_HEIGHT = 38;

struct AppEntry {
    uint32_t id;
    const char* path;
    const char* title;  // the process name
    const char* menu_label;
    const char* task_label;
    const char* icon_path;
};

// The nine applications, in id order.
extern const AppEntry app_table[APP_COUNT];

struct Desktop {
    uint32_t screen_width;
    uint32_t screen_height;
    console::Shell shell;
    uint32_t app_pids[APP_SLOTS];
    uint32_t foreground_app;
    Image large_icons[APP_SLOTS];
    Image small_icons[APP_SLOTS];
    bool app_running[APP_SLOTS];
    bool about_open;
    bool start_menu_open;
    bool shutdown_error_open;
    bool context_menu_open;
    bool wallpaper_dialog_open;
    bool wallpaper_error;
    bool window_full_open;   // "Pencere acilamadi: en fazla 7 pencere"
    uint32_t menu_highlight;  // start-menu item chosen by the keys, 1..12; 0 none
    // Free window records as the kernel last reported them (-1: unknown).
    long free_windows;
    abi::DirectoryEntry wallpapers[MAX_WALLPAPERS];
    uint32_t wallpaper_count;
    uint32_t wallpaper_selected;
    uint32_t wallpaper_first;
    int32_t context_menu_x;
    int32_t context_menu_y;
    Image wallpaper;
    // The wallpaper fills the screen with opaque pixels, so a repaint need
    // not clear the background under it (see note_wallpaper).
    bool wallpaper_covers_screen;
    bool console_mode;
    // The start wallpaper could not be loaded for lack of memory: the desktop
    // says so on screen while no wallpaper is shown.
    bool wallpaper_no_memory;
    // The last application start failed for lack of memory: said on screen
    // until an application starts.
    bool app_no_memory;
    int32_t cursor_x;
    int32_t cursor_y;
    uint8_t last_buttons;
};

// The top of the taskbar: max(screen height, 38) - 38.
uint32_t taskbar_y(const Desktop& desktop);

// Builds the desktop: flags cleared, console reset, screen size, pointer at
// the centre, icons, wallpaper and wallpaper list loaded.
void desktop_init(Desktop& desktop, uint32_t screen_width, uint32_t screen_height);

// Starts application `id` (1..9), or brings it forward when it runs.
void launch_app(Desktop& desktop, uint32_t id);
// Brings running application `id` forward.
void focus_app(Desktop& desktop, uint32_t id);
// Paints the whole background layer in one frame (the console in console mode).
void repaint_all(Desktop& desktop);
// Paints the taskbar, its buttons and the clock (the caller opens the frame).
void paint_taskbar(Desktop& desktop);
void on_key(Desktop& desktop, uint32_t code);
// Whether a menu, dialog or the information window is open (the console
// is not counted).
bool top_open(const Desktop& desktop);
// Closes every menu, dialog and the information window.
void close_top(Desktop& desktop);
void on_mouse(Desktop& desktop, const abi::InputEvent& event);
// The action of start-menu item `id` (1..12).
void start_menu_select(Desktop& desktop, uint32_t id);

}  // namespace desktop
