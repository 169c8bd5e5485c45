// Texts about the machine: memory, uptime, processor and thread states.
#include "apps/system_info/system_text.h"

namespace system_text {

namespace {

// Copies at most `limit` characters of `text` (stopping at a NUL) into
// `out`, skipping leading blanks; the number of characters copied.
uint32_t copy_trimmed(const char* text, uint32_t limit, char* out, uint32_t capacity) {
    // Without room for even the NUL nothing may be written, as the last store below happens for
    // every other capacity.
    if (out == nullptr || capacity == 0) return 0;
    uint32_t start = 0;
    while (start < limit && text[start] == ' ') ++start;
    // Counts only characters already stored, so trailing blanks can be dropped afterwards by
    // lowering it.
    uint32_t used = 0;
    // The spare place in used + 1 is for the NUL: a capacity of 4 keeps at most 3 characters.
    for (uint32_t i = start; i < limit && text[i] != '\0' && used + 1 < capacity; ++i) out[used++] = text[i];
    while (used > 0 && out[used - 1] == ' ') --used;
    out[used] = '\0';
    return used;
}

void copy_text(const char* text, char* out, uint32_t capacity) {
    // The limit is effectively none here, so the text itself must end with a NUL.
    copy_trimmed(text, 0xFFFFFFFFu, out, capacity);
}

constexpr char UNKNOWN[] = "bilinmiyor";

}  // namespace

uint32_t pages_to_mib(uint32_t pages) { return pages / PAGES_PER_MIB; }

void add_uptime(dided::Text& text, uint32_t ticks) {
    const uint32_t seconds = ticks / TICKS_PER_SECOND;
    // 754321 ticks are 7543 seconds: 7543 / 3600 = 2, 125 % 60 = 5 and 7543 % 60 = 43, giving
    // "2:05:43".
    text.add_unsigned(seconds / 3600).add(':').add_padded(seconds / 60 % 60, 2).add(':').add_padded(seconds % 60, 2);
}

void add_memory(dided::Text& text, const abi::SystemInfo& info) {
    text.add_unsigned(pages_to_mib(info.total_pages));
    text.add(" MiB toplam, ");
    text.add_unsigned(pages_to_mib(info.free_pages));
    text.add(" MiB bos");
}

void processor_name(const abi::SystemInfo& info, char* out, uint32_t capacity) {
    // The array's size bounds the read, so a brand that fills it without a NUL is fine. One made
    // only of blanks trims to 0 characters and falls through to the vendor.
    if (copy_trimmed(info.brand, sizeof(info.brand), out, capacity) > 0) return;
    vendor_name(info, out, capacity);
}

void vendor_name(const abi::SystemInfo& info, char* out, uint32_t capacity) {
    if (copy_trimmed(info.vendor, sizeof(info.vendor), out, capacity) > 0) return;
    copy_text(UNKNOWN, out, capacity);
}

const char* thread_state_name(uint32_t state) {
    switch (state) {
    case 1: return "Hazir";
    case 2: return "Calisiyor";
    case 3: return "Uyuyor";
    case 5: return "Girdi bekliyor";
    default: return "Bilinmiyor";
    }
}

// The second condition ends the loop near the text's capacity, even when the column lies beyond
// it.
void pad_to(dided::Text& text, uint32_t column) {
    while (text.length() < column && text.length() + 1 < dided::Text::CAPACITY) text.add(' ');
}

}  // namespace system_text
