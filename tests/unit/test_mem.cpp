// The kernel's memory and string helpers (kernel/core/mem.cpp). The host
// build renames memcpy, memmove, memset and strlen to dided_* so that they do
// not replace the C library's; streq keeps its name.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

extern "C" {
void* dided_memcpy(void* dst, const void* src, __SIZE_TYPE__ n);
void* dided_memmove(void* dst, const void* src, __SIZE_TYPE__ n);
void* dided_memset(void* dst, int value, __SIZE_TYPE__ n);
__SIZE_TYPE__ dided_strlen(const char* text);
bool streq(const char* a, const char* b);
}

namespace {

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
    for (const MoveCase& c : cases) {
        char buffer[] = "abcdefgh";
        EXPECT_EQ(dided_memmove(buffer + c.dst, buffer + c.src, c.n), buffer + c.dst);
        EXPECT_EQ(std::string(buffer), c.expected) << "dst " << c.dst << " src " << c.src << " n " << c.n;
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
