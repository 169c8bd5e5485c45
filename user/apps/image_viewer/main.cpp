// The image viewer (/apps/image_viewer.bin): one window showing the PNG
// file named by the program's first argument (call 57; the file manager
// starts it so), fitted inside the window with its aspect kept and centred,
// under a caption with its name and size in pixels. A file that is not a
// readable PNG, or none at all, is said in words in place of the picture.
// The picture is loaded once; the window is repainted when it gains or
// loses the focus or is moved.
#include <new>

#include "apps/image_viewer/picture.h"
#include "runtime/arguments.h"
#include "runtime/program.h"
#include "ui/app.h"
#include "ui/widgets.h"

namespace {

constexpr char TITLE[] = "Resim Goruntuleyici";
constexpr uint32_t WINDOW_WIDTH = 640;
constexpr uint32_t WINDOW_HEIGHT = 480;

// Layout inside the client area (pixels from its corner): the caption
// line, then the sunken picture panel down to the bottom.
constexpr int32_t MARGIN = 4;
constexpr int32_t CAPTION_TOP = 5;
constexpr int32_t PANEL_TOP = 26;
constexpr uint32_t PANEL_EDGE = 2;
constexpr uint32_t PANEL_FACE = 0xFF2A2A2A;
constexpr uint32_t MESSAGE_COLOUR = 0xFFFFD0A0;

struct Area {
    int32_t x, y;
    uint32_t width, height;
};

// The sunken panel below the caption, down to the client area's bottom.
Area panel_of(const ui::AppWindow& window) {
    const uint32_t width = ui::client_width(window);
    const uint32_t height = ui::client_height(window);
    return {ui::client_x(window) + MARGIN, ui::client_y(window) + PANEL_TOP, width - 2 * MARGIN,
            height > PANEL_TOP + MARGIN ? height - PANEL_TOP - MARGIN : 0};
}

// Inside the panel's edge: where the picture may lie.
Area picture_area(const ui::AppWindow& window) {
    const Area panel = panel_of(window);
    return {panel.x + static_cast<int32_t>(PANEL_EDGE), panel.y + static_cast<int32_t>(PANEL_EDGE),
            panel.width - 2 * PANEL_EDGE, panel.height - 2 * PANEL_EDGE};
}

// The whole window in one frame: caption, panel, the picture or the message.
void paint(const ui::AppWindow& window, const image_viewer::Picture& picture) {
    ui::app_begin_paint(window);
    char caption[image_viewer::CAPTION_CAPACITY];
    image_viewer::format_caption(picture, caption, sizeof(caption));
    ui::push_clip(ui::client_x(window), ui::client_y(window), ui::client_width(window), ui::client_height(window));
    ui::draw_text(ui::client_x(window) + MARGIN + 2, ui::client_y(window) + CAPTION_TOP, caption, ui::COLOUR_TEXT);
    const Area panel = panel_of(window);
    ui::draw_panel(panel.x, panel.y, panel.width, panel.height, PANEL_FACE, true);
    const Area area = picture_area(window);
    ui::push_clip(area.x, area.y, area.width, area.height);
    const desktop::Image& image = picture.image;
    if (picture.status == image_viewer::PictureStatus::shown && image.pixels != nullptr) {
        const image_viewer::Placement at =
            image_viewer::place_centred(area.x, area.y, area.width, area.height, image.width, image.height);
        ui::draw_image(at.x, at.y, image.pixels, image.width, image.height);
    } else {
        const char* message = image_viewer::status_message(picture.status);
        const image_viewer::Placement at = image_viewer::place_centred(
            area.x, area.y, area.width, area.height, ui::text_width(message), ui::GLYPH_HEIGHT);
        ui::draw_text(at.x, at.y, message, MESSAGE_COLOUR);
    }
    ui::pop_clip();
    ui::pop_clip();
    ui::app_end_paint();
}

}  // namespace

DIDED_ENTRY int main() {
    ui::AppWindow window;
    if (!ui::app_open(window, TITLE, WINDOW_WIDTH, WINDOW_HEIGHT)) dided::exit(1);
    auto* picture = new image_viewer::Picture{};
    auto* arguments = new (std::nothrow) dided::Arguments;
    const bool given = arguments != nullptr && dided::read_arguments(arguments) && arguments->count > 0;
    const Area area = picture_area(window);
    image_viewer::picture_open(*picture, given ? arguments->value[0] : nullptr, area.width, area.height);
    delete arguments;
    paint(window, *picture);
    for (;;) {
        const int32_t old_x = window.x;
        const int32_t old_y = window.y;
        const ui::AppEvent event = ui::app_poll(window, 0);
        if (event.type == ui::AppEventType::focus || window.x != old_x || window.y != old_y) paint(window, *picture);
    }
}
