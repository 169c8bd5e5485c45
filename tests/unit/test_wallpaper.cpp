// The wallpaper dialog over the fake call layer: the list built from /home
// (case rule, directories, the 32-entry cap, the kept selection), the keys,
// the clicks on rows and buttons, applying a picture with its failures, and
// what the dialog paints in each state.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

#include "abi/keys.h"
#include "abi/syscalls.h"
#include "desktop/desktop.h"
#include "desktop/wallpaper.h"
#include "fake_user_calls.h"

using namespace desktop;
namespace fake = fake_user_calls;

namespace {

// Both texts repeat the dialog's wording, because texts() compares whole strings. If the wording
// changes only in the dialog, the checks that a text is absent still pass, so change both
// together.
constexpr char EMPTY_TEXT[] = "ZARUD /home icinde PNG dosyasi yok";
constexpr char ERROR_TEXT[] = "PNG acilamadi veya bellek yetersiz.";

// A one-colour opaque RGB picture.
std::string png_of(int width, int height, uint32_t rgb) {
    std::vector<unsigned char> pixels(size_t(width) * height * 3);
    for (size_t i = 0; i < pixels.size(); i += 3) {
        pixels[i] = uint8_t(rgb >> 16);
        pixels[i + 1] = uint8_t(rgb >> 8);
        pixels[i + 2] = uint8_t(rgb);
    }
    int length = 0;
    // The row stride is width * 3 because the rows are packed without padding. The encoder returns
    // a heap buffer and stores its size in length.
    unsigned char* png = stbi_write_png_to_mem(pixels.data(), width * 3, width, height, 3, &length);
    // The size is passed explicitly because PNG data contains zero bytes, at which a plain C
    // string would end. The string holds its own copy, so the buffer can be freed next.
    std::string file(reinterpret_cast<char*>(png), size_t(length));
    STBIW_FREE(png);
    return file;
}

// Dialog geometry on a 1024 x 768 screen.
constexpr int32_t DX = 252, DY = 155, DW = 520, DH = 420;
// The list is inset from the dialog: LX = DX + 14, LY = DY + 42, LW = DW - 28 and LH = DH - 100.
// The small-screen painting test has the same insets.
constexpr int32_t LX = 266, LY = 197, LW = 492, LH = 320;
// Only whole rows count: 316 / 24 gives 13, and the 4 pixels left over at the bottom belong to no
// row.
constexpr uint32_t ROWS = 13;  // (320 - 4) / 24
// The buttons hang on the dialog's right and bottom edges: on this screen Uygula starts at x 588,
// Iptal at 678, both at y 541.
constexpr int32_t UYGULA_X = DX + DW - 184, IPTAL_X = DX + DW - 94, BUTTON_Y = DY + DH - 34;

// Top pixel line of a visible row, below the list's 2-pixel border. The argument counts from the
// first visible row and is not an entry index: row 0 starts at 199, row 12 at 487.
int32_t row_y(uint32_t row) { return LY + 2 + 24 * int32_t(row); }

// Each test gets freshly reset fakes and a new Desktop, and ends with a check that no heap block
// and no file is left open. A test that applies a picture may leave it to TearDown.
class Wallpaper : public ::testing::Test {
protected:
    void SetUp() override {
        fake::reset();
        desk = std::make_unique<Desktop>();
        desk->screen_width = 1024;
        desk->screen_height = 768;
    }
    void TearDown() override {
        // The release has to come before the heap count, since an applied picture still owns its
        // pixels. It also runs when no picture was applied or the test has already released it, so
        // image_release must accept an empty image.
        image_release(desk->wallpaper);
        EXPECT_EQ(fake::heap_blocks(), 0u);
        EXPECT_EQ(fake::open_files(), 0u);
    }

    // The files are real 4 x 3 pictures, so they can be applied as well as listed; their colour
    // 0x102030 is what the Uygula test looks for. With no names this makes an empty /home.
    void home_with(const std::vector<std::string>& names) {
        fake::add_directory("/home");
        for (const std::string& name : names) fake::add_file("/home/" + name, png_of(4, 3, 0x102030));
    }
    std::vector<std::string> listed() const {
        std::vector<std::string> names;
        for (uint32_t i = 0; i < desk->wallpaper_count; ++i) names.emplace_back(desk->wallpapers[i].name);
        return names;
    }
    // A dialog open over `count` files p00.png, p01.png, ...
    void open_over(uint32_t count) {
        std::vector<std::string> names;
        // Two digits keep the names equally long and tie each to its index: entry 7 is p07.png,
        // entry 12 is p12.png. The painting test rebuilds the names by the same rule.
        for (uint32_t i = 0; i < count; ++i) names.push_back("p" + std::to_string(i / 10) + std::to_string(i % 10) + ".png");
        home_with(names);
        open_wallpaper_dialog(*desk);
    }
    // Finds draws of exactly this text in the recorded calls. In a result, a and b are the
    // position, e is the colour and clip is the clip rectangle in force; the painting tests read
    // these.
    std::vector<fake::Call> texts(const std::string& text) const {
        std::vector<fake::Call> found;
        for (const fake::Call& call : fake::calls_of(abi::SYSCALL_GRAPHICS_DRAW_TEXT))
            if (call.text == text) found.push_back(call);
        return found;
    }

    std::unique_ptr<Desktop> desk;
};

// ---- The list ----

TEST_F(Wallpaper, ListsPngFilesOfHomeInEitherCase) {
    fake::add_directory("/home");
    fake::add_directory("/home/x.png");  // a directory named like a picture
    // The contents are not PNG data, so the name alone decides. "png" and "apng" lack the dot and
    // "a.pngx" goes on after the extension, but ".png" counts although nothing stands before the
    // dot.
    for (const char* name : {"a.png", "B.PNG", "c.Png", "png", ".png", "apng", "a.pngx", "notes.txt", "d.jpg",
                             "e.pnG"})
        fake::add_file(std::string("/home/") + name, "x");
    fake::add_file("/elsewhere.png", "x");
    scan_wallpapers(*desk);
    // The list keeps the order in which the files were added; it is not sorted.
    EXPECT_EQ(listed(), (std::vector<std::string>{"a.png", "B.PNG", "c.Png", ".png", "e.pnG"}));
    EXPECT_EQ(desk->wallpapers[1].type, abi::DIRECTORY_ENTRY_FILE);
}

TEST_F(Wallpaper, HoldsAtMostThirtyTwoEntries) {
    std::vector<std::string> names;
    // Starting at 100 keeps all names at three digits. The files run from w100.png to w132.png, so
    // the 32nd is w131.png and only the last one is dropped.
    for (int i = 0; i < 33; ++i) names.push_back("w" + std::to_string(100 + i) + ".png");
    home_with(names);
    scan_wallpapers(*desk);
    ASSERT_EQ(desk->wallpaper_count, 32u);
    EXPECT_EQ(listed().back(), "w131.png");
    // /home was not read past the 32nd entry.
    uint32_t home_reads = 0;
    // Finding /home takes reads of the root directory, which are left out here. /home is the only
    // other directory in this tree, so what remains are its own reads.
    for (const fake::Call& call : fake::calls_of(abi::SYSCALL_DIRECTORY_CHILD))
        if (call.a != fake::ROOT_INODE) ++home_reads;
    EXPECT_EQ(home_reads, 32u);
}

TEST_F(Wallpaper, WithoutHomeTheListIsEmpty) {
    struct Tree {
        const char* what;
        std::function<void()> make;
    };
    // "/homes" catches a lookup that compares only the first letters of the name.
    const Tree trees[] = {
        {"no /home", [] { fake::add_directory("/homes"); }},
        {"/home is a file", [] { fake::add_file("/home", "x"); }},
        {"empty /home", [] { fake::add_directory("/home"); }},
        {"not mounted", [] { fake::set_mounted(false); }},
    };
    for (const Tree& tree : trees) {
        SCOPED_TRACE(tree.what);
        fake::reset();
        tree.make();
        // Stale values, as left by an earlier scan. Without them the zeros expected below could
        // simply be the initial state, and a scan that returns early without clearing would pass.
        desk->wallpaper_count = 5;
        desk->wallpaper_first = 2;
        scan_wallpapers(*desk);
        EXPECT_EQ(desk->wallpaper_count, 0u);
        EXPECT_EQ(desk->wallpaper_first, 0u);
    }
}

TEST_F(Wallpaper, TheSelectionFollowsLandscapeOrIsKeptInRange) {
    struct Selection {
        std::vector<std::string> names;
        uint32_t before, after;
    };
    const Selection cases[] = {
        {{"a.png", "landscape.png", "b.png"}, 0, 1},  // the start-up picture is selected
        {{"a.png", "Landscape.png", "b.png"}, 2, 2},  // only the exact name counts
        {{"a.png", "b.png", "c.png"}, 1, 1},          // kept while within the list
        {{"a.png", "b.png"}, 5, 1},                   // else the last entry
        {{}, 3, 0},                                   // or 0 for an empty list
    };
    for (const Selection& c : cases) {
        // Removes the files of the previous case; otherwise /home would still list them. The
        // Desktop stays the same, so the selection is set by hand for each case.
        fake::reset();
        home_with(c.names);
        desk->wallpaper_selected = c.before;
        scan_wallpapers(*desk);
        EXPECT_EQ(desk->wallpaper_selected, c.after) << c.names.size() << " entries, before " << c.before;
    }
}

TEST_F(Wallpaper, OpeningClosesTheMenusClearsTheErrorAndRescans) {
    home_with({"a.png"});
    // Each flag starts at the opposite of what opening has to leave, except about_open, which must
    // survive.
    desk->context_menu_open = true;
    desk->start_menu_open = true;
    desk->wallpaper_error = true;
    desk->about_open = true;
    open_wallpaper_dialog(*desk);
    EXPECT_TRUE(desk->wallpaper_dialog_open);
    EXPECT_FALSE(desk->context_menu_open);
    EXPECT_FALSE(desk->start_menu_open);
    EXPECT_FALSE(desk->wallpaper_error);
    EXPECT_TRUE(desk->about_open);  // not the dialog's business
    EXPECT_EQ(listed(), std::vector<std::string>{"a.png"});
    // The routines do not paint: the desktop repaints after them.
    EXPECT_TRUE(fake::calls_of(abi::SYSCALL_GRAPHICS_BEGIN_FRAME).empty());
}

// ---- Keys ----

TEST_F(Wallpaper, ArrowKeysMoveTheSelectionAndScroll) {
    // With 20 entries and 13 visible rows, the first visible entry can be at most 7, which is
    // where scrolling down ends.
    open_over(20);
    struct Step {
        uint32_t key, selected, first;
    };
    std::vector<Step> steps = {{abi::KEY_UP, 0, 0}, {abi::KEY_DOWN, 1, 0}, {abi::KEY_UP, 0, 0}};
    // Selections 1 to 12 fit into the rows shown at the start, so the list does not scroll.
    for (uint32_t s = 1; s < ROWS; ++s) steps.push_back({abi::KEY_DOWN, s, 0});
    steps.push_back({abi::KEY_DOWN, ROWS, 1});  // the 14th row scrolls the list by one
    // The selection stays on the bottom row while the list scrolls: entry 14 needs first = 14 - 13
    // + 1 = 2, entry 19 needs 7.
    for (uint32_t s = ROWS + 1; s < 20; ++s) steps.push_back({abi::KEY_DOWN, s, s - ROWS + 1});
    steps.push_back({abi::KEY_DOWN, 19, 7});  // the last entry stays
    // Going up, the selection first crosses the visible rows from 18 to 7 and the list stands
    // still.
    for (uint32_t s = 18; s >= 7; --s) steps.push_back({abi::KEY_UP, s, 7});
    steps.push_back({abi::KEY_UP, 6, 6});  // above the first visible row: the list follows
    for (const Step& step : steps) {
        // Set again before each key, because each arrow clears it, even one that cannot move the
        // selection.
        desk->wallpaper_error = true;
        wallpaper_dialog_key(*desk, step.key);
        // ASSERT rather than EXPECT: each step starts from the state the previous one left, so
        // after one wrong step the rest would fail as well.
        ASSERT_EQ(desk->wallpaper_selected, step.selected);
        ASSERT_EQ(desk->wallpaper_first, step.first);
        ASSERT_FALSE(desk->wallpaper_error);
    }
}

TEST_F(Wallpaper, OnAOneEntryListArrowsOnlyClearTheError) {
    open_over(1);
    for (uint32_t key : {abi::KEY_UP, abi::KEY_DOWN}) {
        desk->wallpaper_error = true;
        wallpaper_dialog_key(*desk, key);
        EXPECT_EQ(desk->wallpaper_selected, 0u);
        EXPECT_EQ(desk->wallpaper_first, 0u);
        EXPECT_FALSE(desk->wallpaper_error);
        EXPECT_TRUE(desk->wallpaper_dialog_open);
    }
    // Other keys do nothing; on an empty list the arrows leave the error.
    desk->wallpaper_error = true;
    wallpaper_dialog_key(*desk, 'a');
    EXPECT_TRUE(desk->wallpaper_error);
    // Only the count is changed; this is enough for the dialog to treat the list as empty.
    desk->wallpaper_count = 0;
    wallpaper_dialog_key(*desk, abi::KEY_DOWN);
    EXPECT_TRUE(desk->wallpaper_error);
}

// ---- Applying ----

TEST_F(Wallpaper, EnterAppliesTheSelectedPictureInCoverMode) {
    fake::add_directory("/home");
    fake::add_file("/home/a.png", png_of(8, 8, 0x0000FF));
    // To cover 1024 x 768, a 64 x 24 picture must grow by 32 (768 / 24), not by 16 (1024 / 64),
    // and lose its sides. Fitting it by width would give a height of only 384.
    fake::add_file("/home/wide.png", png_of(64, 24, 0x00FF00));
    open_wallpaper_dialog(*desk);
    std::vector<std::string> opened;
    // Notes the path of each file open and returns nullopt, which leaves the call to the fake's
    // normal handling, so the picture is really read. The path is copied at once because call.a
    // points into the caller's memory.
    fake::set_handler([&](const fake::Call& call) -> std::optional<long> {
        if (call.number == abi::SYSCALL_FILE_OPEN) opened.emplace_back(reinterpret_cast<const char*>(uintptr_t(call.a)));
        return std::nullopt;
    });
    wallpaper_dialog_key(*desk, abi::KEY_DOWN);
    // Set after the arrow key, which would clear it, so that the successful apply has to do so.
    desk->wallpaper_error = true;
    wallpaper_dialog_key(*desk, abi::KEY_ENTER);
    EXPECT_EQ(opened, std::vector<std::string>{"/home/wide.png"});
    EXPECT_FALSE(desk->wallpaper_dialog_open);
    EXPECT_FALSE(desk->wallpaper_error);
    EXPECT_EQ(desk->wallpaper.width, 1024u);
    EXPECT_EQ(desk->wallpaper.height, 768u);
    // The source width tells which file was decoded: a.png is 8 wide, wide.png 64.
    EXPECT_EQ(desk->wallpaper.source_width, 64u);
    ASSERT_NE(desk->wallpaper.pixels, nullptr);
    // Pixels are stored as 0xAARRGGBB; the opaque alpha is added to the RGB source.
    EXPECT_EQ(desk->wallpaper.pixels[0], 0xFF00FF00u);
}

TEST_F(Wallpaper, AFailedApplyKeepsTheOldWallpaperAndShowsTheError) {
    fake::add_directory("/home");
    fake::add_file("/home/good.png", png_of(8, 8, 0x0000FF));
    fake::add_file("/home/broken.png", "not a png");
    open_wallpaper_dialog(*desk);
    apply_wallpaper(*desk);  // good.png: the first entry
    ASSERT_NE(desk->wallpaper.pixels, nullptr);
    // Copies the structure with its pixel pointer, not the pixels, and must not be released.
    // Comparing the pointers later shows that the old picture was kept, not freed and loaded
    // again.
    const Image before = desk->wallpaper;

    // The successful apply closed the dialog, so it is opened again. The selection is still 0, and
    // one step down reaches broken.png.
    open_wallpaper_dialog(*desk);
    wallpaper_dialog_key(*desk, abi::KEY_DOWN);
    wallpaper_dialog_key(*desk, abi::KEY_ENTER);
    EXPECT_TRUE(desk->wallpaper_error);
    EXPECT_TRUE(desk->wallpaper_dialog_open);
    EXPECT_EQ(desk->wallpaper.pixels, before.pixels);
    EXPECT_EQ(desk->wallpaper.width, before.width);

    // A screen above a megapixel can take no wallpaper at all.
    desk->screen_width = 1280;
    // 1280 x 1024 is 1310720 pixels, above the 1048576 of a megapixel; 1024 x 768 is 786432.
    desk->screen_height = 1024;
    // Back to good.png, which was applied before, so only the screen size can make this attempt
    // fail.
    wallpaper_dialog_key(*desk, abi::KEY_UP);
    EXPECT_FALSE(desk->wallpaper_error);
    wallpaper_dialog_key(*desk, abi::KEY_ENTER);
    EXPECT_TRUE(desk->wallpaper_error);
    EXPECT_EQ(desk->wallpaper.pixels, before.pixels);
}

TEST_F(Wallpaper, ApplyingWithNothingToApplySetsTheError) {
    open_over(0);
    apply_wallpaper(*desk);
    EXPECT_TRUE(desk->wallpaper_error);
    EXPECT_TRUE(desk->wallpaper_dialog_open);
    // The empty list is noticed before any file is opened.
    EXPECT_TRUE(fake::calls_of(abi::SYSCALL_FILE_OPEN).empty());
    // A selection left beyond the list counts as nothing too.
    fake::reset();
    open_over(2);
    // Valid indexes are 0 and 1, so 2 is the first one past the end. It is set after opening,
    // since the scan would pull it back into the list.
    desk->wallpaper_selected = 2;
    desk->wallpaper_error = false;
    apply_wallpaper(*desk);
    EXPECT_TRUE(desk->wallpaper_error);
}

// ---- Clicks ----

TEST_F(Wallpaper, ClicksOnRowsSelectAndOnButtonsActOrClose) {
    // Expected state after one click. A row click selects first + row, so row 3 gives entry 6 and
    // the last row entry 15, and clears the error. A click that closes the dialog or hits nothing
    // leaves both selection and error as they were.
    struct Click {
        const char* what;
        int32_t x, y;
        bool open_after;
        uint32_t selected_after;
        bool error_after;
    };
    // Start of every case: 20 entries, first visible 3, selection 5, error shown.
    const Click clicks[] = {
        {"first row", DX + 16, row_y(0), true, 3, false},
        {"row 2, its last pixel line", LX + LW - 3, row_y(3) - 1, true, 5, false},
        {"row 3", LX + 100, row_y(3) + 12, true, 6, false},
        {"last visible row", LX + 100, row_y(ROWS - 1) + 23, true, 3 + ROWS - 1, false},
        {"below the last whole row", LX + 100, LY + LH - 3, true, 5, true},
        {"list edge left of the rows", DX + 15, row_y(0) + 5, true, 5, true},
        {"list top border", LX + 100, DY + 43, true, 5, true},
        {"close box strip", DX + DW - 47, DY + 5, false, 5, true},
        {"minimise box", DX + DW - 40, DY + 20, false, 5, true},
        {"title bar", DX + 100, DY + 10, true, 5, true},
        {"outside left", DX - 1, DY + 100, false, 5, true},
        {"outside below", DX + 100, DY + DH, false, 5, true},
        {"Iptal", IPTAL_X + 10, BUTTON_Y + 5, false, 5, true},
        {"right of Iptal", DX + DW - 16, BUTTON_Y + 5, true, 5, true},
        {"between the buttons", DX + DW - 100, BUTTON_Y + 5, true, 5, true},
        {"above the buttons", IPTAL_X + 10, BUTTON_Y - 1, true, 5, true},
    };
    open_over(20);
    for (const Click& c : clicks) {
        SCOPED_TRACE(c.what);
        // Puts back all that a click can change, since the cases share one Desktop and some of
        // them close the dialog.
        desk->wallpaper_dialog_open = true;
        desk->wallpaper_first = 3;
        desk->wallpaper_selected = 5;
        desk->wallpaper_error = true;
        wallpaper_dialog_click(*desk, c.x, c.y);
        EXPECT_EQ(desk->wallpaper_dialog_open, c.open_after);
        EXPECT_EQ(desk->wallpaper_selected, c.selected_after);
        EXPECT_EQ(desk->wallpaper_error, c.error_after);
        // None of these clicks is on Uygula, so no picture may be loaded.
        EXPECT_EQ(desk->wallpaper.pixels, nullptr);
    }
    // A row below the last entry selects nothing.
    desk->wallpaper_first = 18;
    desk->wallpaper_selected = 18;
    // With entry 18 on top, the 20 entries fill only rows 0 and 1. Row 4 would stand for entry 22,
    // which does not exist.
    wallpaper_dialog_click(*desk, LX + 100, row_y(4) + 5);
    EXPECT_EQ(desk->wallpaper_selected, 18u);
}

TEST_F(Wallpaper, UygulaAppliesTheSelection) {
    open_over(3);
    wallpaper_dialog_click(*desk, LX + 50, row_y(2) + 5);
    EXPECT_EQ(desk->wallpaper_selected, 2u);
    // The button's top left pixel, which belongs to it; the click further down, at + 81 and + 23,
    // lies near the opposite corner.
    wallpaper_dialog_click(*desk, UYGULA_X, BUTTON_Y);
    EXPECT_FALSE(desk->wallpaper_dialog_open);
    ASSERT_NE(desk->wallpaper.pixels, nullptr);
    EXPECT_EQ(desk->wallpaper.pixels[0], 0xFF102030u);

    // With an empty list "Uygula" shows the error line.
    image_release(desk->wallpaper);
    fake::reset();
    open_over(0);
    wallpaper_dialog_click(*desk, UYGULA_X + 81, BUTTON_Y + 23);
    EXPECT_TRUE(desk->wallpaper_dialog_open);
    EXPECT_TRUE(desk->wallpaper_error);
}

// ---- Painting ----

TEST_F(Wallpaper, PaintsTheListWithTheSelectionBar) {
    open_over(20);
    desk->wallpaper_first = 3;
    desk->wallpaper_selected = 5;
    // Clears the recorded calls so that the checks see this paint alone. The files go too, so the
    // names drawn must come from the Desktop and not from a new scan.
    fake::reset();
    paint_wallpaper_dialog(*desk);
    EXPECT_EQ(texts("DIDED - Ekran ayarlari").size(), 1u);
    // Rows 3 to 15 are drawn, the selected one in white over the bar.
    for (uint32_t row = 0; row < 20; ++row) {
        const std::string name = "p" + std::to_string(row / 10) + std::to_string(row % 10) + ".png";
        const auto drawn = texts(name);
        // Visible entries are 3 to 15; entry 16 would need a 14th row.
        if (row < 3 || row >= 3 + ROWS) {
            EXPECT_TRUE(drawn.empty()) << name;
            continue;
        }
        ASSERT_EQ(drawn.size(), 1u) << name;
        EXPECT_EQ(int32_t(drawn[0].a), LX + 10);
        EXPECT_EQ(int32_t(drawn[0].b), row_y(row - 3) + 4);
        EXPECT_EQ(drawn[0].e, row == 5 ? 0xFFFFFFFFu : 0xFF101010u);
    }
    bool bar = false;
    // A fill's a, b, c and d are x, y, width and height, and e is its colour, by which the bar is
    // told from the other fills.
    for (const fake::Call& fill : fake::calls_of(abi::SYSCALL_GRAPHICS_FILL_RECT))
        if (fill.e == 0xFF000080u) {
            EXPECT_FALSE(bar) << "one selection bar";
            bar = true;
            EXPECT_EQ(int32_t(fill.a), LX + 2);
            // Entry 5 with 3 as the first visible one stands in row 2.
            EXPECT_EQ(int32_t(fill.b), row_y(2));
            // The bar fills the list between its 2-pixel side borders.
            EXPECT_EQ(fill.c, uint32_t(LW - 4));
            EXPECT_EQ(fill.d, 24u);
        }
    EXPECT_TRUE(bar);
    EXPECT_TRUE(texts(EMPTY_TEXT).empty());
    EXPECT_TRUE(texts(ERROR_TEXT).empty());
    const auto apply = texts("Uygula"), cancel = texts("Iptal");
    ASSERT_EQ(apply.size(), 1u);
    ASSERT_EQ(cancel.size(), 1u);
    EXPECT_LT(int32_t(apply[0].a), IPTAL_X);
    EXPECT_GE(int32_t(cancel[0].a), IPTAL_X);
    // Each clip set while painting has been removed again; one left behind would cut off what is
    // drawn later.
    EXPECT_EQ(fake::clip_depth(), 0u);
}

TEST_F(Wallpaper, PaintsTheEmptyTextAndTheErrorLine) {
    // A 400 x 240 screen, so that the clip shows on the fake's canvas:
    // dialog (10, 6, 380, 190), list (24, 48, 352, 90).
    desk->screen_width = 400;
    desk->screen_height = 240;
    open_over(0);
    // Applying from an empty list sets the error, so one paint shows both texts.
    apply_wallpaper(*desk);
    fake::reset();
    paint_wallpaper_dialog(*desk);
    const auto empty = texts(EMPTY_TEXT);
    ASSERT_EQ(empty.size(), 1u);
    // The text starts 10 pixels inside the list's corner: 24 + 10 and 48 + 10.
    EXPECT_EQ(empty[0].a, 34u);
    EXPECT_EQ(empty[0].b, 58u);
    EXPECT_EQ(empty[0].e, 0xFF606060u);
    EXPECT_EQ(empty[0].clip.left, 26u);  // inside the list's border
    EXPECT_EQ(empty[0].clip.top, 50u);
    // 48 + 90 - 2: the clip ends above the bottom border.
    EXPECT_EQ(empty[0].clip.bottom, 136u);
    const auto error = texts(ERROR_TEXT);
    ASSERT_EQ(error.size(), 1u);
    EXPECT_EQ(error[0].a, 26u);
    // 10 pixels below the list, which ends at 48 + 90 = 138.
    EXPECT_EQ(error[0].b, 148u);
    EXPECT_EQ(error[0].e, 0xFF800000u);
    EXPECT_EQ(error[0].clip.top, 0u);  // outside the list's clip
    // This point is inside the list's clip but left of the text, which starts at x 34, so only the
    // background can have coloured it.
    EXPECT_EQ(fake::pixel(30, 60), 0xFFFFFFFFu);  // the list's white face
}

}  // namespace

namespace {

// Whether the wallpaper hides the background: only an opaque picture of
// the whole screen does, and an applied one is judged at once.
TEST_F(Wallpaper, OnlyAnOpaqueFullScreenPictureCoversTheScreen) {
    // The flag is stored, not worked out when read, so a change to the picture or the screen size
    // shows only after note_wallpaper.
    note_wallpaper(*desk);
    EXPECT_FALSE(desk->wallpaper_covers_screen) << "no wallpaper";

    fake::add_directory("/home");
    fake::add_file("/home/a.png", png_of(8, 8, 0x0000FF));
    open_wallpaper_dialog(*desk);
    apply_wallpaper(*desk);
    ASSERT_NE(desk->wallpaper.pixels, nullptr);
    // No note_wallpaper call stands between, so apply_wallpaper must have updated the flag itself.
    EXPECT_TRUE(desk->wallpaper_covers_screen);

    // Column 5 of row 700: far enough in that testing only the corners or the first rows would
    // miss it.
    desk->wallpaper.pixels[1024 * 700 + 5] = 0x80FFFFFF;  // one pixel not opaque
    note_wallpaper(*desk);
    EXPECT_FALSE(desk->wallpaper_covers_screen);

    // Opaque again, so the size is the only reason left for the last check to fail: the picture is
    // 1024 wide, the screen 1280.
    desk->wallpaper.pixels[1024 * 700 + 5] = 0xFF000000;
    desk->screen_width = 1280;  // a picture smaller than the screen
    note_wallpaper(*desk);
    EXPECT_FALSE(desk->wallpaper_covers_screen);
}

}  // namespace
