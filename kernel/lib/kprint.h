// Formatted kernel output.
//
// Every kernel log line goes through `_kprintf`, which forwards its arguments by
// value to the one formatter, `__kprintf`. The only sink is the kernel log ring.
// Directives: %c %s %d %u %x (upper case) %b (binary) %e (64-bit hex) and %%.
#pragma once

extern "C" int __kputchar(int c);
extern "C" int __kprintf(const char* format, ...);

namespace lib::detail {
// Widen each argument to what the variadic formatter reads: bytes and shorts
// become 32-bit words, arrays decay to pointers, everything else passes as is.
inline int kprintf_arg(char value) { return value; }
inline int kprintf_arg(signed char value) { return value; }
inline unsigned int kprintf_arg(unsigned char value) { return value; }
inline int kprintf_arg(short value) { return value; }
inline unsigned int kprintf_arg(unsigned short value) { return value; }
inline int kprintf_arg(bool value) { return value ? 1 : 0; }
template <typename T, __SIZE_TYPE__ N> inline const T* kprintf_arg(const T (&array)[N]) { return array; }
template <typename T> inline T kprintf_arg(const T& value) { return value; }
}  // namespace lib::detail

template <typename... Args> inline int _kprintf(const char* format, Args&&... args) {
    return __kprintf(format, lib::detail::kprintf_arg(args)...);
}
