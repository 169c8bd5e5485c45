// dided::process_alive over a process table that changes while it is read:
// a process that ends during the walk moves the later records down by one.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "abi/records.h"
#include "abi/syscalls.h"
#include "fake_user_calls.h"
#include "runtime/process.h"

namespace fake = fake_user_calls;

namespace {

struct Table {
    std::vector<uint32_t> ids;
    // After this many record reads, the first process ends (0 = never).
    uint32_t end_first_after = 0;
    uint32_t reads = 0;

    void install() {
        fake::set_handler([this](const fake::Call& call) -> std::optional<long> {
            if (call.number == abi::SYSCALL_PROCESS_COUNT) return long(ids.size());
            if (call.number != abi::SYSCALL_PROCESS_INFO) return std::nullopt;
            if (++reads == end_first_after && !ids.empty()) ids.erase(ids.begin());
            if (call.a >= ids.size()) return -22;
            abi::ProcessInfo info = {};
            info.id = ids[call.a];
            std::memcpy(reinterpret_cast<void*>(uintptr_t(call.b)), &info, sizeof(info));
            return 0;
        });
    }
};

TEST(UserProcess, AliveAndGone) {
    fake::reset();
    Table table{{1, 4, 7}};
    table.install();
    EXPECT_TRUE(dided::process_alive(7));
    EXPECT_FALSE(dided::process_alive(5));
}

TEST(UserProcess, AProcessEndingDuringTheWalkDoesNotHideALaterOne) {
    fake::reset();
    // The walk reads index 0 (process 1), then process 1 ends: index 1 now
    // holds 7 and process 4 is stepped over in this walk.
    Table table{{1, 4, 7}, 2};
    table.install();
    EXPECT_TRUE(dided::process_alive(4));
}

}  // namespace
