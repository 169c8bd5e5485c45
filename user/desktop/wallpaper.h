// The wallpaper dialog ("Ekran ayarlari"): the list of PNG files in /home,
// choosing one with the mouse or the keyboard, and applying it. The
// routines change the Desktop's state; the caller repaints afterwards.
#pragma once

#include <stdint.h>

namespace desktop {

struct Desktop;

// Rebuilds the wallpaper list from /home.
void scan_wallpapers(Desktop& desktop);
// Closes the right-click and start menus, opens the dialog with a fresh list.
void open_wallpaper_dialog(Desktop& desktop);
void paint_wallpaper_dialog(Desktop& desktop);
// The dialog's rectangle on the screen.
void wallpaper_dialog_rect(const Desktop& desktop, int32_t& x, int32_t& y, uint32_t& width, uint32_t& height);
void wallpaper_dialog_click(Desktop& desktop, int32_t x, int32_t y);
void wallpaper_dialog_key(Desktop& desktop, uint32_t code);
// Loads the selected file as the new wallpaper, or sets the error line.
void apply_wallpaper(Desktop& desktop);
// Records whether the current wallpaper covers the whole screen with opaque
// pixels; called whenever the wallpaper changes.
void note_wallpaper(Desktop& desktop);

}  // namespace desktop
