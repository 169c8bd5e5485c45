// The wallpaper dialog ("Ekran ayarlari"): the PNG files of /home listed in
// a scrolling box, picked with the mouse or the arrow keys, and applied as
// the new wallpaper in cover mode. Nothing here repaints: the desktop
// repaints after every routine that changes its state.
#include "abi/keys.h"
#include "desktop/wallpaper.h"

#include "desktop/desktop.h"
#include "runtime/syscalls.h"
#include "ui/widgets.h"

namespace desktop {
namespace {

constexpr uint32_t SCAN_LIMIT = 256;  // children looked at per directory
// Shared by painting, click mapping and scrolling, so a click lands on the row drawn under it.
constexpr uint32_t ROW_HEIGHT = 24;
// Holds the six characters of HOME_PREFIX, up to 89 of the name and the terminating zero.
constexpr uint32_t PATH_CAPACITY = 96;

constexpr char TITLE[] = "DIDED - Ekran ayarlari";
constexpr char EMPTY_TEXT[] = "ZARUD /home icinde PNG dosyasi yok";
// One text for each way apply_wallpaper can fail, an empty list included.
constexpr char ERROR_TEXT[] = "PNG acilamadi veya bellek yetersiz.";
constexpr char HOME_NAME[] = "home";
constexpr char HOME_PREFIX[] = "/home/";
constexpr char START_WALLPAPER[] = "landscape.png";

uint32_t min_u32(uint32_t a, uint32_t b) { return a < b ? a : b; }
uint32_t max_u32(uint32_t a, uint32_t b) { return a > b ? a : b; }
// a - b, or 0 when b is larger.
uint32_t less(uint32_t a, uint32_t b) { return a > b ? a - b : 0; }

// The dialog and its list box, from the screen size.
struct Layout {
    int32_t x, y;
    uint32_t width, height;
    int32_t list_x, list_y;
    uint32_t list_width, list_height;
};

// Recomputed from the screen size on each call, so painting, clicks and keys agree without stored
// geometry. The extra 38 in the vertical centring lifts the dialog 19 pixels above the middle. On
// an 800x600 screen it is 520x420 at (140, 71), with a 492x320 list at (154, 113).
Layout layout_of(const Desktop& desktop) {
    Layout l{};
    l.width = min_u32(520, less(desktop.screen_width, 20));
    l.height = min_u32(420, less(desktop.screen_height, 50));
    l.x = static_cast<int32_t>(less(desktop.screen_width, l.width) / 2);
    l.y = static_cast<int32_t>(less(desktop.screen_height, l.height + 38) / 2);
    l.list_x = l.x + 14;
    l.list_y = l.y + 42;
    l.list_width = less(l.width, 28);
    // Leaves 42 pixels above the list and 58 below it for the error text and buttons; raising the
    // height to 101 first keeps the subtraction from wrapping.
    l.list_height = max_u32(l.height, 101) - 100;
    return l;
}

// Counts whole rows inside the two-pixel border at top and bottom: a height of 320 gives 316 / 24
// = 13, and the 4 pixels left over belong to no row.
uint32_t visible_rows(uint32_t list_height) { return less(list_height, 4) / ROW_HEIGHT; }

int32_t signed_of(uint32_t value) { return static_cast<int32_t>(value); }

// Bounded by the capacity, because a directory entry's name may fill its array without a
// terminating zero.
uint32_t name_length(const char* name, uint32_t capacity) {
    uint32_t length = 0;
    while (length < capacity && name[length] != 0) ++length;
    return length;
}

// Case-sensitive. `wanted` must end in zero: the first difference or the shared terminator stops
// the loop, so a `wanted` shorter than the capacity is not read past its end. A name with no zero
// within the capacity never matches.
bool same_name(const char* name, uint32_t capacity, const char* wanted) {
    for (uint32_t i = 0; i < capacity; ++i) {
        if (name[i] != wanted[i]) return false;
        if (name[i] == 0) return true;
    }
    return false;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// At least four characters, ending in "." and p, n, g in either case.
bool is_png_name(const char* name, uint32_t capacity) {
    const uint32_t length = name_length(name, capacity);
    if (length < 4) return false;
    const char* tail = name + length - 4;
    return tail[0] == '.' && lower(tail[1]) == 'p' && lower(tail[2]) == 'n' && lower(tail[3]) == 'g';
}

void close_dialog(Desktop& desktop) { desktop.wallpaper_dialog_open = false; }

// start <= p < end.
bool within(int32_t p, int32_t start, int32_t end) { return p >= start && p < end; }

}  // namespace

// Finds /home among the root's children, then collects its PNG entries. The count is zeroed first,
// so a failed lookup leaves an empty list, which painting and apply_wallpaper both handle.
void scan_wallpapers(Desktop& desktop) {
    desktop.wallpaper_count = 0;
    desktop.wallpaper_first = 0;
    const long root = dided::file_root_inode();
    if (root < 0) return;

    abi::DirectoryEntry entry{};
    long home = -1;
    for (uint32_t index = 0; index < SCAN_LIMIT; ++index) {
        if (dided::directory_child(static_cast<uint32_t>(root), index, &entry) != 1) break;
        // The type test passes over a plain file that happens to be called "home".
        if (entry.type == abi::DIRECTORY_ENTRY_DIRECTORY && same_name(entry.name, sizeof(entry.name), HOME_NAME)) {
            home = static_cast<long>(entry.inode);
            break;
        }
    }
    if (home < 0) return;

    // SCAN_LIMIT counts children of any kind, not just pictures, so a PNG placed after the first
    // 256 children is not listed.
    for (uint32_t index = 0; index < SCAN_LIMIT && desktop.wallpaper_count < MAX_WALLPAPERS; ++index) {
        if (dided::directory_child(static_cast<uint32_t>(home), index, &entry) != 1) break;
        if (entry.type == abi::DIRECTORY_ENTRY_DIRECTORY || !is_png_name(entry.name, sizeof(entry.name))) continue;
        // is_png_name accepts a name that fills the whole array, but painting hands the name to
        // draw_text as a plain string, so it must end in zero.
        entry.name[sizeof(entry.name) - 1] = 0;
        // The count is still the index this entry is about to take, hence the selection is set
        // before the entry is stored.
        if (same_name(entry.name, sizeof(entry.name), START_WALLPAPER))
            desktop.wallpaper_selected = desktop.wallpaper_count;
        desktop.wallpapers[desktop.wallpaper_count++] = entry;
    }
    // Without START_WALLPAPER in the list the earlier selection stays, pulled back into range:
    // index 5 with three files becomes 2.
    if (desktop.wallpaper_selected >= desktop.wallpaper_count)
        desktop.wallpaper_selected = desktop.wallpaper_count == 0 ? 0 : desktop.wallpaper_count - 1;
}

void open_wallpaper_dialog(Desktop& desktop) {
    desktop.context_menu_open = false;
    desktop.start_menu_open = false;
    desktop.wallpaper_dialog_open = true;
    desktop.wallpaper_error = false;
    // Scanned at each opening, so files added to or removed from /home since the last time are
    // reflected.
    scan_wallpapers(desktop);
}

void wallpaper_dialog_rect(const Desktop& desktop, int32_t& x, int32_t& y, uint32_t& width, uint32_t& height) {
    const Layout l = layout_of(desktop);
    x = l.x;
    y = l.y;
    width = l.width;
    height = l.height;
}

void paint_wallpaper_dialog(Desktop& desktop) {
    const Layout l = layout_of(desktop);
    ui::draw_window_frame(l.x, l.y, l.width, l.height, TITLE, true);
    ui::draw_panel(l.list_x, l.list_y, l.list_width, l.list_height, ui::COLOUR_WHITE, true);
    // Keeps long file names inside the list border. The clip must be popped before the error text
    // and buttons, which lie below the list.
    ui::push_clip(l.list_x + 2, l.list_y + 2, less(l.list_width, 4), less(l.list_height, 4));
    if (desktop.wallpaper_count == 0) ui::draw_text(l.list_x + 10, l.list_y + 10, EMPTY_TEXT, ui::COLOUR_HINT);
    const uint32_t rows = visible_rows(l.list_height);
    for (uint32_t i = 0; i < rows && desktop.wallpaper_first + i < desktop.wallpaper_count; ++i) {
        const uint32_t index = desktop.wallpaper_first + i;
        const int32_t row_y = l.list_y + 2 + signed_of(ROW_HEIGHT * i);
        const bool selected = index == desktop.wallpaper_selected;
        if (selected) ui::fill_rect(l.list_x + 2, row_y, less(l.list_width, 4), ROW_HEIGHT, ui::COLOUR_SELECTION);
        ui::draw_text(l.list_x + 10, row_y + 4, desktop.wallpapers[index].name,
                      selected ? ui::COLOUR_WHITE : ui::COLOUR_TEXT);
    }
    ui::pop_clip();
    const int32_t bottom = l.y + signed_of(l.height);
    const int32_t right = l.x + signed_of(l.width);
    if (desktop.wallpaper_error) ui::draw_text(l.x + 16, bottom - 48, ERROR_TEXT, ui::COLOUR_ERROR);
    ui::draw_text_button(right - 184, bottom - 34, 82, 24, "Uygula", false);
    ui::draw_text_button(right - 94, bottom - 34, 78, 24, "Iptal", false);
}

void wallpaper_dialog_click(Desktop& desktop, int32_t px, int32_t py) {
    const Layout l = layout_of(desktop);
    const int32_t right = l.x + signed_of(l.width);
    const int32_t bottom = l.y + signed_of(l.height);
    // The close box lies inside the dialog, so it is tested before the list and buttons; a click
    // outside the dialog closes it too.
    if (within(px, right - 47, right - 6) && within(py, l.y + 5, l.y + 25)) {
        close_dialog(desktop);
        return;
    }
    if (!within(px, l.x, right) || !within(py, l.y, bottom)) {
        close_dialog(desktop);
        return;
    }
    // The same two-pixel inset the rows are painted with, so py - list_y - 2 cannot be negative
    // when it is cast below.
    if (within(px, l.x + 16, l.list_x + signed_of(l.list_width) - 2) &&
        within(py, l.y + 44, l.list_y + signed_of(l.list_height) - 2)) {
        // With list_y at 113, a click at y 165 gives 50 / 24 = row 2. The strip under the last
        // whole row gives row 13 of 13 and is refused by the next test.
        const uint32_t row = static_cast<uint32_t>(py - l.list_y - 2) / ROW_HEIGHT;
        if (row < visible_rows(l.list_height) && desktop.wallpaper_first + row < desktop.wallpaper_count) {
            desktop.wallpaper_selected = desktop.wallpaper_first + row;
            desktop.wallpaper_error = false;
        }
        return;
    }
    // No lower bound is needed for py, since clicks below the dialog have already returned.
    if (within(px, right - 184, right - 102) && py >= bottom - 34) {
        apply_wallpaper(desktop);
        return;
    }
    if (within(px, right - 94, right - 16) && py >= bottom - 34) close_dialog(desktop);
}

void wallpaper_dialog_key(Desktop& desktop, uint32_t code) {
    // Enter works on an empty list as well; apply_wallpaper then raises the error.
    if (code == abi::KEY_ENTER) {
        apply_wallpaper(desktop);
        return;
    }
    if (desktop.wallpaper_count == 0 || (code != abi::KEY_UP && code != abi::KEY_DOWN)) return;
    if (code == abi::KEY_UP) {
        if (desktop.wallpaper_selected > 0) --desktop.wallpaper_selected;
        if (desktop.wallpaper_selected < desktop.wallpaper_first) desktop.wallpaper_first = desktop.wallpaper_selected;
    } else {
        const uint32_t rows = visible_rows(max_u32(layout_of(desktop).list_height, 5));
        if (desktop.wallpaper_selected + 1 < desktop.wallpaper_count) ++desktop.wallpaper_selected;
        // Scrolls just far enough to make the selection the last visible row: with 13 rows from 0,
        // selecting 13 moves the first row to 1.
        if (desktop.wallpaper_selected >= desktop.wallpaper_first + rows)
            desktop.wallpaper_first = desktop.wallpaper_selected - rows + 1;
    }
    desktop.wallpaper_error = false;
}

// Sets the flag that the wallpaper hides the whole screen: it must be at least screen-sized with
// full alpha in each pixel. Call it whenever desktop.wallpaper is replaced, or the flag describes
// the old picture.
void note_wallpaper(Desktop& desktop) {
    const Image& image = desktop.wallpaper;
    bool covers = image.pixels != nullptr && image.width >= desktop.screen_width &&
                  image.height >= desktop.screen_height;
    const uint32_t count = image.width * image.height;
    // `covers` guards the loop, so null pixels are not read, and the first pixel that is not
    // opaque ends it.
    for (uint32_t i = 0; covers && i < count; ++i) covers = (image.pixels[i] >> 24) == 0xFF;
    desktop.wallpaper_covers_screen = covers;
}

void apply_wallpaper(Desktop& desktop) {
    if (desktop.wallpaper_count == 0 || desktop.wallpaper_selected >= desktop.wallpaper_count) {
        desktop.wallpaper_error = true;
        return;
    }
    char path[PATH_CAPACITY];
    uint32_t length = 0;
    for (const char* c = HOME_PREFIX; *c != 0; ++c) path[length++] = *c;
    const abi::DirectoryEntry& entry = desktop.wallpapers[desktop.wallpaper_selected];
    for (uint32_t i = 0; i < sizeof(entry.name) && entry.name[i] != 0 && length < PATH_CAPACITY - 1; ++i)
        path[length++] = entry.name[i];
    path[length] = 0;

    // Loaded into a separate record so a failure keeps the current wallpaper, with the dialog left
    // open to show the error. Both pictures are therefore in memory together for a moment.
    Image loaded{};
    if (!load_png_scaled(path, desktop.screen_width, desktop.screen_height, &loaded, FitMode::cover)) {
        desktop.wallpaper_error = true;
        return;
    }
    // The old pixels are freed before the record is overwritten, or they would leak. The copy
    // hands the new pixels to the desktop, so `loaded` must not be released.
    image_release(desktop.wallpaper);
    desktop.wallpaper = loaded;
    note_wallpaper(desktop);
    desktop.wallpaper_error = false;
    close_dialog(desktop);
}

}  // namespace desktop
