// Short words for the error numbers of the call interface, for the lines
// the console and the applications show when a call is refused ("Silinemedi:
// dizin bos degil."). One table for every program, so the same refusal reads
// the same everywhere. Only text: no call is made here.
#pragma once

#include <stdint.h>

namespace ui {

// The words for a negative call result, lower case and without a full stop
// ("dosya bulunamadi", "izin yok"); "bilinmeyen hata" for a number the
// table does not know, and for 0 or a positive value "hata yok".
const char* error_text(long code);

// Writes "<action>: <error_text(code)>." into `out` (capacity bytes, NUL
// included), cut to fit; e.g. ("Silinemedi", -39) gives
// "Silinemedi: dizin bos degil.". Returns the length written.
uint32_t format_error(const char* action, long code, char* out, uint32_t capacity);

}  // namespace ui
