// Word-wise copy and fill, shared by the kernel's memory routines
// (lib/mem.cpp) and the user runtime's (user/runtime/memory.cpp): bytes up
// to the first 4-byte boundary of the destination, then whole 32-bit words,
// then the bytes left over.
//
// Each routine gives exactly the bytes its byte-by-byte form gives, for any
// overlap of source and destination (the forward copy: those of a forward
// byte loop, smearing included; the backward copy: those of a backward byte
// loop). A word is always stored right after it is loaded, so no load runs
// ahead of a store it depends on.
//
// The loops must stay loops: the optimiser would otherwise turn them into
// calls of the very routines they implement.
#pragma once

#define DIDED_WORD_LOOP __attribute__((optimize("no-tree-loop-distribute-patterns"), always_inline))

namespace lib::words {

using Size = __SIZE_TYPE__;
using Byte = unsigned char;
// Words read and written through these types may lie anywhere and alias
// anything; on this processor an unaligned load costs little.
using Word = unsigned int __attribute__((may_alias));
using UnalignedWord = unsigned int __attribute__((may_alias, aligned(1)));

constexpr Size WORD = 4;

inline Size misalignment(const void* address) {
    return static_cast<Size>(reinterpret_cast<__UINTPTR_TYPE__>(address)) & (WORD - 1);
}

// Copies n bytes from s to d, lowest address first: the result of
// `for (i = 0; i < n; ++i) d[i] = s[i]`, whatever the overlap.
DIDED_WORD_LOOP inline void copy_forward(Byte* d, const Byte* s, Size n) {
    // A destination less than a word above the source, inside it: the byte
    // loop reads bytes it has just written (it repeats the first d - s
    // bytes), which a word load would read too early.
    if (d > s && static_cast<Size>(d - s) < WORD && static_cast<Size>(d - s) < n) {
        for (Size i = 0; i < n; ++i) d[i] = s[i];
        return;
    }
    while (n != 0 && misalignment(d) != 0) {
        *d++ = *s++;
        --n;
    }
    for (; n >= 4 * WORD; n -= 4 * WORD, d += 4 * WORD, s += 4 * WORD) {
        reinterpret_cast<Word*>(d)[0] = reinterpret_cast<const UnalignedWord*>(s)[0];
        reinterpret_cast<Word*>(d)[1] = reinterpret_cast<const UnalignedWord*>(s)[1];
        reinterpret_cast<Word*>(d)[2] = reinterpret_cast<const UnalignedWord*>(s)[2];
        reinterpret_cast<Word*>(d)[3] = reinterpret_cast<const UnalignedWord*>(s)[3];
    }
    for (; n >= WORD; n -= WORD, d += WORD, s += WORD)
        *reinterpret_cast<Word*>(d) = *reinterpret_cast<const UnalignedWord*>(s);
    while (n != 0) {
        *d++ = *s++;
        --n;
    }
}

// Copies n bytes from s to d, highest address first: the result of
// `for (i = n; i > 0; --i) d[i - 1] = s[i - 1]`, so a destination above an
// overlapping source gets the source's bytes as they were.
DIDED_WORD_LOOP inline void copy_backward(Byte* d, const Byte* s, Size n) {
    if (s > d && static_cast<Size>(s - d) < WORD && static_cast<Size>(s - d) < n) {
        for (Size i = n; i > 0; --i) d[i - 1] = s[i - 1];
        return;
    }
    d += n;
    s += n;
    while (n != 0 && misalignment(d) != 0) {
        *--d = *--s;
        --n;
    }
    for (; n >= 4 * WORD; n -= 4 * WORD) {
        d -= 4 * WORD;
        s -= 4 * WORD;
        reinterpret_cast<Word*>(d)[3] = reinterpret_cast<const UnalignedWord*>(s)[3];
        reinterpret_cast<Word*>(d)[2] = reinterpret_cast<const UnalignedWord*>(s)[2];
        reinterpret_cast<Word*>(d)[1] = reinterpret_cast<const UnalignedWord*>(s)[1];
        reinterpret_cast<Word*>(d)[0] = reinterpret_cast<const UnalignedWord*>(s)[0];
    }
    for (; n >= WORD; n -= WORD) {
        d -= WORD;
        s -= WORD;
        *reinterpret_cast<Word*>(d) = *reinterpret_cast<const UnalignedWord*>(s);
    }
    while (n != 0) {
        *--d = *--s;
        --n;
    }
}

// Stores the byte `value` into n bytes from d.
DIDED_WORD_LOOP inline void fill(Byte* d, Byte value, Size n) {
    while (n != 0 && misalignment(d) != 0) {
        *d++ = value;
        --n;
    }
    const unsigned int word = 0x01010101u * value;
    for (; n >= 4 * WORD; n -= 4 * WORD, d += 4 * WORD) {
        reinterpret_cast<Word*>(d)[0] = word;
        reinterpret_cast<Word*>(d)[1] = word;
        reinterpret_cast<Word*>(d)[2] = word;
        reinterpret_cast<Word*>(d)[3] = word;
    }
    for (; n >= WORD; n -= WORD, d += WORD) *reinterpret_cast<Word*>(d) = word;
    while (n != 0) {
        *d++ = value;
        --n;
    }
}

}  // namespace lib::words

#undef DIDED_WORD_LOOP
