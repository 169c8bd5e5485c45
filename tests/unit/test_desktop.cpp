// The desktop shell's decisions, over the fake call routine: task-button
// widths, starting and focusing applications, menu placement, the click
// priorities, the key handling and the lines of the information window.
// The console and the picture loader are stood in for
// (tests/fakes/fake_desktop_parts; they have tests of their own); a process table answers calls 31 to 36 and 40.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "abi/keys.h"
#include "abi/syscalls.h"
#include "desktop/desktop.h"
#include "desktop/wallpaper.h"
#include "fake_desktop_parts.h"
#include "fake_user_calls.h"

namespace fake = fake_user_calls;
using namespace desktop;

namespace {

// A process table for calls 31, 32 (liveness), 33 (spawn), 35, 36 and 40,
// and the screen size, clock and system record.
struct World {
    uint32_t width = 1024, height = 768;
    // Keyed by process id. The map's order turns the index passed to the process information call
    // into a stable position, and process 1 is there from the start.
    std::map<uint32_t, std::string> processes{{1, "DIDED masaustu"}};
    // Ids go up and are not reused, so an application started again after it ended gets a new one.
    uint32_t next_pid = 2;
    bool spawn_fails = false;
    long spawn_error = -2;  // what a failing spawn returns
    // Zero lets the focus call move the focus; another value is returned as the error and the
    // focus stays where it was.
    long focus_result = 0;
    uint32_t focused = 1;
    bool clock = true;
    long power_off = -19;
    long free_windows = 7;  // the raised-area call's answer
    std::vector<std::string> spawned;
    std::vector<uint32_t> focus_calls;

    void install() {
        // The handler captures this World by pointer, so a test can change a field after
        // installing and the next call sees it. The World must outlive the handler. An empty
        // optional means that the table has no answer for the call.
        fake::set_handler([this](const fake::Call& call) -> std::optional<long> {
            switch (call.number) {
                case abi::SYSCALL_GRAPHICS_SCREEN_SIZE: {
                    uint32_t* size = reinterpret_cast<uint32_t*>(uintptr_t(call.a));
                    size[0] = width;
                    size[1] = height;
                    return 0;
                }
                case abi::SYSCALL_PROCESS_COUNT:
                    return long(processes.size());
                case abi::SYSCALL_PROCESS_INFO: {
                    // Indexes run from 0 to the process count minus one; anything beyond is
                    // refused before the iterator could pass the end.
                    if (call.a >= processes.size()) return -22;
                    auto it = processes.begin();
                    std::advance(it, call.a);
                    abi::ProcessInfo* info = reinterpret_cast<abi::ProcessInfo*>(uintptr_t(call.b));
                    *info = abi::ProcessInfo{};
                    info->id = it->first;
                    // Copies at most one byte less than the field. The record was zeroed just
                    // before, so even a name that is cut short stays terminated.
                    std::strncpy(info->name, it->second.c_str(), sizeof(info->name) - 1);
                    return 0;
                }
                case abi::SYSCALL_SPAWN: {
                    if (spawn_fails) return spawn_error;
                    // Keeps the path for the tests to compare, while the second argument, the
                    // title, becomes the entry in the process table.
                    spawned.push_back(reinterpret_cast<const char*>(uintptr_t(call.a)));
                    const uint32_t pid = next_pid++;
                    processes[pid] = reinterpret_cast<const char*>(uintptr_t(call.b));
                    // A new process takes the focus at once, so a test that wants an earlier
                    // application focused must set this back itself.
                    focused = pid;
                    return long(pid);
                }
                case abi::SYSCALL_GRAPHICS_CURSOR_POSITION:
                    return -14;  // on_mouse then keeps its own position
                case abi::SYSCALL_IS_MINIMIZED:
                    return 0;
                case abi::SYSCALL_FOCUS:
                    // Recorded before the result is decided, so refused requests are in the list
                    // as well.
                    focus_calls.push_back(call.a);
                    if (focus_result == 0) focused = call.a;
                    return focus_result;
                case abi::SYSCALL_INPUT_FOCUS:
                    return long(focused);
                case abi::SYSCALL_RTC_TIME: {
                    if (!clock) return -19;
                    uint32_t* date = reinterpret_cast<uint32_t*>(uintptr_t(call.a));
                    // Year, month, day, hour, minute, second. The clock test expects them back as
                    // 09:07:02 and 05.03.2024, which shows that single digits are padded.
                    const uint32_t value[6] = {2024, 3, 5, 9, 7, 2};
                    std::memcpy(date, value, sizeof(value));
                    return 0;
                }
                case abi::SYSCALL_SYSTEM_INFO: {
                    abi::SystemInfo* info = reinterpret_cast<abi::SystemInfo*>(uintptr_t(call.a));
                    *info = abi::SystemInfo{};
                    // Chosen so that rounding shows: 65504 pages of 4 KiB are 255.875 MiB,
                    // displayed as 255, and the 61406 free pages come to 239.87 MiB, displayed as
                    // 239.
                    info->total_pages = 65504;
                    info->free_pages = 61406;
                    info->kernel_heap_used = 9454176;
                    // The brand text stays empty from the zeroed record, which makes the
                    // information window fall back to this vendor.
                    std::memcpy(info->vendor, "AuthenticAMD", 12);
                    return 0;
                }
                case abi::SYSCALL_THREAD_COUNT:
                    return 7;
                case abi::SYSCALL_POWER_OFF:
                    return power_off;
                case abi::SYSCALL_WINDOW_CREATE:
                    // The window creation call also carries the raised-area request, told apart by
                    // its fifth argument. Other uses are declined here.
                    if (call.e != abi::WINDOW_CREATE_RAISED_AREA) return std::nullopt;
                    return free_windows;
                default:
                    return std::nullopt;
            }
        });
    }
};

struct Fill {
    int32_t x, y;
    uint32_t w, h, colour;
};

// Collects the rectangles filled since the last fake::reset, in drawing order. Positions go back
// to signed numbers, because the call record holds them unsigned.
std::vector<Fill> fills() {
    std::vector<Fill> result;
    for (const auto& call : fake::calls_of(abi::SYSCALL_GRAPHICS_FILL_RECT))
        result.push_back({int32_t(call.a), int32_t(call.b), call.c, call.d, call.e});
    return result;
}

// Text drawn since the last reset, with where.
struct Drawn {
    int32_t x, y;
    std::string text;
    uint32_t colour;
};
std::vector<Drawn> texts() {
    std::vector<Drawn> result;
    for (const auto& call : fake::calls_of(abi::SYSCALL_GRAPHICS_DRAW_TEXT))
        result.push_back({int32_t(call.a), int32_t(call.b), call.text, call.e});
    return result;
}
// Needs the exact text at the exact position and ignores the colour. It searches everything drawn
// since the last reset, so a test for absence must reset first.
bool drew(const std::string& text, int32_t x, int32_t y) {
    for (const Drawn& d : texts())
        if (d.text == text && d.x == x && d.y == y) return true;
    return false;
}

// Movements are signed but travel in unsigned fields, so -1 is sent as 0xFFFFFFFF. A positive dy
// moves the pointer up.
abi::InputEvent mouse(int32_t dx, int32_t dy, uint32_t buttons) {
    return abi::InputEvent{abi::INPUT_EVENT_MOUSE, uint32_t(dx), uint32_t(dy), buttons};
}

class DesktopShell : public ::testing::Test {
protected:
    // Clears the fakes but creates no desktop: d stays null until the test calls boot.
    void SetUp() override {
        fake::reset();
        fake_desktop_parts::reset();
    }
    void boot(uint32_t width = 1024, uint32_t height = 768) {
        world.width = width;
        world.height = height;
        world.install();
        // A fresh Desktop for each boot keeps open menus and running applications from leaking
        // between the cases of a loop. The World is not renewed, so its process table and lists
        // carry over.
        d = std::make_unique<Desktop>();
        desktop_init(*d, width, height);
    }
    // Moves the tracked pointer to (x, y) and presses (and releases) buttons there.
    void click_at(int32_t x, int32_t y, uint32_t buttons = 1) {
        // The position is set directly and the events then move by zero. This works because the
        // cursor position call fails in World, which leaves the desktop with its own coordinates.
        d->cursor_x = x;
        d->cursor_y = y;
        fake::set_handler(nullptr);
        world.install();
        on_mouse(*d, mouse(0, 0, buttons | 0x100));
        // Ends with the buttons up, so the next click_at begins as a new press instead of a held
        // button.
        on_mouse(*d, mouse(0, 0, 0));
    }

    World world;
    std::unique_ptr<Desktop> d;
};

TEST_F(DesktopShell, TaskButtonWidthsFollowTheScreenAndTheCount) {
    // The taskbar keeps 242 pixels for other things, and neighbouring buttons are 3 apart: 800 -
    // 242 = 558, less eight gaps. At 1920 the same sum gives (1678 - 24) / 9 = 183, which the cap
    // cuts to 140.
    struct Case {
        uint32_t width, running, expected;
    } cases[] = {
        {800, 9, 59},    // (558 - 24) / 9
        {1920, 9, 140},  // capped
        {1024, 1, 140},
        {1024, 3, 140},
        {240, 2, 40},    // (84 - 3) / 2 on a narrow screen
        {400, 9, 14},    // (158 - 24) / 9
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " pixels, " << c.running << " running");
        boot(c.width, 600);
        for (uint32_t id = 1; id <= c.running; ++id) {
            // Marks the application as running without launch_app, so the count can be chosen
            // freely. Ids from 101 upwards differ from the focused process, 1.
            d->app_running[id] = true;
            d->app_pids[id] = 100 + id;
        }
        // Drops what boot has drawn, so that the fills read below come from this one painting. The
        // World is installed again after the reset so that its answers are in place.
        fake::reset();
        world.install();
        paint_taskbar(*d);
        // Task buttons are the face-coloured panels at taskbar_y + 3, 32 high,
        // from x 104 up to the clock's panel.
        std::vector<Fill> buttons;
        // The clock's panel has the same height, colour and row as a task button, so it can be
        // excluded just by its left edge, 126 pixels from the right.
        for (const Fill& f : fills())
            if (f.y == int32_t(taskbar_y(*d)) + 3 && f.h == 32 && f.colour == ui::COLOUR_FACE && f.x >= 104 &&
                f.x != int32_t(c.width) - 126)
                buttons.push_back(f);
        // Fatal on a mismatch, since the loop below indexes the list up to the expected count.
        ASSERT_EQ(buttons.size(), c.running);
        for (uint32_t i = 0; i < c.running; ++i) {
            EXPECT_EQ(buttons[i].w, c.expected);
            // The step is the width plus the gap of 3: with 59-pixel buttons the second begins at
            // 166.
            EXPECT_EQ(buttons[i].x, int32_t(104 + i * (c.expected + 3)));
        }
    }
}

TEST_F(DesktopShell, TheTaskButtonOfTheFocusedApplicationIsPressed) {
    boot();
    launch_app(*d, 4);  // focused on spawn
    launch_app(*d, 7);
    // Starting application 7 moved the focus there; this gives it back to 4, so the pressed button
    // is not simply the latest one.
    world.focused = d->app_pids[4];
    fake::reset();
    world.install();
    paint_taskbar(*d);
    // A pressed button is sunken: its top edge is the mid grey.
    bool first_sunken = false, second_raised = false;
    for (const Fill& f : fills()) {
        // The buttons' top row is 733: the taskbar begins at 768 - 38 = 730 and the buttons 3
        // below. The second button starts 140 + 3 pixels after the first. Edge lines are fills one
        // pixel high.
        if (f.x == 104 && f.y == 733 && f.h == 1 && f.colour == ui::COLOUR_MID) first_sunken = true;
        if (f.x == 104 + 143 && f.y == 733 && f.h == 1 && f.colour == ui::COLOUR_WHITE) second_raised = true;
    }
    EXPECT_TRUE(first_sunken);
    EXPECT_TRUE(second_raised);
}

TEST_F(DesktopShell, LaunchingRunsOnceAndFocusesWhileAlive) {
    boot();
    launch_app(*d, 3);
    ASSERT_EQ(world.spawned, std::vector<std::string>{"/apps/task_manager.bin"});
    EXPECT_EQ(world.processes[d->app_pids[3]], "Gorev Yoneticisi");
    EXPECT_TRUE(d->app_running[3]);
    EXPECT_EQ(d->foreground_app, 3u);

    // Running: the icon brings it forward instead of starting a second copy.
    launch_app(*d, 3);
    EXPECT_EQ(world.spawned.size(), 1u);
    // The focus request carries the process id remembered from the first start, not the
    // application number.
    EXPECT_EQ(world.focus_calls, std::vector<uint32_t>{d->app_pids[3]});

    // Ended: the next launch starts it again.
    world.processes.erase(d->app_pids[3]);
    launch_app(*d, 3);
    EXPECT_EQ(world.spawned.size(), 2u);
    // The remembered id must be that of the new process. The old one is gone from the table, so a
    // stale id would fail here.
    EXPECT_TRUE(world.processes.count(d->app_pids[3]));
}

TEST_F(DesktopShell, AFailedStartRemovesTheButtonAgain) {
    boot();
    world.spawn_fails = true;
    d->start_menu_open = true;
    launch_app(*d, 5);
    EXPECT_FALSE(d->app_running[5]);
    EXPECT_EQ(d->foreground_app, 0u);
    // The id is cleared together with the running flag, so nothing left behind points to a process
    // that was not created.
    EXPECT_EQ(d->app_pids[5], 0u);
    EXPECT_FALSE(d->start_menu_open);
    // Two frames: the button shown before the start, then gone.
    EXPECT_EQ(fake::calls_of(abi::SYSCALL_GRAPHICS_BEGIN_FRAME).size(), 2u);
}

TEST_F(DesktopShell, AStartRefusedForLackOfMemoryIsSaidAboveTheTaskbarUntilOneStarts) {
    const char* notice = "Bellek yetersiz: uygulama acilamadi";
    // The taskbar's top edge is at 768 - 38 = 730, and the notice stands 24 pixels above it.
    const int32_t y = 730 - 24;
    struct Case {
        long error;
        bool said;
    } cases[] = {{-12, true}, {-2, false}, {-22, false}};
    // Three failures, of which just -12, out of memory, produces the notice. The other errors
    // remove the button silently.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        boot();
        world.spawn_fails = true;
        world.spawn_error = c.error;
        fake::reset();
        world.install();
        launch_app(*d, 5);
        EXPECT_EQ(drew(notice, 16, y), c.said);
        EXPECT_EQ(drew(notice, 17, y + 1), c.said);  // its shadow
        if (!c.said) continue;
        // The notice must outlast the failure and go away with the next successful start. The
        // reset that follows matters, because the earlier drawing would still be found in the
        // record.
        world.spawn_fails = false;
        launch_app(*d, 5);
        fake::reset();
        world.install();
        repaint_all(*d);
        EXPECT_FALSE(drew(notice, 16, y));
    }
}

TEST_F(DesktopShell, ARefusedFocusForgetsTheForegroundApplication) {
    boot();
    launch_app(*d, 6);
    world.focus_result = -1;
    focus_app(*d, 6);
    EXPECT_EQ(d->foreground_app, 0u);
    // A refused focus does not mean that the application has ended, so it keeps its task button
    // and just loses the foreground.
    EXPECT_TRUE(d->app_running[6]);
}

TEST_F(DesktopShell, TheRightClickMenuStaysOnTheScreenAboveTheTaskbar) {
    // The menu is 176 by 38, so its corner can be at most 1024 - 176 = 848 across and 730 - 38 =
    // 692 down. The last case sits exactly on both limits and must not be moved.
    struct Case {
        int32_t x, y, stored_x, stored_y;
    } cases[] = {
        {1020, 725, 1024 - 176, 730 - 38},
        {500, 300, 500, 300},
        {848, 692, 848, 692},  // exactly fits
    };
    for (const Case& c : cases) {
        boot();
        // Button value 2 is the right button; click_at uses 1, the left one, by default.
        click_at(c.x, c.y, 2);
        EXPECT_TRUE(d->context_menu_open);
        EXPECT_EQ(d->context_menu_x, c.stored_x);
        EXPECT_EQ(d->context_menu_y, c.stored_y);
        // Its button, drawn at the stored place.
        EXPECT_TRUE(drew("Ekran ayarlari", c.stored_x + 3 + (170 - 14 * 8) / 2, c.stored_y + 3 + 8));
    }
}

TEST_F(DesktopShell, ClicksGoToTheTopmostOpenOverlayFirst) {
    boot();
    // A right click while the shutdown error is shown opens the menu beneath it.
    d->shutdown_error_open = true;
    click_at(300, 300, 2);
    EXPECT_TRUE(d->context_menu_open);
    // The next left click only closes the error dialog.
    click_at(300 + 10, 300 + 10);
    EXPECT_FALSE(d->shutdown_error_open);
    EXPECT_TRUE(d->context_menu_open);
    // Then a click inside the menu opens the wallpaper dialog.
    click_at(d->context_menu_x + 20, d->context_menu_y + 20);
    EXPECT_TRUE(d->wallpaper_dialog_open);
    EXPECT_FALSE(d->context_menu_open);
    click_at(10, 10);
    EXPECT_EQ(fake_desktop_parts::seen().wallpaper_clicks, 1u);
}

TEST_F(DesktopShell, TheStartMenuAndItsItems) {
    boot();
    // The button covers x up to 98. The click at 99 further down checks the first column that no
    // longer belongs to it.
    click_at(98, 740);  // the start button's last column
    ASSERT_TRUE(d->start_menu_open);
    // The banner is one text with a line break after each letter, which makes it run downwards.
    EXPECT_TRUE(drew("D\nI\nD\nE\nD", 24, 254 + 15));
    // A click beside the items closes it.
    click_at(300, 400);
    EXPECT_FALSE(d->start_menu_open);
    // The row of application 8 starts the converter.
    click_at(99, 740);
    EXPECT_FALSE(d->start_menu_open) << "x 99 is not the start button";
    click_at(5, 731);
    ASSERT_TRUE(d->start_menu_open);
    // Rows are 38 pixels apart and start 8 below the menu's top at 254, so the eighth begins at
    // 528.
    click_at(51, 254 + 8 + 38 * 7);
    EXPECT_EQ(world.spawned, std::vector<std::string>{"/apps/unit_converter.bin"});
    EXPECT_FALSE(d->start_menu_open);
    // "Konsol" enters console mode; "Bilgisayari Kapat" failing shows the error.
    click_at(10, 740);
    // Item 11 starts at 8 + 38 * 10 = 388 below the menu's top, and the click lands 33 pixels into
    // its row. Item 12, shutting down, starts at 426.
    click_at(212, 254 + 388 + 33);
    EXPECT_TRUE(d->console_mode);
    // Set by hand because console mode ignores clicks, and the start button could not be reached
    // otherwise.
    d->console_mode = false;
    click_at(10, 740);
    click_at(60, 254 + 426);
    EXPECT_TRUE(d->shutdown_error_open);
    // The dialog is centred as a 360 by 150 box, which puts its corner at 332, 309; the message is
    // inset by 14 and 42.
    EXPECT_TRUE(drew("ACPI kapatma bilgisi bulunamadi.", (1024 - 360) / 2 + 14, (768 - 150) / 2 + 42));
}

TEST_F(DesktopShell, OnASmallScreenTheStartMenuStartsAtTheTop) {
    // On a 768-line screen the menu begins 476 pixels above the taskbar. Here the taskbar is at
    // 480 - 38 = 442, which would put the menu at -34, so it is held at 0.
    boot(640, 480);
    click_at(20, 460);
    ASSERT_TRUE(d->start_menu_open);
    EXPECT_TRUE(drew("D\nI\nD\nE\nD", 24, 15));
}

TEST_F(DesktopShell, DesktopIconsHaveInclusiveClickAreas) {
    // An icon reacts from x 18 to 71 and over 64 rows, with the icons 74 rows apart. The first
    // covers y 22 to 85 and the second starts at 96; the third ends at 22 + 148 + 63 = 233, so 234
    // hits nothing.
    struct Case {
        int32_t x, y;
        const char* spawned;  // null: nothing, "about": the information window
    } cases[] = {
        {18, 22, "about"},
        {71, 85, "about"},
        {72, 85, nullptr},
        {18, 96, "/apps/file_manager.bin"},
        {40, 22 + 74 * 2 + 63, "/apps/terminal.bin"},
        {40, 22 + 74 * 2 + 64, nullptr},
        {40, 22 + 74 * 4, "/apps/memory_hunter.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        boot();
        // World outlives the boot of each case, so starts from the previous case would still be
        // listed.
        world.spawned.clear();
        click_at(c.x, c.y);
        if (c.spawned == nullptr) {
            EXPECT_TRUE(world.spawned.empty());
            EXPECT_FALSE(d->about_open);
        } else if (std::string(c.spawned) == "about") {
            EXPECT_TRUE(d->about_open);
        } else {
            EXPECT_EQ(world.spawned, std::vector<std::string>{c.spawned});
        }
    }
}

TEST_F(DesktopShell, EscapeClosesOneOverlayAtATimeThenTogglesTheConsole) {
    boot();
    // Opens four overlays at once, a state built by hand, to fix the order in which Escape takes
    // them: error, right-click menu, start menu, information window.
    d->start_menu_open = d->context_menu_open = d->shutdown_error_open = d->about_open = true;
    on_key(*d, abi::KEY_ESCAPE);
    EXPECT_FALSE(d->shutdown_error_open);
    EXPECT_TRUE(d->context_menu_open);
    on_key(*d, abi::KEY_ESCAPE);
    EXPECT_FALSE(d->context_menu_open);
    on_key(*d, abi::KEY_ESCAPE);
    EXPECT_FALSE(d->start_menu_open);
    on_key(*d, abi::KEY_ESCAPE);
    EXPECT_FALSE(d->about_open);
    EXPECT_FALSE(d->console_mode);
    on_key(*d, 'a');
    EXPECT_TRUE(fake_desktop_parts::seen().console_keys.empty()) << "keys are ignored on the bare desktop";
    // With nothing left open the same key changes its meaning and enters the console; from there
    // it leads back to the desktop.
    on_key(*d, abi::KEY_ESCAPE);
    EXPECT_TRUE(d->console_mode);
    on_key(*d, 'a');
    EXPECT_EQ(fake_desktop_parts::seen().console_keys, std::vector<uint32_t>{'a'});
    on_key(*d, abi::KEY_ESCAPE);
    EXPECT_FALSE(d->console_mode);
    // In console mode the mouse only moves the pointer.
    d->console_mode = true;
    click_at(10, 740);
    EXPECT_FALSE(d->start_menu_open);
}

TEST_F(DesktopShell, ThePointerIsClampedToTheScreen) {
    boot(800, 600);
    fake::set_handler(nullptr);
    world.install();
    // Ten pixels from the right edge and five from the top, so a movement of 50 overshoots both:
    // 840 is held at 799, and 5 - 50 at 0.
    d->cursor_x = 790;
    d->cursor_y = 5;
    on_mouse(*d, mouse(50, 50, 0));  // right and up
    EXPECT_EQ(d->cursor_x, 799);
    EXPECT_EQ(d->cursor_y, 0);
    const auto set = fake::calls_of(abi::SYSCALL_GRAPHICS_SET_CURSOR);
    // Guards the back() calls below, which are undefined on an empty list.
    ASSERT_FALSE(set.empty());
    EXPECT_EQ(set.back().a, 799u);
    EXPECT_EQ(set.back().b, 0u);
    EXPECT_EQ(set.back().c, 1u);
}

TEST_F(DesktopShell, TheInformationWindowLines) {
    boot();
    d->about_open = true;
    fake::reset();
    world.install();
    repaint_all(*d);
    // The window is 660 by 400 and centred in the area above the taskbar, giving a corner at 182,
    // 165. Text is inset by 20.
    const int32_t x = (1024 - 660) / 2 + 20, y = (768 - 400 - 38) / 2;
    EXPECT_TRUE(drew("CPU: AuthenticAMD", x, y + 72)) << "the vendor stands in for an empty brand";
    EXPECT_TRUE(drew("Bellek: 255 MiB toplam, 239 MiB bos", x, y + 120));
    EXPECT_TRUE(drew("Cekirdek heap kullanimi: 9454176 bayt", x, y + 144));
    EXPECT_TRUE(drew("Aktif surec: 1 | thread: 7", x, y + 168));
    EXPECT_TRUE(drew("Grafik: 1024 x 768 framebuffer, coklu pencere", x, y + 264));
    EXPECT_TRUE(drew("Durum: ZARUD kok dizini bagli ve erisilebilir", x, y + 304));
    EXPECT_TRUE(drew("Dosya sistemi: ZARUD v1, IDE ATA PIO, okunur ve yazilir", x, y + 240));
    // Unmounting changes two lines, the state and the file system. No reset is needed before the
    // repaint, since the new texts differ from those drawn earlier.
    fake::set_mounted(false);
    repaint_all(*d);
    EXPECT_TRUE(drew("Durum: ZARUD kok dizini kullanilamiyor", x, y + 304));
    EXPECT_TRUE(drew("Dosya sistemi: ZARUD v1, IDE ATA PIO, disk bagli degil", x, y + 240));
}

// Every repaint hands the kernel the raised area: the rectangle of what is
// open (at most one thing), the whole screen in console mode, else nothing.
TEST_F(DesktopShell, TheRaisedAreaIsWhatIsOpen) {
    struct Case {
        const char* what;
        // Sets the flags directly on a fresh desktop, so a case depends on the repaint alone and
        // not on clicks or keys.
        std::function<void(Desktop&)> open;
        uint32_t x, y, w, h;
    } cases[] = {
        {"nothing", [](Desktop&) {}, 0, 0, 0, 0},
        {"the start menu", [](Desktop& d) { d.start_menu_open = true; }, 7, 254, 214, 468},
        {"the right-click menu", [](Desktop& d) {
             d.context_menu_open = true;
             d.context_menu_x = 300;
             d.context_menu_y = 200;
         }, 300, 200, 176, 38},
        {"the right-click menu kept on the screen", [](Desktop& d) {
             d.context_menu_open = true;
             // Beyond the limits on purpose: 1000 + 176 would leave the screen. As no click placed
             // this menu, the repaint itself has to move the rectangle to 848, 692.
             d.context_menu_x = 1000;
             d.context_menu_y = 720;
         }, 1024 - 176, 730 - 38, 176, 38},
        {"the information window", [](Desktop& d) { d.about_open = true; }, 182, 165, 660, 400},
        {"the wallpaper dialog", [](Desktop& d) { d.wallpaper_dialog_open = true; }, 252, 155, 520, 420},
        {"the shutdown error", [](Desktop& d) { d.shutdown_error_open = true; }, 332, 309, 360, 112},
        {"no free window", [](Desktop& d) { d.window_full_open = true; }, 332, 309, 360, 112},
        {"the console", [](Desktop& d) { d.console_mode = true; }, 0, 0, 1024, 768},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        boot();
        c.open(*d);
        fake::reset();
        world.install();
        repaint_all(*d);
        const auto raised = fake::calls_of(abi::SYSCALL_WINDOW_CREATE);
        // One request per repaint, also when nothing is open: the empty rectangle is what
        // withdraws an earlier raised area.
        ASSERT_EQ(raised.size(), 1u);
        EXPECT_EQ(raised[0].e, abi::WINDOW_CREATE_RAISED_AREA);
        // The extra parentheses keep the commas inside the braces from being read as further macro
        // arguments.
        EXPECT_EQ((std::vector<uint32_t>{raised[0].a, raised[0].b, raised[0].c, raised[0].d}),
                  (std::vector<uint32_t>{c.x, c.y, c.w, c.h}));
    }
}

// With every window record in use a start says why instead of starting,
// and leaves no task button behind.
TEST_F(DesktopShell, NoFreeWindowShowsTheDialogAndStartsNothing) {
    boot();
    // The raised-area call reports how many window records are free, and zero must stop the start
    // before anything is spawned.
    world.free_windows = 0;
    d->start_menu_open = true;
    fake::reset();
    world.install();
    launch_app(*d, 8);
    EXPECT_TRUE(world.spawned.empty());
    EXPECT_FALSE(d->app_running[8]);
    EXPECT_FALSE(d->start_menu_open);
    EXPECT_TRUE(d->window_full_open);
    EXPECT_TRUE(drew("Pencere acilamadi: en fazla 7 pencere", 332 + 14, 309 + 42));
    // Any click or Escape closes it; with a record free again the start goes ahead.
    on_key(*d, abi::KEY_ESCAPE);
    EXPECT_FALSE(d->window_full_open);
    // One free record is enough. The same launch now goes through, so the refusal left nothing
    // behind that blocks it.
    world.free_windows = 1;
    launch_app(*d, 8);
    EXPECT_EQ(world.spawned, std::vector<std::string>{"/apps/unit_converter.bin"});
    EXPECT_TRUE(d->app_running[8]);
}

// A second click on the DIDED icon leaves the information window open; a
// click on another icon closes it and does what that icon does.
TEST_F(DesktopShell, TheInformationWindowStaysOpenOnASecondClickOfItsIcon) {
    boot();
    // Inside the first icon, which covers y 22 to 85, and left of the information window, which
    // begins at x 182. The window therefore does not hide the icon.
    click_at(40, 50);
    ASSERT_TRUE(d->about_open);
    click_at(40, 50);
    EXPECT_TRUE(d->about_open);
    click_at(40, 22 + 74 * 2 + 30);  // the terminal's icon
    EXPECT_FALSE(d->about_open);
    EXPECT_EQ(world.spawned, std::vector<std::string>{"/apps/terminal.bin"});
    click_at(40, 50);
    ASSERT_TRUE(d->about_open);
    // The button lies in the window's lower right part, at 782, 545.
    click_at(182 + 600, 165 + 380);  // its "Tamam"
    EXPECT_FALSE(d->about_open);
}

// The keyboard in what is open: the start menu's highlight and Enter, Enter
// in the right-click menu, the information window and the small dialogs.
TEST_F(DesktopShell, MenusAndDialogsWorkByKeyboard) {
    boot();
    click_at(50, 749);  // the start button
    ASSERT_TRUE(d->start_menu_open);
    // The highlight counts from 1 to 12, with 0 for none, and wraps both ways: Up from 1 gives 12
    // and Down from 12 gives 1. Other keys, such as 'x', leave it alone. The steps end on 4, the
    // item that Enter then starts.
    struct Step {
        uint32_t key;
        uint32_t highlight;
    } steps[] = {{abi::KEY_DOWN, 1}, {abi::KEY_DOWN, 2}, {abi::KEY_UP, 1}, {abi::KEY_UP, 12}, {abi::KEY_DOWN, 1},
                 {'x', 1},           {abi::KEY_DOWN, 2}, {abi::KEY_DOWN, 3}, {abi::KEY_DOWN, 4}};
    for (const Step& step : steps) {
        on_key(*d, step.key);
        EXPECT_EQ(d->menu_highlight, step.highlight) << step.key;
    }
    on_key(*d, abi::KEY_ENTER);
    EXPECT_EQ(world.spawned, std::vector<std::string>{"/apps/calculator.bin"}) << "item 4";
    EXPECT_FALSE(d->start_menu_open);
    // A fresh menu starts without a highlight; Enter then does nothing.
    click_at(50, 749);
    EXPECT_EQ(d->menu_highlight, 0u);
    on_key(*d, abi::KEY_ENTER);
    EXPECT_TRUE(d->start_menu_open);
    // From no highlight, Up goes to the last item, 12, and a second Up to 11.
    on_key(*d, abi::KEY_UP);
    on_key(*d, abi::KEY_UP);
    on_key(*d, abi::KEY_ENTER);  // item 11: the console
    EXPECT_TRUE(d->console_mode);
    d->console_mode = false;

    click_at(300, 300, 2);
    ASSERT_TRUE(d->context_menu_open);
    on_key(*d, abi::KEY_ENTER);
    EXPECT_TRUE(d->wallpaper_dialog_open);
    on_key(*d, abi::KEY_ESCAPE);
    // Walks over the flags through member pointers, so the three dialogs share one check: an
    // ordinary key leaves the dialog open and Enter closes it.
    for (bool Desktop::*flag : {&Desktop::about_open, &Desktop::shutdown_error_open, &Desktop::window_full_open}) {
        (*d).*flag = true;
        on_key(*d, 'q');
        EXPECT_TRUE((*d).*flag);
        on_key(*d, abi::KEY_ENTER);
        EXPECT_FALSE((*d).*flag);
    }
    // None of the keys above may have reached the console, although console mode was on for a
    // moment.
    EXPECT_TRUE(fake_desktop_parts::seen().console_keys.empty());
}

TEST_F(DesktopShell, WhatIsOpenClosesTogether) {
    boot();
    // More than the desktop shows at one time, set by hand, so that a flag missed by close_top
    // leaves top_open true.
    d->start_menu_open = d->context_menu_open = d->about_open = d->wallpaper_dialog_open = true;
    d->shutdown_error_open = d->window_full_open = true;
    EXPECT_TRUE(top_open(*d));
    close_top(*d);
    EXPECT_FALSE(top_open(*d));
    d->console_mode = true;
    EXPECT_FALSE(top_open(*d)) << "the console is not a menu or dialog";
}

TEST_F(DesktopShell, TheBackgroundIsClearedUnlessTheWallpaperCoversIt) {
    boot();
    fake::reset();
    world.install();
    repaint_all(*d);
    EXPECT_EQ(fake::calls_of(abi::SYSCALL_GRAPHICS_CLEAR).size(), 1u);
    EXPECT_EQ(fake::calls_of(abi::SYSCALL_GRAPHICS_CLEAR)[0].a, ui::COLOUR_BACKGROUND);
    // The image stores a plain pointer to these pixels, so the vector has to live as long as the
    // desktop may draw them.
    std::vector<uint32_t> pixels(1024 * 768, 0xFF123456);
    d->wallpaper = Image{1024, 768, 1024, 768, pixels.data()};
    d->wallpaper_covers_screen = true;
    fake::reset();
    world.install();
    repaint_all(*d);
    // A wallpaper that covers the screen would paint over the cleared background, so the clear is
    // left out and a single blit does the work.
    EXPECT_TRUE(fake::calls_of(abi::SYSCALL_GRAPHICS_CLEAR).empty());
    ASSERT_EQ(fake::calls_of(abi::SYSCALL_GRAPHICS_BLIT).size(), 1u);
    EXPECT_EQ(fake::calls_of(abi::SYSCALL_GRAPHICS_BLIT)[0].d, 1024u);
    // The vector is destroyed before the fixture's desktop, so the image is emptied first and no
    // pointer to released pixels stays behind.
    d->wallpaper = Image{};
}

TEST_F(DesktopShell, TheClockShowsTwoDigitFieldsOrSaatYok) {
    boot();
    fake::reset();
    world.install();
    paint_taskbar(*d);
    // The clock's panel starts 126 pixels from the right edge. With characters 8 wide the time
    // takes 64 pixels and the date 80, so offsets 28 and 20 centre both in the same 120 pixels.
    const int32_t cx = 1024 - 126;
    EXPECT_TRUE(drew("09:07:02", cx + 28, 733));
    EXPECT_TRUE(drew("05.03.2024", cx + 20, 749));
    world.clock = false;
    fake::reset();
    world.install();
    paint_taskbar(*d);
    // Without a clock a single line replaces the two, at 741, halfway between their rows at 733
    // and 749.
    EXPECT_TRUE(drew("Saat yok", cx + 28, 741));
}

}  // namespace
