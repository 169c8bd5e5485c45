// What the list of calls in abi/syscalls.h says about each call's argument
// registers, for the ring-3 suites that must cover every call (the call
// fuzzer and the hostile-program suite): how many registers the call's
// wrapper fills and which of them carry a pointer. Both are derived from the
// wrapper's parameter types, so a call appended to the list is covered here
// without an edit.
#pragma once

#include <stdint.h>

#include "runtime/syscalls.h"

namespace shapes {

struct CallShape {
    uint8_t registers;  // EBX, ECX, ... filled by the wrapper (the rest are 0)
    uint8_t pointers;   // bit i: register i (0 = EBX) carries a pointer
};

namespace detail {

template <typename T>
constexpr bool is_pointer = false;
template <typename T>
constexpr bool is_pointer<T*> = true;

// The shape of a register list from the types of its values.
template <typename... Values>
constexpr CallShape shape_of(Values...) {
    uint8_t pointers = 0;
    uint8_t index = 0;
    ((pointers = static_cast<uint8_t>(pointers | (is_pointer<Values> ? 1u << index : 0u)), ++index), ...);
    return {static_cast<uint8_t>(sizeof...(Values)), pointers};
}

// Runs `registers_of` (a wrapper's parameters to its register list) on
// value-initialized parameters: only their types matter.
template <typename... Parameters>
constexpr CallShape evaluate(CallShape (*registers_of)(Parameters...)) {
    return registers_of(Parameters{}...);
}

#define SHAPES_UNPACK(...) __VA_ARGS__
#define SHAPES_OF(number, CONSTANT, name, group, returns, parameters, registers) \
    evaluate(+[] parameters { return shape_of(SHAPES_UNPACK registers); }),
constexpr CallShape LIST[] = {DIDED_SYSCALLS(SHAPES_OF)};
#undef SHAPES_OF
#undef SHAPES_UNPACK

}  // namespace detail

// The shape of call `number` (a number below abi::SYSCALL_COUNT).
constexpr CallShape of(uint32_t number) { return detail::LIST[number]; }

static_assert(sizeof(detail::LIST) / sizeof(detail::LIST[0]) == abi::SYSCALL_COUNT, "one shape per call");

}  // namespace shapes
