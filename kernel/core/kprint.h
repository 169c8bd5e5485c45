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
template <typename T> inline auto kprintf_arg(const T& value) {
    if constexpr (sizeof(T) < 4 && __is_integral(T)) {
        if constexpr (T(-1) < T(0)) return static_cast<int>(value);
        else return static_cast<unsigned int>(value);
    } else {
        return value;
    }
}
template <typename T, unsigned long N> inline const T* kprintf_arg(const T (&array)[N]) { return array; }
}  // namespace lib::detail

template <typename... Args> inline int _kprintf(const char* format, Args&&... args) {
    return __kprintf(format, lib::detail::kprintf_arg(args)...);
}
