// Host stand-in for dided::syscall (see fake_user_calls.h). Fills (11) and
// images (15, opaque pixels only) paint the canvas inside the current clip;
// text (12) is recorded with its clip; clips (19, 20) nest like the kernel's.
// Every call answers 0 except the drawing calls, which answer what they
// covered, and text, which answers its length.
#include "fake_user_calls.h"

#include <algorithm>

#include "abi/syscalls.h"
#include "runtime/syscalls.h"

namespace fake_user_calls {
namespace {

std::vector<Call> recorded;
std::vector<uint32_t> canvas(CANVAS_WIDTH* CANVAS_HEIGHT, UNTOUCHED);
std::vector<Clip> clips{{0, 0, CANVAS_WIDTH, CANVAS_HEIGHT}};

Clip intersect(const Clip& clip, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    const uint64_t right = uint64_t(x) + w;
    const uint64_t bottom = uint64_t(y) + h;
    Clip result{std::max(clip.left, x), std::max(clip.top, y),
                uint32_t(std::min<uint64_t>(clip.right, right)), uint32_t(std::min<uint64_t>(clip.bottom, bottom))};
    if (result.left > result.right) result.left = result.right;
    if (result.top > result.bottom) result.top = result.bottom;
    return result;
}

long fill(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t colour) {
    const Clip area = intersect(clips.back(), x, y, w, h);
    for (uint32_t row = area.top; row < area.bottom; ++row)
        for (uint32_t column = area.left; column < area.right; ++column) canvas[row * CANVAS_WIDTH + column] = colour;
    return long(area.right - area.left) * long(area.bottom - area.top);
}

long blit(uint32_t x, uint32_t y, const uint32_t* pixels, uint32_t w, uint32_t h) {
    const Clip area = intersect(clips.back(), x, y, w, h);
    for (uint32_t row = area.top; row < area.bottom; ++row)
        for (uint32_t column = area.left; column < area.right; ++column) {
            const uint32_t source = pixels[(row - y) * w + (column - x)];
            if ((source >> 24) == 0xFF) canvas[row * CANVAS_WIDTH + column] = source;
        }
    return long(w) * long(h);
}

}  // namespace

void reset() {
    recorded.clear();
    std::fill(canvas.begin(), canvas.end(), UNTOUCHED);
    clips.assign(1, Clip{0, 0, CANVAS_WIDTH, CANVAS_HEIGHT});
}

const std::vector<Call>& calls() { return recorded; }

std::vector<Call> calls_of(uint32_t number) {
    std::vector<Call> result;
    for (const Call& call : recorded)
        if (call.number == number) result.push_back(call);
    return result;
}

uint32_t pixel(uint32_t x, uint32_t y) {
    if (x >= CANVAS_WIDTH || y >= CANVAS_HEIGHT) return UNTOUCHED;
    return canvas[y * CANVAS_WIDTH + x];
}

uint32_t clip_depth() { return uint32_t(clips.size() - 1); }

}  // namespace fake_user_calls

long dided::syscall(uint32_t number, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e) {
    using namespace fake_user_calls;
    Call call{number, a, b, c, d, e, {}, clips.back()};
    if (number == abi::SYSCALL_GRAPHICS_DRAW_TEXT && c != 0) {
        call.text.assign(reinterpret_cast<const char*>(uintptr_t(c)), d);
    }
    recorded.push_back(call);
    switch (number) {
        case abi::SYSCALL_GRAPHICS_FILL_RECT:
            return fill(a, b, c, d, e);
        case abi::SYSCALL_GRAPHICS_DRAW_TEXT:
            return long(d);
        case abi::SYSCALL_GRAPHICS_BLIT:
            return blit(a, b, reinterpret_cast<const uint32_t*>(uintptr_t(c)), d, e);
        case abi::SYSCALL_GRAPHICS_PUSH_CLIP:
            clips.push_back(intersect(clips.back(), a, b, c, d));
            return 0;
        case abi::SYSCALL_GRAPHICS_POP_CLIP:
            if (clips.size() == 1) return -22;
            clips.pop_back();
            return 0;
        default:
            return 0;
    }
}
