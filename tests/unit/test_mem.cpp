// The kernel's memory and string helpers (kernel/lib/mem.cpp) and the user
// runtime's memory routines (user/runtime/memory.cpp), both copying and
// filling a word at a time. The host build renames the kernel's memcpy,
// memmove, memset and strlen to dided_* and the runtime's routines to
// runtime_* so that they do not replace the C library's; streq keeps its
// name. Copies and fills are compared with byte loops at every alignment,
// length and overlap of a small buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

extern "C" {
void* dided_memcpy(void* dst, const void* src, __SIZE_TYPE__ n);
void* dided_memmove(void* dst, const void* src, __SIZE_TYPE__ n);
void* dided_memset(void* dst, int value, __SIZE_TYPE__ n);
__SIZE_TYPE__ dided_strlen(const char* text);
bool streq(const char* a, const char* b);

void* runtime_memcpy(void* destination, const void* source, size_t count);
void* runtime_memmove(void* destination, const void* source, size_t count);
void* runtime_memset(void* destination, int value, size_t count);
}

namespace {

using Copy = void* (*)(void*, const void*, size_t);
using Fill = void* (*)(void*, int, size_t);

struct Routines {
    const char* name;
    Copy memcpy;
    Copy memmove;
    Fill memset;
};

const Routines ROUTINES[] = {
    {"kernel", dided_memcpy, dided_memmove, dided_memset},
    {"runtime", runtime_memcpy, runtime_memmove, runtime_memset},
};

constexpr size_t AREA = 96;       // bytes of the test buffer
constexpr size_t OFFSETS = 21;    // offsets 0..20 into it for source and destination
constexpr size_t LENGTHS = 70;    // lengths 0..69

std::vector<unsigned char> pattern() {
    std::vector<unsigned char> bytes(AREA);
    for (size_t i = 0; i < AREA; ++i) bytes[i] = static_cast<unsigned char>(i * 37 + 11);
    return bytes;
}

// memcpy, within one buffer at every pair of offsets and every length:
// the bytes of a forward byte loop, also where the areas overlap (a
// destination just above its source repeats the source's first bytes).
TEST(Mem, MemcpyGivesTheBytesOfAForwardByteLoopForEveryOverlap) {
    for (const Routines& r : ROUTINES)
        for (size_t d = 0; d < OFFSETS; ++d)
            for (size_t s = 0; s < OFFSETS; ++s)
                for (size_t n = 0; n < LENGTHS && d + n <= AREA && s + n <= AREA; ++n) {
                    std::vector<unsigned char> got = pattern(), want = pattern();
                    for (size_t i = 0; i < n; ++i) want[d + i] = want[s + i];
                    ASSERT_EQ(r.memcpy(got.data() + d, got.data() + s, n), got.data() + d);
                    ASSERT_EQ(got, want) << r.name << " dst " << d << " src " << s << " n " << n;
                }
}

// memmove: the source's bytes as they were, in either direction of overlap.
TEST(Mem, MemmoveCopiesTheSourceAsItWasForEveryOverlap) {
    for (const Routines& r : ROUTINES)
        for (size_t d = 0; d < OFFSETS; ++d)
            for (size_t s = 0; s < OFFSETS; ++s)
                for (size_t n = 0; n < LENGTHS && d + n <= AREA && s + n <= AREA; ++n) {
                    std::vector<unsigned char> got = pattern(), want = pattern();
                    const std::vector<unsigned char> source(want.begin() + long(s), want.begin() + long(s + n));
                    std::copy(source.begin(), source.end(), want.begin() + long(d));
                    ASSERT_EQ(r.memmove(got.data() + d, got.data() + s, n), got.data() + d);
                    ASSERT_EQ(got, want) << r.name << " dst " << d << " src " << s << " n " << n;
                }
}

// Copies between two buffers at every relative alignment.
TEST(Mem, CopiesBetweenSeparateAreasAtEveryAlignment) {
    const std::vector<unsigned char> source = pattern();
    for (const Routines& r : ROUTINES)
        for (Copy copy : {r.memcpy, r.memmove})
            for (size_t d = 0; d < 8; ++d)
                for (size_t s = 0; s < 8; ++s)
                    for (size_t n = 0; n + 8 <= AREA; ++n) {
                        std::vector<unsigned char> got(AREA, 0xEE), want(AREA, 0xEE);
                        std::copy(source.begin() + long(s), source.begin() + long(s + n), want.begin() + long(d));
                        ASSERT_EQ(copy(got.data() + d, source.data() + s, n), got.data() + d);
                        ASSERT_EQ(got, want) << r.name << " dst " << d << " src " << s << " n " << n;
                    }
}

TEST(Mem, MemsetFillsExactlyItsBytesAtEveryAlignment) {
    for (const Routines& r : ROUTINES)
        for (int value : {0, 0xA5, 0x1FF, -1})
            for (size_t d = 0; d < OFFSETS; ++d)
                for (size_t n = 0; n < LENGTHS && d + n <= AREA; ++n) {
                    std::vector<unsigned char> got = pattern(), want = pattern();
                    for (size_t i = 0; i < n; ++i) want[d + i] = static_cast<unsigned char>(value);
                    ASSERT_EQ(r.memset(got.data() + d, value, n), got.data() + d);
                    ASSERT_EQ(got, want) << r.name << " value " << value << " dst " << d << " n " << n;
                }
}

struct MoveCase {
    unsigned dst;
    unsigned src;
    unsigned n;
    std::string expected;
};

TEST(Mem, MemmoveOverlapsInBothDirections) {
    const MoveCase cases[] = {
        {1, 0, 7, "aabcdefg"},  // destination one above the source: no smearing
        {3, 0, 5, "abcabcde"},
        {0, 1, 7, "bcdefghh"},  // destination below the source
        {0, 5, 3, "fghdefgh"},  // apart
        {2, 2, 4, "abcdefgh"},  // onto itself
        {0, 4, 0, "abcdefgh"},  // nothing
    };
    for (const Routines& r : ROUTINES)
        for (const MoveCase& c : cases) {
            char buffer[] = "abcdefgh";
            EXPECT_EQ(r.memmove(buffer + c.dst, buffer + c.src, c.n), buffer + c.dst);
            EXPECT_EQ(std::string(buffer), c.expected)
                << r.name << " dst " << c.dst << " src " << c.src << " n " << c.n;
        }
}

TEST(Mem, MemcpyAndMemset) {
    char target[8] = "-------";
    EXPECT_EQ(dided_memcpy(target + 1, "abc", 3), target + 1);
    EXPECT_EQ(std::string(target), "-abc---");
    EXPECT_EQ(dided_memcpy(target, "zzz", 0), target);
    EXPECT_EQ(std::string(target), "-abc---");

    unsigned char bytes[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(dided_memset(bytes + 1, 0x1AB, 4), bytes + 1);  // the low byte only
    const unsigned char expected[6] = {1, 0xAB, 0xAB, 0xAB, 0xAB, 6};
    EXPECT_EQ(0, std::memcmp(bytes, expected, sizeof bytes));
}

TEST(Mem, StrlenAndStreq) {
    EXPECT_EQ(dided_strlen(""), 0u);
    EXPECT_EQ(dided_strlen("abc"), 3u);
    EXPECT_EQ(dided_strlen("ab\0cd"), 2u);

    struct EqCase {
        const char* a;
        const char* b;
        bool equal;
    };
    const EqCase cases[] = {
        {"abc", "abcd", false}, {"abcd", "abc", false}, {"", "", true},   {"abc", "abc", true},
        {"abc", "abd", false},  {"", "a", false},       {"a", "", false}, {"/apps", "/apps", true},
    };
    for (const EqCase& c : cases) EXPECT_EQ(streq(c.a, c.b), c.equal) << c.a << " vs " << c.b;
}

}  // namespace
