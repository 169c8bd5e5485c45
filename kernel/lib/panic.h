// The kernel's last resort: log the message, show the panic screen, halt.
#pragma once

namespace lib {
// Never returns. Disables interrupts on the calling processor, stops every
// other processor (a non-maskable interrupt each), draws the panic screen
// when a frame buffer is registered, logs "\n[kernel::panic]=<message>" and
// halts for ever.
[[noreturn]] void panic(const char* message);
}  // namespace lib
