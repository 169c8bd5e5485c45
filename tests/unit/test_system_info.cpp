// The system information window's facts and values, and the machine texts
// it shares with the task manager: uptime, MiB and processor names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "abi/syscalls.h"
#include "apps/system_info/system_report.h"
#include "apps/system_info/system_text.h"
#include "fake_user_calls.h"

using namespace system_info;
namespace fake = fake_user_calls;

namespace {

// Sample machine that the tests start from. The struct is zeroed first, so fields that are not set
// here read as 0. Its ticks value of 1 differs from the tick count in good_facts(), which shows
// which of the two the uptime line uses.
abi::SystemInfo machine() {
    abi::SystemInfo info = {};
    info.total_pages = 65280;  // 255 MiB
    info.free_pages = 40000;   // 156.25 MiB
    info.kernel_heap_used = 98304;
    info.ticks = 1;
    info.cpu_family = 6;
    info.cpu_model = 94;
    info.cpu_count = 4;
    // Copies the 12 letters without a terminator.
    std::memcpy(info.vendor, "GenuineIntel", 12);
    // Six leading and two trailing spaces give processor_name something to trim at both ends.
    std::strcpy(info.brand, "      Intel(R) Core(TM) i5 CPU  ");
    return info;
}

// Facts as they look when each call has succeeded. Tests copy this and spoil single fields, so a
// changed line can be traced to one failed call. A root_inode of 0 counts as success here, since
// only negative values stand for errors.
Facts good_facts() {
    Facts facts = {};
    facts.info_result = 0;
    facts.info = machine();
    facts.process_count = 3;
    facts.thread_count = 9;
    facts.root_inode = 0;
    // At 100 ticks per second this is 3723 seconds: 3600 + 120 + 3.
    facts.ticks = 372300;  // 1 h 2 min 3 s
    facts.screen_result = 0;
    facts.screen[0] = 1024;
    facts.screen[1] = 768;
    return facts;
}

struct Expected {
    const char* label;
    const char* value;
    bool error;
};

// Compares a whole report row by row, in order.
void expect_lines(const Report& report, const std::vector<Expected>& expected) {
    // A failed ASSERT leaves this helper at once, so the loop never indexes past a list that is
    // too short. The calling test still goes on after it.
    ASSERT_EQ(expected.size(), LINE_COUNT);
    for (uint32_t i = 0; i < LINE_COUNT; ++i) {
        EXPECT_STREQ(report.lines[i].label, expected[i].label) << i;
        EXPECT_STREQ(report.lines[i].value, expected[i].value) << i;
        EXPECT_EQ(report.lines[i].error, expected[i].error) << i;
    }
}

TEST(SystemText, UptimeAndMemoryFigures) {
    // The pairs sit on both sides of each carry: 5999 ticks are still 59 seconds, 6000 are a full
    // minute. Parts of a second are dropped, so 99 ticks show as zero. Hours are not folded into
    // days: 10000000 ticks are 100000 seconds, or 27 hours, 46 minutes and 40 seconds.
    struct {
        uint32_t ticks;
        const char* text;
    } cases[] = {{0, "0:00:00"},       {99, "0:00:00"},        {100, "0:00:01"},       {5999, "0:00:59"},
                 {6000, "0:01:00"},    {359999, "0:59:59"},    {360000, "1:00:00"},    {10000000, "27:46:40"},
                 {0xFFFFFFFFu, "11930:27:52"}};
    for (const auto& c : cases) {
        dided::Text text;
        system_text::add_uptime(text, c.ticks);
        EXPECT_STREQ(text.data(), c.text) << c.ticks;
    }
    EXPECT_EQ(system_text::pages_to_mib(0), 0u);
    // 256 pages of 4 KiB make one MiB, and the result is rounded down, so 255 pages give 0.
    EXPECT_EQ(system_text::pages_to_mib(255), 0u);
    EXPECT_EQ(system_text::pages_to_mib(256), 1u);
    // The largest count must not overflow on the way: turning it into bytes in 32 bits first would
    // lose the upper part.
    EXPECT_EQ(system_text::pages_to_mib(0xFFFFFFFFu), 0xFFFFFFu);
}

TEST(SystemText, ProcessorNameIsTheTrimmedBrandOrTheVendor) {
    abi::SystemInfo info = machine();
    char name[64];
    system_text::processor_name(info, name, sizeof(name));
    EXPECT_STREQ(name, "Intel(R) Core(TM) i5 CPU");
    // A size of 6 leaves room for five letters and the terminator. The leading spaces are skipped
    // before the cut, otherwise they would use up the whole buffer.
    system_text::processor_name(info, name, 6);
    EXPECT_STREQ(name, "Intel");

    // All 48 brand bytes used, no NUL inside the field.
    std::memset(info.brand, 'b', sizeof(info.brand));
    system_text::processor_name(info, name, sizeof(name));
    EXPECT_EQ(std::string(name), std::string(48, 'b'));

    // An empty brand falls back to the vendor.
    std::memset(info.brand, 0, sizeof(info.brand));
    system_text::processor_name(info, name, sizeof(name));
    EXPECT_STREQ(name, "GenuineIntel");
    // A brand of nothing but spaces is trimmed to nothing and must take the same fallback as an
    // empty one.
    std::memset(info.brand, ' ', 10);
    system_text::processor_name(info, name, sizeof(name));
    EXPECT_STREQ(name, "GenuineIntel");

    // The brand still holds only spaces here, so with the vendor gone too the last fallback text
    // is left. vendor_name uses the same text on its own.
    std::memset(info.vendor, 0, sizeof(info.vendor));
    system_text::processor_name(info, name, sizeof(name));
    EXPECT_STREQ(name, "bilinmiyor");
    system_text::vendor_name(info, name, sizeof(name));
    EXPECT_STREQ(name, "bilinmiyor");
}

TEST(SystemReport, ComposesEveryLineFromTheFacts) {
    Report report;
    compose(good_facts(), report);
    // The order of the rows is part of the result, as later tests pick lines by index. Free memory
    // is cut, not rounded: 40000 / 256 is 156.25 and shows as 156. The uptime comes from
    // facts.ticks; info.ticks would give 0:00:00.
    expect_lines(report, {{"Islemci", "Intel(R) Core(TM) i5 CPU", false},
                          {"Uretici", "GenuineIntel", false},
                          {"Aile / model", "aile 6, model 94", false},
                          {"Islemci sayisi", "4", false},
                          {"Bellek", "255 MiB toplam, 156 MiB bos", false},
                          {"Cekirdek heap", "98304 bayt", false},
                          {"Surec / thread", "3 surec, 9 thread", false},
                          {"Calisma suresi", "1:02:03", false},
                          {"Disk", "ZARUD bagli", false},
                          {"Ekran", "1024 x 768", false}});
}

TEST(SystemReport, FailedCallsShowUnreadableValues) {
    Facts facts = good_facts();
    // This one result marks the first six lines as unreadable, although facts.info still holds
    // good values: the result code decides, not the contents.
    facts.info_result = -14;
    facts.process_count = -38;
    facts.ticks = -1;
    // The disk line has its own message for a failure instead of the common unreadable text, but
    // is still flagged as an error.
    facts.root_inode = -19;
    facts.screen_result = -19;
    Report report;
    compose(facts, report);
    expect_lines(report, {{"Islemci", UNREADABLE, true},
                          {"Uretici", UNREADABLE, true},
                          {"Aile / model", UNREADABLE, true},
                          {"Islemci sayisi", UNREADABLE, true},
                          {"Bellek", UNREADABLE, true},
                          {"Cekirdek heap", UNREADABLE, true},
                          {"Surec / thread", UNREADABLE, true},
                          {"Calisma suresi", UNREADABLE, true},
                          {"Disk", "Dosya sistemi yok", true},
                          {"Ekran", UNREADABLE, true}});

    facts = good_facts();
    facts.thread_count = -38;
    compose(facts, report);
    EXPECT_STREQ(report.lines[6].value, UNREADABLE);
    EXPECT_TRUE(report.lines[6].error);
}

TEST(SystemReport, GatherAsksEachCallAndReportsChanges) {
    fake::reset();
    const abi::SystemInfo info = machine();
    long ticks = 100;
    // The handler holds info and ticks by reference. Changing ticks later therefore changes the
    // next answer without a new handler, and the handler must not be called once this test has
    // returned.
    fake::set_handler([&](const fake::Call& call) -> std::optional<long> {
        switch (call.number) {
            case abi::SYSCALL_SYSTEM_INFO:
                // The caller passes its buffer's address as a plain number, which is turned back
                // into a pointer to fill it.
                std::memcpy(reinterpret_cast<void*>(uintptr_t(call.a)), &info, sizeof(info));
                return 0;
            case abi::SYSCALL_PROCESS_COUNT: return 2;
            case abi::SYSCALL_THREAD_COUNT: return 7;
            case abi::SYSCALL_TICKS: return ticks;
            case abi::SYSCALL_GRAPHICS_SCREEN_SIZE: {
                uint32_t* size = reinterpret_cast<uint32_t*>(uintptr_t(call.a));
                size[0] = 800;
                size[1] = 600;
                return 0;
            }
            default: return std::nullopt;  // call 8: the fake file tree's root
        }
    });
    Facts facts;
    gather(facts);
    EXPECT_EQ(facts.info_result, 0);
    EXPECT_EQ(facts.info.cpu_count, 4u);
    EXPECT_EQ(facts.process_count, 2);
    EXPECT_EQ(facts.thread_count, 7);
    EXPECT_EQ(facts.root_inode, long(fake::ROOT_INODE));
    EXPECT_EQ(facts.screen[0], 800u);
    Report first;
    compose(facts, first);
    EXPECT_STREQ(first.lines[9].value, "800 x 600");
    EXPECT_STREQ(first.lines[7].value, "0:00:01");

    Report same;
    // Nothing has changed in between, so a second round must give an equal report.
    gather(facts);
    compose(facts, same);
    EXPECT_TRUE(same_report(first, same));
    // Two sources change at once: 200 ticks move the uptime to two seconds, and unmounting makes
    // the root lookup fail. The same Facts object is filled again, so gather has to replace the
    // earlier good inode with the error.
    ticks = 200;
    fake::set_mounted(false);
    Report changed;
    gather(facts);
    compose(facts, changed);
    EXPECT_FALSE(same_report(first, changed));
    EXPECT_STREQ(changed.lines[7].value, "0:00:02");
    EXPECT_STREQ(changed.lines[8].value, "Dosya sistemi yok");
    fake::reset();
}

}  // namespace
