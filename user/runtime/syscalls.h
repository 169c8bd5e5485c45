// The call interface as seen from ring 3: the one routine that enters the
// kernel and a typed wrapper per call, dided::NAME, generated from the list
// in abi/syscalls.h (its parameters and the registers they go into). Records
// come from abi/records.h, error numbers from abi/errors.h.
//
// Results are signed: a negative value is an error number. Every wrapper
// returns long, except exit and exit_thread, which never return.
#pragma once

#include <stdint.h>

#include "abi/errors.h"
#include "abi/records.h"
#include "abi/syscalls.h"

namespace dided {

// Enters the kernel with EAX = number, EBX = a, ECX = b, EDX = c, ESI = d,
// EDI = e (int 0x80) and returns EAX as a signed value.
long syscall(uint32_t number, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0, uint32_t d = 0,
             uint32_t e = 0);

// Entry function of a thread made with create_thread: it starts as if called
// entry(first, second), with a return address of 0 (returning faults).
using ThreadEntry = abi::ThreadEntry;

namespace detail {
inline uint32_t word(const void* pointer) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer)); }

// The register value of one wrapper argument: a pointer (to data or to a
// function) is its address, a bool 0 or 1, a 32-bit integer itself. Other
// types are deliberately ambiguous, so a wrapper cannot pass them.
template <typename T>
inline uint32_t register_value(T* pointer) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer));
}
inline uint32_t register_value(uint32_t value) { return value; }
inline uint32_t register_value(int32_t value) { return static_cast<uint32_t>(value); }
inline uint32_t register_value(bool value) { return value ? 1 : 0; }

// Makes call `number` with the arguments in EBX, ECX, EDX, ESI, EDI.
template <typename... Arguments>
inline long call(uint32_t number, Arguments... arguments) {
    static_assert(sizeof...(Arguments) <= 5, "a call has at most five argument registers");
    return syscall(number, register_value(arguments)...);
}
}  // namespace detail

// The wrappers, one per call of the list, in number order. The two that
// never return are defined in runtime/syscall.cpp.
#define DIDED_WRAPPER_value(CONSTANT, name, parameters, registers) \
    inline long name parameters { return detail::call(abi::SYSCALL_##CONSTANT DIDED_SYSCALL_REGISTERS registers); }
#define DIDED_WRAPPER_never(CONSTANT, name, parameters, registers) [[noreturn]] void name parameters;
#define DIDED_WRAPPER(number, CONSTANT, name, group, returns, parameters, registers) \
    DIDED_WRAPPER_##returns(CONSTANT, name, parameters, registers)
DIDED_SYSCALLS(DIDED_WRAPPER)
#undef DIDED_WRAPPER
#undef DIDED_WRAPPER_never
#undef DIDED_WRAPPER_value

}  // namespace dided
