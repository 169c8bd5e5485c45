// The kernel's last resort: log the message, show the panic screen, halt.
#pragma once

namespace lib {
// Never returns. Disables interrupts on the calling processor, draws the panic
// screen when a frame buffer is registered, logs "\n[kernel::panic]=<message>"
// and halts for ever. Other processors are not stopped.
[[noreturn]] void panic(const char* message);
}  // namespace lib
