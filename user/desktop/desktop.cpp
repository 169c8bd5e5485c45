// The desktop shell: what the user sees of the desktop and what a click or
// a key does to it. Every change of state ends in a repaint of the whole
// background layer inside one frame, together with the raised area of what
// is open, so the kernel shows each state in one step; only the taskbar is
// repainted alone (on time-outs, for the clock).
#include "abi/keys.h"
#include "desktop/desktop.h"

#include "abi/syscalls.h"
#include "desktop/wallpaper.h"
#include "runtime/memory.h"
#include "runtime/process.h"
#include "runtime/syscalls.h"
#include "runtime/text.h"
#include "ui/widgets.h"

namespace desktop {

// Ids must stay 1..APP_COUNT in table order: menu_item_label takes entry `index` for id index + 1,
// and the pid, running and icon arrays of Desktop are indexed by id, with slot 0 belonging to no
// application. The order is also that of the start menu and of the task buttons.
const AppEntry app_table[APP_COUNT] = {
    {1, "/apps/file_manager.bin", "Dosya Yoneticisi", "Dosyalar", "Dosyalar", "/system/icons/files.png"},
    {2, "/apps/terminal.bin", "Terminal", "Terminal", "Terminal", "/system/icons/terminal.png"},
    {3, "/apps/task_manager.bin", "Gorev Yoneticisi", "Gorevler", "Gorevler", "/system/icons/tasks.png"},
    {4, "/apps/calculator.bin", "Hesap Makinesi", "Hesap Makinesi", "Hesap", "/system/icons/calculator.png"},
    {5, "/apps/notepad.bin", "Not Defteri", "Not Defteri", "Not Defteri", "/system/icons/notepad.png"},
    {6, "/apps/system_info.bin", "Sistem Bilgisi", "Sistem", "Sistem", "/system/icons/system.png"},
    {7, "/apps/clock.bin", "Saat ve Takvim", "Saat", "Saat", "/system/icons/clock.png"},
    {8, "/apps/unit_converter.bin", "Birim Donusturucu", "Donusturucu", "Donustur", "/system/icons/converter.png"},
    {9, "/apps/memory_hunter.bin", "Bellek Avcisi", "Bellek Avcisi", "Bellek Avcisi",
     "/system/icons/memory_hunter.png"},
};

namespace {

using ui::COLOUR_ACCENT;
using ui::COLOUR_BACKGROUND;
using ui::COLOUR_BLACK;
using ui::COLOUR_FACE;
using ui::COLOUR_TEXT;
using ui::COLOUR_WHITE;

constexpr uint32_t DESKTOP_ICON_COUNT = 5;
constexpr int32_t ICON_CELL_X = 18;
constexpr int32_t ICON_CELL_Y = 22;
// Cell tops are 22, 96, 170, 244 and 318. icon_at takes 64 rows of each cell, which leaves 10 rows
// between cells that react to nothing.
constexpr int32_t ICON_CELL_STEP = 74;
constexpr uint32_t LARGE_ICON = 40;
constexpr uint32_t SMALL_ICON = 24;
constexpr uint32_t MONOGRAM_SMALL = 22;

constexpr int32_t START_BUTTON_X = 5;
constexpr uint32_t START_BUTTON_WIDTH = 98;
// The Start button covers 5..102, so the first task button begins just to its right.
constexpr uint32_t TASK_BUTTON_X = 104;
constexpr uint32_t TASK_BUTTON_GAP = 3;
constexpr uint32_t TASK_BUTTON_HEIGHT = 32;
constexpr uint32_t TASK_BUTTON_MIN = 42;
constexpr uint32_t TASK_BUTTON_MAX = 140;

constexpr int32_t MENU_X = 7;
constexpr uint32_t MENU_WIDTH = 214;
constexpr uint32_t MENU_HEIGHT = 468;
// On a screen 600 high the menu starts at 86 and ends at 86 + 468 = 554, 46 pixels above the
// bottom edge.
constexpr uint32_t MENU_SPAN = 514;  // menu_y = max(screen height, 514) - 514
constexpr int32_t MENU_ITEM_X = 51;
constexpr uint32_t MENU_ITEM_WIDTH = 162;
constexpr uint32_t MENU_ITEM_HEIGHT = 34;
// The nine applications and the three entries after them (information, console, power off).
constexpr uint32_t MENU_ITEM_COUNT = 12;

constexpr uint32_t ABOUT_WIDTH = 660;
constexpr uint32_t ABOUT_HEIGHT = 400;
constexpr uint32_t NOTICE_WIDTH = 360;
constexpr uint32_t NOTICE_HEIGHT = 112;

// Composed lines of the information window are cut to their buffer.
constexpr uint32_t LINE_LIMIT = 80;
// The buffer size counts a NUL, so draw_line shows at most 95 characters of the memory line and 79
// of the others.
constexpr uint32_t MEMORY_LINE_LIMIT = 96;

// Sizes are unsigned and positions signed; converting before the arithmetic keeps a position left
// of or above the origin negative instead of huge.
int32_t signed_of(uint32_t value) { return static_cast<int32_t>(value); }
uint32_t max_u32(uint32_t a, uint32_t b) { return a > b ? a : b; }
uint32_t min_u32(uint32_t a, uint32_t b) { return a < b ? a : b; }

const AppEntry* find_app(uint32_t id) {
    for (const AppEntry& entry : app_table)
        if (entry.id == id) return &entry;
    return nullptr;
}

// The right and bottom edges lie outside: x = 7 with width 214 covers 7..220. Neighbouring
// rectangles therefore never both claim a point.
bool in_rect(int32_t px, int32_t py, int32_t x, int32_t y, uint32_t width, uint32_t height) {
    return px >= x && py >= y && px < x + signed_of(width) && py < y + signed_of(height);
}

// Draws `length` bytes of `text` at (x, y).
void draw_bytes(int32_t x, int32_t y, const char* text, uint32_t length, uint32_t colour) {
    dided::graphics_draw_text(static_cast<uint32_t>(x), static_cast<uint32_t>(y), text, length, colour);
}

// Draws a composed line cut to what a buffer of `limit` bytes holds.
void draw_line(int32_t x, int32_t y, const dided::Text& line, uint32_t limit, uint32_t colour) {
    draw_bytes(x, y, line.data(), min_u32(line.length(), limit - 1), colour);
}

// A screen lower than 514 puts the menu at 0 instead of wrapping around; its lower part then falls
// off the screen.
uint32_t menu_y(const Desktop& desktop) { return max_u32(desktop.screen_height, MENU_SPAN) - MENU_SPAN; }

// The rectangle of start-menu item `index` (0..11): ids 1..9, then 10..12.
int32_t menu_item_y(const Desktop& desktop, uint32_t index) {
    // Both formulas keep one step of 38: item 8 is at top + 312, item 9 at top + 350 and item 11
    // at top + 426, ending at 460 inside the 468 of the menu. Items are 34 high, so 4 rows between
    // two of them belong to neither.
    const int32_t top = signed_of(menu_y(desktop));
    if (index < APP_COUNT) return top + 8 + 38 * signed_of(index);
    return top + 350 + 38 * signed_of(index - APP_COUNT);
}

uint32_t menu_item_id(uint32_t index) { return index + 1; }

// The cases are ids less one, because an item's index is its id - 1. The default indexes app_table
// directly and so needs an index below APP_COUNT.
const char* menu_item_label(uint32_t index) {
    switch (index) {
    case MENU_ABOUT - 1:
        return "DIDED Hakkinda";
    case MENU_CONSOLE - 1:
        return "Konsol";
    case MENU_POWER_OFF - 1:
        return "Bilgisayari Kapat";
    default:
        return app_table[index].menu_label;
    }
}

// On a screen 800 wide the clock starts at 674 and, being 120 wide, ends 6 pixels before the edge.
// Very narrow screens pin it to 4 so that it does not start left of the screen.
int32_t clock_x(const Desktop& desktop) {
    return desktop.screen_width < 133 ? 4 : signed_of(desktop.screen_width) - 126;
}

// Width of every task button when `running` applications have one.
uint32_t task_button_width(const Desktop& desktop, uint32_t running) {
    // With no button there is nothing to share out, and the division below would be by zero.
    if (running == 0) return 0;
    // On a screen 800 wide, 558 pixels lie between x = 104 and 662, 12 short of the clock. Five
    // buttons need 4 gaps of 3, so each gets (558 - 12) / 5 = 109; three would get 184 and are
    // held to 140.
    const uint32_t available =
        desktop.screen_width < 243 ? running * TASK_BUTTON_MIN : desktop.screen_width - 242;
    const uint32_t gaps = TASK_BUTTON_GAP * running - TASK_BUTTON_GAP;
    const uint32_t width = gaps < available ? (available - gaps) / running : TASK_BUTTON_MIN;
    return min_u32(width, TASK_BUTTON_MAX);
}

// Counts app_running, not pids: launch_app sets that flag before the program has a pid, so its
// button already takes part in the layout.
uint32_t running_count(const Desktop& desktop) {
    uint32_t count = 0;
    for (const AppEntry& entry : app_table)
        if (desktop.app_running[entry.id]) ++count;
    return count;
}

// The task button of running application `id`: x and width.
int32_t task_button_x(const Desktop& desktop, uint32_t id, uint32_t width) {
    // Each running application with a smaller id pushes the button right by one width and gap.
    // With 1 and 3 running at width 140, button 3 starts at 104 + 143 = 247. Painting and
    // click_taskbar must pass the same width, or clicks would hit a neighbour.
    int32_t x = signed_of(TASK_BUTTON_X);
    for (const AppEntry& entry : app_table)
        if (entry.id < id && desktop.app_running[entry.id]) x += signed_of(width + TASK_BUTTON_GAP);
    return x;
}

ui::Button icon_button(int32_t x, int32_t y, uint32_t width, uint32_t height, uint32_t id, const char* label,
                       const Image& icon, bool pressed) {
    // Filled by position, so the values must follow the member order of ui::Button. An Image
    // without pixels passes a null picture.
    return ui::Button{x,    y,          width,       height,       id, label, nullptr, icon.pixels,
                      icon.width, icon.height, pressed};
}

// ---- Painting ----

constexpr char START_WALLPAPER[] = "/home/landscape.png";
constexpr char WALLPAPER_NO_MEMORY[] = "Bellek yetersiz: duvar kagidi yuklenemedi";
constexpr char APP_NO_MEMORY[] = "Bellek yetersiz: uygulama acilamadi";

// Writes `text` into the kernel log (the desktop's standard output).
void log_text(const char* text) {
    // The NUL is not counted, so the log receives just the visible text and its newlines.
    uint32_t length = 0;
    while (text[length] != 0) ++length;
    dided::write(1, text, length);
}

// Logs why the start wallpaper is not shown and remembers a lack of memory
// for the desktop's notice line.
void note_missing_wallpaper(Desktop& desktop) {
    // Asked after the load has failed, with the same path and size, to learn the reason. A lack of
    // memory is also shown on the desktop; the other reasons go to the log alone.
    const LoadFailure why = png_load_failure(START_WALLPAPER, desktop.screen_width, desktop.screen_height);
    log_text("[Masaustu] Duvar kagidi gosterilmiyor: ");
    log_text(START_WALLPAPER);
    log_text(why == LoadFailure::no_memory   ? " (bellek yetersiz)\n"
             : why == LoadFailure::too_large ? " (ekran veya resim siniri asiliyor)\n"
                                             : " (okunamadi)\n");
    desktop.wallpaper_no_memory = why == LoadFailure::no_memory;
}

// The lines that say what is missing for lack of memory, above the taskbar
// at the left, white on a black shadow like the icon labels.
void paint_memory_notices(const Desktop& desktop) {
    // The first notice shown stands 24 pixels above the taskbar and a second one 20 higher. A
    // notice that does not apply takes no row, so a single one is at the bottom whichever it is.
    int32_t y = signed_of(taskbar_y(desktop)) - 24;
    // The wallpaper notice also needs the picture to be absent: once some wallpaper is loaded it
    // disappears although the flag may still be set.
    const char* lines[2] = {desktop.app_no_memory ? APP_NO_MEMORY : nullptr,
                            desktop.wallpaper_no_memory && desktop.wallpaper.pixels == nullptr ? WALLPAPER_NO_MEMORY
                                                                                              : nullptr};
    for (const char* line : lines) {
        if (line == nullptr) continue;
        // The shadow goes first, one pixel right and down, so the white text covers all but its
        // edge.
        ui::draw_text(17, y + 1, line, COLOUR_BLACK);
        ui::draw_text(16, y, line, COLOUR_WHITE);
        y -= 20;
    }
}

// Takes the corner of the icon cell, not of the text: for the first cell at (18, 22) the white
// text starts at (16, 64), below the picture of 40 pixels.
void draw_label(int32_t x, int32_t y, const char* text) {
    ui::draw_text(x - 1, y + 43, text, COLOUR_BLACK);
    ui::draw_text(x - 2, y + 42, text, COLOUR_WHITE);
}

void paint_desktop_icons(const Desktop& desktop) {
    struct IconCell {
        uint32_t app;       // application whose large icon is shown, 0 = monogram
        uint32_t fallback;  // fallback picture when the icon is missing
        const char* label;
        const char* second_label;
    };
    // The order must match `targets` in click_desktop_icons, and the count must match what icon_at
    // walks through; otherwise a click starts a different application from the one drawn.
    constexpr IconCell cells[DESKTOP_ICON_COUNT] = {
        {0, 0, "DIDED", nullptr},
        {1, ui::FALLBACK_FOLDER, "Dosyalar", nullptr},
        {2, ui::FALLBACK_TERMINAL, "Terminal", nullptr},
        {3, ui::FALLBACK_CLIPBOARD, "Gorevler", nullptr},
        {9, ui::FALLBACK_MEMORY, "Bellek", "Avcisi"},
    };
    for (uint32_t k = 0; k < DESKTOP_ICON_COUNT; ++k) {
        const IconCell& cell = cells[k];
        const int32_t x = ICON_CELL_X;
        const int32_t y = ICON_CELL_Y + ICON_CELL_STEP * signed_of(k);
        if (cell.app == 0) {
            ui::draw_monogram(x + 2, y + 1, LARGE_ICON);
        } else {
            const Image& icon = desktop.large_icons[cell.app];
            // An icon that could not be loaded has null pixels and is replaced by a drawn picture,
            // so the cell is never left without one.
            if (icon.pixels != nullptr) {
                ui::draw_image(x + 2, y + 1, icon.pixels, icon.width, icon.height);
            } else {
                ui::draw_fallback_icon(x, y, cell.fallback);
            }
        }
        draw_label(x, y, cell.label);
        if (cell.second_label != nullptr) draw_label(x, y + 16, cell.second_label);
    }
}

// Reads the time on each painting and keeps none, so repainting the taskbar is enough to move the
// clock on.
void paint_clock(const Desktop& desktop) {
    const int32_t x = clock_x(desktop);
    const int32_t bar = signed_of(taskbar_y(desktop));
    ui::draw_panel(x, signed_of(desktop.screen_height) - 35, 120, 32, COLOUR_FACE, true);
    uint32_t date[6] = {};
    // With no time to read, the panel is still drawn, so old digits do not remain under the
    // message.
    if (dided::rtc_time(date) != 0) {
        ui::draw_text(x + 28, bar + 11, "Saat yok", COLOUR_TEXT);
        return;
    }
    dided::Text time;
    // The array runs from year to second: slots 3 to 5 give the time here, and slots 2, 1 and 0
    // give day, month and year below, padded so that the text keeps its width.
    time.add_time(date[3], date[4], date[5]);
    ui::draw_text(x + 28, bar + 3, time.data(), COLOUR_TEXT);

    dided::Text day;
    day.add_padded(date[2], 2).add('.').add_padded(date[1], 2).add('.').add_padded(date[0], 4);
    ui::draw_text(x + 20, bar + 19, day.data(), COLOUR_TEXT);
}

// Brace initialisers in notice_rect and raised_rect rely on this member order.
struct Rect {
    int32_t x, y;
    uint32_t width, height;
};

void paint_start_menu(const Desktop& desktop) {
    const int32_t top = signed_of(menu_y(desktop));
    ui::draw_panel(MENU_X, top, MENU_WIDTH, MENU_HEIGHT, COLOUR_FACE, false);
    ui::fill_rect(11, top + 4, 34, 460, COLOUR_ACCENT);
    ui::draw_text(24, top + 15, "D\nI\nD\nE\nD", COLOUR_WHITE);
    const Image none = {};
    for (uint32_t index = 0; index < MENU_ITEM_COUNT; ++index) {
        const uint32_t id = menu_item_id(index);
        // The three entries after the applications have no icon file; they get an empty Image, and
        // small_icons is not indexed with their ids.
        const Image& icon = index < APP_COUNT ? desktop.small_icons[id] : none;
        // The highlight is the item's index + 1, so that 0 can mean no item is highlighted.
        icon_button(MENU_ITEM_X, menu_item_y(desktop, index), MENU_ITEM_WIDTH, MENU_ITEM_HEIGHT, id,
                    menu_item_label(index), icon, desktop.menu_highlight == index + 1)
            .draw();
    }
}

// Moves the menu back onto the screen and stores the new corner, which is why Desktop is not const
// here. The hit test in click and raised_rect read the same fields, so they agree with what was
// painted.
void paint_context_menu(Desktop& desktop) {
    const uint32_t bar = taskbar_y(desktop);
    if (desktop.context_menu_x + signed_of(CONTEXT_MENU_WIDTH) > signed_of(desktop.screen_width)) {
        desktop.context_menu_x = signed_of(desktop.screen_width) - signed_of(CONTEXT_MENU_WIDTH);
    }
    if (desktop.context_menu_y + signed_of(CONTEXT_MENU_HEIGHT) > signed_of(bar)) {
        // Taking the larger value first puts the menu at 0, not at a wrapped position, when the
        // space above the taskbar is lower than the menu.
        desktop.context_menu_y = signed_of(max_u32(bar, CONTEXT_MENU_HEIGHT) - CONTEXT_MENU_HEIGHT);
    }
    const int32_t x = desktop.context_menu_x;
    const int32_t y = desktop.context_menu_y;
    ui::draw_panel(x, y, CONTEXT_MENU_WIDTH, CONTEXT_MENU_HEIGHT, COLOUR_FACE, false);
    // Drawing only: click accepts the whole menu rectangle, not just this button.
    ui::draw_text_button(x + 3, y + 3, 170, 32, "Ekran ayarlari", false);
}

Rect about_rect(const Desktop& desktop) {
    Rect r;
    // A screen 800 x 600 gives the full 660 x 400 at x = 70; one 640 wide narrows the window to
    // 620 at x = 10. Painting, hit test and raised area all take the rectangle from here, so it
    // must depend on nothing but the screen size.
    r.width = min_u32(ABOUT_WIDTH, desktop.screen_width - 20);
    r.height = min_u32(ABOUT_HEIGHT, desktop.screen_height - 50);
    r.x = signed_of((desktop.screen_width - r.width) / 2);
    r.y = signed_of((desktop.screen_height - r.height - TASKBAR_HEIGHT) / 2);
    return r;
}

void paint_about(const Desktop& desktop) {
    const Rect r = about_rect(desktop);
    abi::SystemInfo info = {};
    const bool have_info = dided::system_info(&info) == 0;
    uint32_t size[2] = {desktop.screen_width, desktop.screen_height};
    dided::graphics_screen_size(size);

    ui::draw_window_frame(r.x, r.y, r.width, r.height, "DIDED - Sistem bilgisi ve yetenekler", true);
    // Keeps long lines and low windows off the frame and the button: at height 400 the clip runs
    // from 32 to 360 and the button starts at 366. The 73 leaves at least one row and stops the
    // subtraction from wrapping.
    ui::push_clip(r.x + 7, r.y + 32, r.width - 14, max_u32(r.height, 73) - 72);
    const int32_t x = r.x + 20;
    ui::draw_text(x, r.y + 42, "DIDED isletim sistemi", COLOUR_ACCENT);

    dided::Text line;
    line.add("CPU: ");
    const char* brand = reinterpret_cast<const char*>(info.brand);
    // The vendor text stands in when the call failed or the brand is empty; `info` starts zeroed
    // for the failure case.
    line.add(have_info && brand[0] != 0 ? brand : reinterpret_cast<const char*>(info.vendor));
    draw_line(x, r.y + 72, line, LINE_LIMIT, COLOUR_TEXT);

    ui::draw_text(x, r.y + 96, "Mimari: i386, 32-bit | SMP destegi", COLOUR_TEXT);

    line.clear();
    // Pages are 4 KiB, so 256 make one MiB: 32768 pages show as 128. The division drops any part
    // of a MiB.
    line.add("Bellek: ").add_unsigned(info.total_pages / 256).add(" MiB toplam, ");
    line.add_unsigned(info.free_pages / 256).add(" MiB bos");
    draw_line(x, r.y + 120, line, MEMORY_LINE_LIMIT, COLOUR_TEXT);

    line.clear();
    line.add("Cekirdek heap kullanimi: ").add_unsigned(info.kernel_heap_used).add(" bayt");
    draw_line(x, r.y + 144, line, LINE_LIMIT, COLOUR_TEXT);

    line.clear();
    line.add("Aktif surec: ").add(dided::process_count()).add(" | thread: ").add(dided::thread_count());
    draw_line(x, r.y + 168, line, LINE_LIMIT, COLOUR_TEXT);

    ui::draw_text(x, r.y + 192, "Programlar: her uygulama ayri process ve ana thread olarak calisir", COLOUR_TEXT);
    ui::draw_text(x, r.y + 216, "Thread sistemi: SMP Round Robin | PIT / yerel APIC, 100 Hz", COLOUR_TEXT);
    // The mounted file system takes writes (every change goes to the disk
    // at once); without a disk there is none.
    ui::draw_text(x, r.y + 240,
                  dided::file_root_inode() >= 0 ? "Dosya sistemi: ZARUD v1, IDE ATA PIO, okunur ve yazilir"
                                                : "Dosya sistemi: ZARUD v1, IDE ATA PIO, disk bagli degil",
                  COLOUR_TEXT);

    line.clear();
    line.add("Grafik: ").add_unsigned(size[0]).add(" x ").add_unsigned(size[1]).add(" framebuffer, coklu pencere");
    draw_line(x, r.y + 264, line, LINE_LIMIT, COLOUR_TEXT);

    ui::draw_text(x, r.y + 288, "Klavye/fare: PS/2 | Cizim: kullanici alani grafik kutuphanesi", COLOUR_TEXT);
    // A negative root inode means that no file system is mounted; the line about writing above
    // uses the same test.
    if (dided::file_root_inode() >= 0) {
        ui::draw_text(x, r.y + 304, "Durum: ZARUD kok dizini bagli ve erisilebilir", COLOUR_ACCENT);
    } else {
        ui::draw_text(x, r.y + 304, "Durum: ZARUD kok dizini kullanilamiyor", COLOUR_TEXT);
    }
    ui::pop_clip();
    // Needs no hit test of its own, because click closes the window for a point anywhere inside
    // it.
    ui::draw_text_button(r.x + signed_of(r.width) - 92, r.y + signed_of(r.height) - 34, 76, 24, "Tamam", false);
}

// The small dialogs with one line and "Tamam" (the shutdown error, no free
// window): centred a little above the middle.
Rect notice_rect(const Desktop& desktop) {
    // On 800 x 600 this is (220, 225); the box ends at 337, so its middle is at 281 instead of
    // 300.
    return {signed_of((desktop.screen_width - NOTICE_WIDTH) / 2), signed_of((desktop.screen_height - 150) / 2),
            NOTICE_WIDTH, NOTICE_HEIGHT};
}

void paint_notice(const Desktop& desktop, const char* title, const char* text) {
    const Rect r = notice_rect(desktop);
    ui::draw_window_frame(r.x, r.y, r.width, r.height, title, true);
    ui::draw_text(r.x + 14, r.y + 42, text, COLOUR_TEXT);
    // As in the information window, the button is a picture only: any click, Enter or Escape
    // closes the notice.
    ui::draw_text_button(r.x + 274, r.y + 80, 72, 22, "Tamam", false);
}

// What lies in the raised area: the whole screen in console mode, else the
// open menu or dialog (at most one is open), else nothing.
Rect raised_rect(const Desktop& desktop) {
    // Console mode comes first because its picture replaces everything else in repaint_all,
    // whatever other flags hold. The rest must cover each thing that repaint_all can draw on top.
    if (desktop.console_mode) return {0, 0, desktop.screen_width, desktop.screen_height};
    if (desktop.shutdown_error_open || desktop.window_full_open) return notice_rect(desktop);
    if (desktop.wallpaper_dialog_open) {
        Rect r;
        wallpaper_dialog_rect(desktop, r.x, r.y, r.width, r.height);
        return r;
    }
    // Right only after paint_context_menu has run, as that may move the corner; repaint_all keeps
    // this order.
    if (desktop.context_menu_open)
        return {desktop.context_menu_x, desktop.context_menu_y, CONTEXT_MENU_WIDTH, CONTEXT_MENU_HEIGHT};
    if (desktop.about_open) return about_rect(desktop);
    if (desktop.start_menu_open) return {MENU_X, signed_of(menu_y(desktop)), MENU_WIDTH, MENU_HEIGHT};
    // An empty rectangle tells the kernel that nothing is raised any more.
    return {0, 0, 0, 0};
}

// Hands the kernel the raised area and keeps the count of free window
// records it answers with.
void update_raised_area(Desktop& desktop) {
    // The coordinates pass through the call as unsigned words with their bits unchanged.
    // launch_app relies on the answer to decide whether a new program could open a window.
    const Rect r = raised_rect(desktop);
    desktop.free_windows = dided::syscall(abi::SYSCALL_WINDOW_CREATE, static_cast<uint32_t>(r.x),
                                          static_cast<uint32_t>(r.y), r.width, r.height,
                                          abi::WINDOW_CREATE_RAISED_AREA);
}

// ---- Actions ----

void close_menus(Desktop& desktop) {
    // Leaves the right-click menu and the dialogs alone, unlike close_top; on_mouse depends on
    // that when it has just opened the right-click menu.
    desktop.start_menu_open = false;
    desktop.about_open = false;
}

// The desktop icon cell under (px, py), DESKTOP_ICON_COUNT for none; cell 0
// is the DIDED icon of the information window.
uint32_t icon_at(int32_t px, int32_t py) {
    for (uint32_t k = 0; k < DESKTOP_ICON_COUNT; ++k) {
        const int32_t top = ICON_CELL_Y + ICON_CELL_STEP * signed_of(k);
        // Both ends are included: the second cell takes x 18..71 and y 96..159, its label as well
        // as its picture.
        if (px >= 18 && px <= 71 && py >= top && py <= top + 63) return k;
    }
    return DESKTOP_ICON_COUNT;
}

// The start-menu item under (px, py), or 0.
uint32_t start_menu_item_at(const Desktop& desktop, int32_t px, int32_t py) {
    for (uint32_t index = 0; index < MENU_ITEM_COUNT; ++index) {
        if (in_rect(px, py, MENU_ITEM_X, menu_item_y(desktop, index), MENU_ITEM_WIDTH, MENU_ITEM_HEIGHT)) {
            return menu_item_id(index);
        }
    }
    // The rows between two items and the strip at the left also give 0, so a click there closes
    // the menu like one outside it.
    return 0;
}

void click_desktop_icons(Desktop& desktop, int32_t px, int32_t py) {
    // Application ids in the order of the painted cells; 0 is the information window, which is no
    // program.
    constexpr uint32_t targets[DESKTOP_ICON_COUNT] = {0, 1, 2, 3, 9};
    const uint32_t k = icon_at(px, py);
    if (k == DESKTOP_ICON_COUNT) return;
    if (targets[k] == 0) {
        desktop.about_open = true;
        repaint_all(desktop);
    } else {
        // No repaint here, since launch_app paints the new state itself.
        launch_app(desktop, targets[k]);
    }
}

void click_taskbar(Desktop& desktop, int32_t px, int32_t py) {
    if (px >= START_BUTTON_X && px <= 98) {
        desktop.start_menu_open = true;
        // A menu opened again starts without a highlight, so Enter does nothing until an arrow key
        // has picked an item.
        desktop.menu_highlight = 0;
        repaint_all(desktop);
        return;
    }
    const uint32_t running = running_count(desktop);
    const uint32_t width = task_button_width(desktop, running);
    // The same 3-pixel offset, width and x as in paint_taskbar; the two must change together.
    const int32_t top = signed_of(taskbar_y(desktop)) + 3;
    for (const AppEntry& entry : app_table) {
        if (!desktop.app_running[entry.id]) continue;
        if (in_rect(px, py, task_button_x(desktop, entry.id, width), top, width, TASK_BUTTON_HEIGHT)) {
            focus_app(desktop, entry.id);
            return;
        }
    }
}

// The branches run from what lies on top downwards, so a click reaches the icons and the taskbar
// only when nothing is open above them.
void click(Desktop& desktop, int32_t px, int32_t py) {
    if (desktop.shutdown_error_open || desktop.window_full_open) {
        // Any click dismisses the notice and is used up by that; nothing underneath reacts.
        desktop.shutdown_error_open = false;
        desktop.window_full_open = false;
        repaint_all(desktop);
    } else if (desktop.wallpaper_dialog_open) {
        wallpaper_dialog_click(desktop, px, py);
        repaint_all(desktop);
    } else if (desktop.context_menu_open) {
        if (in_rect(px, py, desktop.context_menu_x, desktop.context_menu_y, CONTEXT_MENU_WIDTH,
                    CONTEXT_MENU_HEIGHT)) {
            open_wallpaper_dialog(desktop);
        } else {
            desktop.context_menu_open = false;
        }
        repaint_all(desktop);
    } else if (desktop.about_open) {
        // A second click on the icon leaves the window open; a click on it
        // ("Tamam" included) or elsewhere closes it, and a click elsewhere
        // also does what it would do with the window closed.
        if (icon_at(px, py) == 0) return;
        // The flag is cleared before the call to click below, so the nested call takes a later
        // branch and the recursion ends after one level.
        const Rect r = about_rect(desktop);
        desktop.about_open = false;
        if (in_rect(px, py, r.x, r.y, r.width, r.height)) {
            repaint_all(desktop);
        } else {
            click(desktop, px, py);
            // The nested click may have painted nothing, on bare background for example, and the
            // closed window would then stay on the screen.
            if (!desktop.about_open) repaint_all(desktop);
        }
    } else if (desktop.start_menu_open) {
        const uint32_t id = start_menu_item_at(desktop, px, py);
        if (id != 0) {
            // start_menu_select closes the menu and repaints on its own.
            start_menu_select(desktop, id);
        } else {
            desktop.start_menu_open = false;
            repaint_all(desktop);
        }
    } else if (py < signed_of(taskbar_y(desktop))) {
        // Above the taskbar just the icons react; a click on bare background changes nothing.
        click_desktop_icons(desktop, px, py);
    } else {
        click_taskbar(desktop, px, py);
    }
}

}  // namespace

// Yields 0 on a screen lower than the taskbar instead of wrapping.
uint32_t taskbar_y(const Desktop& desktop) { return max_u32(desktop.screen_height, TASKBAR_HEIGHT) - TASKBAR_HEIGHT; }

void desktop_init(Desktop& desktop, uint32_t screen_width, uint32_t screen_height) {
    // Must come before shell_init, which makes the input field point into this very record;
    // clearing later would destroy that, and a copied Desktop would point into the old one. It
    // also makes all pids 0, all pictures null and all menus closed.
    memset(&desktop, 0, sizeof(desktop));
    // Marks the count as not known yet; 0 would mean that every window record is in use.
    desktop.free_windows = -1;
    console::shell_init(desktop.shell);
    desktop.screen_width = screen_width;
    desktop.screen_height = screen_height;
    uint32_t size[2] = {};
    // The arguments serve as a fallback when the kernel gives no size. The final size must stand
    // before the cursor is centred and the wallpaper is scaled to it.
    if (dided::graphics_screen_size(size) == 0) {
        desktop.screen_width = size[0];
        desktop.screen_height = size[1];
    }
    desktop.cursor_x = signed_of(desktop.screen_width / 2);
    desktop.cursor_y = signed_of(desktop.screen_height / 2);
    // A failed icon does not stop the start: painting checks the pictures and falls back.
    for (const AppEntry& entry : app_table) {
        // Both sizes from one read and decode of the file.
        load_png_scaled_twice(entry.icon_path, LARGE_ICON, LARGE_ICON, &desktop.large_icons[entry.id], SMALL_ICON,
                              SMALL_ICON, &desktop.small_icons[entry.id], FitMode::fit);
    }
    // The wallpaper uses `cover`, unlike the icons with `fit`. A failure leaves the plain
    // background and is explained in the log.
    if (!load_png_scaled(START_WALLPAPER, desktop.screen_width, desktop.screen_height, &desktop.wallpaper,
                         FitMode::cover))
        note_missing_wallpaper(desktop);
    note_wallpaper(desktop);
    scan_wallpapers(desktop);
}

void paint_taskbar(Desktop& desktop) {
    // Asked anew on every painting, so the pressed button follows the kernel's focus and not
    // foreground_app.
    const long focus = dided::input_focus();
    const int32_t bar = signed_of(taskbar_y(desktop));
    ui::draw_panel(0, bar, desktop.screen_width, TASKBAR_HEIGHT, COLOUR_FACE, false);
    // Looks pressed for as long as the start menu is open.
    ui::draw_panel(START_BUTTON_X, bar + 3, START_BUTTON_WIDTH, 32, COLOUR_FACE, desktop.start_menu_open);
    ui::draw_monogram(11, bar + 8, MONOGRAM_SMALL);
    ui::draw_text(40, bar + 11, "Baslat", COLOUR_TEXT);

    const uint32_t running = running_count(desktop);
    const uint32_t width = task_button_width(desktop, running);
    for (const AppEntry& entry : app_table) {
        if (!desktop.app_running[entry.id]) continue;
        // The check for a negative answer comes first, because converted to unsigned an error
        // would be compared as if it were a pid.
        const bool pressed = focus >= 0 && desktop.app_pids[entry.id] == static_cast<uint32_t>(focus);
        icon_button(task_button_x(desktop, entry.id, width), bar + 3, width, TASK_BUTTON_HEIGHT, entry.id,
                    entry.task_label, desktop.small_icons[entry.id], pressed)
            .draw();
    }
    paint_clock(desktop);
}

void repaint_all(Desktop& desktop) {
    // The console opens and ends its own frame, so this path must not start another one around it.
    if (desktop.console_mode) {
        console::paint_console_screen(desktop.shell, desktop.screen_width, desktop.screen_height);
        update_raised_area(desktop);
        return;
    }
    ui::begin_frame();
    // An opaque wallpaper over the whole screen hides the cleared
    // background entirely: the picture is the same without the clear.
    if (!desktop.wallpaper_covers_screen) dided::graphics_clear(COLOUR_BACKGROUND);
    if (desktop.wallpaper.pixels != nullptr) {
        ui::draw_image(0, 0, desktop.wallpaper.pixels, desktop.wallpaper.width, desktop.wallpaper.height);
    }
    // Later calls cover earlier ones: notices lie over the icons, the taskbar over both, and menus
    // and dialogs over everything.
    paint_desktop_icons(desktop);
    paint_memory_notices(desktop);
    paint_taskbar(desktop);
    if (desktop.start_menu_open) paint_start_menu(desktop);
    if (desktop.context_menu_open) paint_context_menu(desktop);
    if (desktop.about_open) paint_about(desktop);
    if (desktop.wallpaper_dialog_open) paint_wallpaper_dialog(desktop);
    if (desktop.shutdown_error_open) paint_notice(desktop, "DIDED - Kapatma", "ACPI kapatma bilgisi bulunamadi.");
    if (desktop.window_full_open) paint_notice(desktop, "DIDED - Pencere", "Pencere acilamadi: en fazla 7 pencere");
    // Comes after the painting because paint_context_menu may move the menu, and before end_frame
    // so that the area and the picture change together.
    update_raised_area(desktop);
    ui::end_frame();
}

void focus_app(Desktop& desktop, uint32_t id) {
    // The range is checked before the id is used as an index; a pid of 0 means that there is no
    // process to focus.
    if (id < 1 || id > APP_COUNT || desktop.app_pids[id] == 0) return;
    desktop.foreground_app = id;
    close_menus(desktop);
    repaint_all(desktop);
    // Comes last, after the menus are gone from the screen. If the process cannot take the focus,
    // no application counts as being in front.
    if (dided::focus(desktop.app_pids[id]) < 0) desktop.foreground_app = 0;
}

void launch_app(Desktop& desktop, uint32_t id) {
    if (id < 1 || id > APP_COUNT) return;
    // Keeps each application to one process: starting it again brings the live one forward. A pid
    // whose process has ended is forgotten and the start goes on.
    if (desktop.app_pids[id] != 0) {
        if (dided::process_alive(desktop.app_pids[id])) {
            focus_app(desktop, id);
            return;
        }
        desktop.app_pids[id] = 0;
    }
    const AppEntry* entry = find_app(id);
    if (entry == nullptr) return;
    // Every window record in use: the program could open no window, so say
    // why instead of starting it. (Handing the kernel the same raised area
    // again changes nothing on the screen; it answers the free records.)
    update_raised_area(desktop);
    // Clears every flag first, so that the notice below is the only thing open if it is needed.
    close_top(desktop);
    // Tests for exactly 0: a negative value is not a count and does not block the start.
    if (desktop.free_windows == 0) {
        desktop.window_full_open = true;
        repaint_all(desktop);
        return;
    }
    // The task button appears before the program is loaded, so the click shows an effect at once;
    // the failure branch below takes it back.
    desktop.app_running[id] = true;
    desktop.foreground_app = id;
    repaint_all(desktop);
    const long pid = dided::spawn(entry->path, entry->title);
    // Written on every attempt, so a later start that does not fail for memory also withdraws the
    // notice, at the next full repaint.
    desktop.app_no_memory = pid == abi::ERROR_NO_MEMORY;
    if (pid < 0) {
        desktop.foreground_app = 0;
        desktop.app_running[id] = false;
        repaint_all(desktop);
        return;
    }
    // Stored only now, so while spawn runs the application counts as running with pid 0.
    desktop.app_pids[id] = static_cast<uint32_t>(pid);
}

namespace {

// Up and Down move the start menu's highlight (from none: Down the first
// item, Up the last) and Enter chooses it; Enter also opens the wallpaper
// dialog from the right-click menu and closes the information window and
// the small dialogs. Other keys change nothing.
void top_key(Desktop& desktop, uint32_t code) {
    // The wallpaper dialog has no branch here, as on_key hands it its keys before calling this.
    if (desktop.shutdown_error_open || desktop.window_full_open) {
        if (code != abi::KEY_ENTER) return;
        desktop.shutdown_error_open = false;
        desktop.window_full_open = false;
    } else if (desktop.context_menu_open) {
        if (code != abi::KEY_ENTER) return;
        open_wallpaper_dialog(desktop);
    } else if (desktop.start_menu_open) {
        // Enter without a highlight falls through to the last branch and changes nothing.
        if (code == abi::KEY_ENTER && desktop.menu_highlight != 0) {
            start_menu_select(desktop, menu_item_id(desktop.menu_highlight - 1));
            return;
        }
        if (code == abi::KEY_DOWN) {
            // Wraps around in the range 1..12: 0 gives 1, 11 gives 12, and 12 % 12 + 1 is 1 again.
            desktop.menu_highlight = desktop.menu_highlight % MENU_ITEM_COUNT + 1;
        } else if (code == abi::KEY_UP) {
            // Both 0 (none) and 1 (the first item) go to 12.
            desktop.menu_highlight = desktop.menu_highlight <= 1 ? MENU_ITEM_COUNT : desktop.menu_highlight - 1;
        } else {
            return;
        }
    } else if (desktop.about_open) {
        if (code != abi::KEY_ENTER) return;
        desktop.about_open = false;
    }
    repaint_all(desktop);
}

}  // namespace

// Console mode is not counted. A new menu or dialog flag has to be added here, in close_top and
// raised_rect, and in the branches of click and on_key.
bool top_open(const Desktop& desktop) {
    return desktop.start_menu_open || desktop.context_menu_open || desktop.about_open ||
           desktop.wallpaper_dialog_open || desktop.shutdown_error_open || desktop.window_full_open;
}

void close_top(Desktop& desktop) {
    desktop.start_menu_open = false;
    desktop.context_menu_open = false;
    desktop.about_open = false;
    desktop.wallpaper_dialog_open = false;
    desktop.shutdown_error_open = false;
    desktop.window_full_open = false;
}

void start_menu_select(Desktop& desktop, uint32_t id) {
    if (id <= APP_COUNT) {
        // The menu is still open at this point; launch_app closes it, through focus_app when the
        // program is already running, else through close_top.
        launch_app(desktop, id);
        return;
    }
    desktop.start_menu_open = false;
    if (id == MENU_ABOUT) {
        desktop.about_open = true;
    } else if (id == MENU_CONSOLE) {
        desktop.console_mode = true;
    } else if (id == MENU_POWER_OFF) {
        // Reaching the next line means that the machine is still on; a negative result opens the
        // notice that says why.
        if (dided::power_off() < 0) desktop.shutdown_error_open = true;
    }
    repaint_all(desktop);
}

void on_mouse(Desktop& desktop, const abi::InputEvent& event) {
    uint32_t x = 0;
    uint32_t y = 0;
    // Starts from the kernel's cursor position, and from the last one stored here when that cannot
    // be read.
    if (dided::graphics_cursor_position(&x, &y) == 0) {
        desktop.cursor_x = signed_of(x);
        desktop.cursor_y = signed_of(y);
    }
    // The vertical movement counts upwards while screen rows count downwards: from (100, 100), a =
    // 5 and b = 3 lead to (105, 97).
    int32_t px = desktop.cursor_x + signed_of(event.a);
    int32_t py = desktop.cursor_y - signed_of(event.b);
    // Keeps the cursor on the screen, 0..width - 1 and 0..height - 1. The check against 0 comes
    // second, so it wins if the upper limit itself is negative.
    if (px > signed_of(desktop.screen_width) - 1) px = signed_of(desktop.screen_width) - 1;
    if (px < 0) px = 0;
    if (py > signed_of(desktop.screen_height) - 1) py = signed_of(desktop.screen_height) - 1;
    if (py < 0) py = 0;
    desktop.cursor_x = px;
    desktop.cursor_y = py;
    dided::graphics_set_cursor(static_cast<uint32_t>(px), static_cast<uint32_t>(py), true);

    const uint8_t buttons = static_cast<uint8_t>(event.c & 0xFF);
    if (desktop.console_mode) {
        // Still recorded in console mode, so a button held while leaving the console is not taken
        // for a new press.
        desktop.last_buttons = buttons;
        return;
    }
    const bool right = (buttons & 2) != 0;
    // Acts on the press, not while the button stays down. The wallpaper dialog blocks it and stays
    // open.
    if (right && (desktop.last_buttons & 2) == 0 && !desktop.wallpaper_dialog_open) {
        desktop.context_menu_x = px;
        desktop.context_menu_y = py;
        desktop.context_menu_open = true;
        // close_top would also clear the flag that was just set.
        close_menus(desktop);
        repaint_all(desktop);
    }
    const bool left = (buttons & 1) != 0;
    // A left press counts when the button was up before; bit 0x100 makes the event count as a
    // click even if the button was already recorded as down.
    if (left && ((desktop.last_buttons & 1) == 0 || (event.c & 0x100) != 0)) click(desktop, px, py);
    // Must stay after both comparisons, which need the previous state.
    desktop.last_buttons = buttons;
}

void on_key(Desktop& desktop, uint32_t code) {
    // Each press undoes one thing, topmost first. With nothing open Escape enters the console, and
    // the next one leaves it again.
    if (code == abi::KEY_ESCAPE) {
        if (desktop.console_mode) {
            desktop.console_mode = false;
        } else if (desktop.shutdown_error_open || desktop.window_full_open) {
            desktop.shutdown_error_open = false;
            desktop.window_full_open = false;
        } else if (desktop.wallpaper_dialog_open) {
            desktop.wallpaper_dialog_open = false;
        } else if (desktop.context_menu_open) {
            desktop.context_menu_open = false;
        } else if (desktop.start_menu_open) {
            desktop.start_menu_open = false;
        } else if (desktop.about_open) {
            desktop.about_open = false;
        } else {
            desktop.console_mode = true;
        }
        repaint_all(desktop);
        return;
    }
    if (desktop.wallpaper_dialog_open) {
        wallpaper_dialog_key(desktop, code);
        // The dialog does not report whether the key changed anything, so each key repaints.
        repaint_all(desktop);
        return;
    }
    if (!desktop.console_mode && top_open(desktop)) {
        top_key(desktop, code);
        return;
    }
    // What is left is the console or the bare desktop, where keys are dropped. No repaint follows
    // here: shell_key sets the shell's `changed` flag, which paint_console_screen clears.
    if (!desktop.start_menu_open && !desktop.context_menu_open && !desktop.about_open && desktop.console_mode) {
        console::shell_key(desktop.shell, code);
    }
}

}  // namespace desktop
