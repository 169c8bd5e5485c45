// The table of error words and the "<action>: <words>." line built from it.
#include "ui/messages.h"

#include "abi/errors.h"

namespace ui {

namespace {

// Turns call results into short words and builds a bounded message line from them. error_text
// scans the table and returns a pointer to a string literal, so its result needs no freeing;
// format_error copies those words between the action and the punctuation.
struct ErrorWords {
    int32_t code;
    const char* words;
};

constexpr ErrorWords ERROR_WORDS[] = {
    {abi::ERROR_NO_ENTRY, "bulunamadi"},
    {abi::ERROR_IO, "disk okunamadi veya yazilamadi"},
    {abi::ERROR_BAD_HANDLE, "gecersiz tanitici"},
    {abi::ERROR_TRY_AGAIN, "simdi yapilamiyor, tekrar deneyin"},
    {abi::ERROR_NO_MEMORY, "bellek yetersiz"},
    {abi::ERROR_NOT_PERMITTED, "izin yok"},
    {abi::ERROR_BAD_ADDRESS, "gecersiz adres"},
    {abi::ERROR_NO_DEVICE, "dosya sistemi veya aygit yok"},
    {abi::ERROR_IS_DIRECTORY, "bu bir dizin"},
    {abi::ERROR_INVALID_ARGUMENT, "gecersiz ad veya zaten var"},
    {abi::ERROR_TOO_MANY_FILES, "cok fazla acik dosya"},
    {abi::ERROR_NO_SPACE, "diskte yer yok"},
    {abi::ERROR_BROKEN_PIPE, "terminal kapandi"},
    {abi::ERROR_NO_SYSCALL, "bu sistem bu islemi bilmiyor"},
    {abi::ERROR_NOT_EMPTY, "dizin bos degil"},
    {abi::ERROR_NO_TEXT, "metin yok"},
};

}  // namespace

const char* error_text(long code) {
    if (code >= 0) return "hata yok";
    for (const ErrorWords& entry : ERROR_WORDS) {
        if (entry.code == code) return entry.words;
    }
    return "bilinmeyen hata";
}

uint32_t format_error(const char* action, long code, char* out, uint32_t capacity) {
    if (out == nullptr || capacity == 0) return 0;
    uint32_t used = 0;
    const auto put = [&](const char* text) {
        // The test on used + 1 keeps one byte for the NUL, and once the buffer is full the later
        // pieces add nothing. With a capacity of 8, "Silinemedi" becomes "Silinem" and 7 is
        // returned. A null action adds no characters.
        for (; text != nullptr && *text != '\0' && used + 1 < capacity; ++text) out[used++] = *text;
    };
    put(action);
    put(": ");
    put(error_text(code));
    put(".");
    out[used] = '\0';
    return used;
}

}  // namespace ui
