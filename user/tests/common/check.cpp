// Checks and process helpers shared by the ring-3 test programs.
#include "common/check.h"

#include "runtime/process.h"
#include "runtime/text.h"

namespace test {

// The check's number is the sum of both counters before either moves, so every check must go
// through the counters exactly once. With 3 passed and 1 failed, this is check 4, and a failure
// sets bit 4 of the mask (value 16).
bool Checks::check(bool ok, const char* what) {
    const uint32_t index = passed + failed;
    if (ok) {
        ++passed;
        return true;
    }
    ++failed;
    // Shifting a 32-bit value by 32 or more is undefined, so a failure from check 32 on shows only
    // in the failed count.
    if (index < 32) failed_mask |= 1u << index;
    if (print) {
        dided::Text line;
        line.add(prefix).add("FAIL ").add(what).add('\n');
        line.write();
    }
    return false;
}

// Shares its numbering with check(), so calls of the two can be mixed without upsetting the mask
// bits.
bool Checks::equal(long got, long want, const char* what) {
    const uint32_t index = passed + failed;
    if (got == want) {
        ++passed;
        return true;
    }
    ++failed;
    if (index < 32) failed_mask |= 1u << index;
    if (print) {
        dided::Text line;
        line.add(prefix).add("FAIL ").add(what).add(": got ").add(got).add(" (").add_hex(got);
        line.add("), want ").add(want).add('\n');
        line.write();
    }
    return false;
}

// A missing report counts as one failed check of this program. A report that came moves the
// numbering on by all its checks: after 5 own checks and a report of 10, the next check is number
// 15. The other mask is only printed, never merged, because its bits count that program's checks.
void Checks::add_report(const char* who, bool reported, uint32_t other_passed, uint32_t other_failed,
                        uint32_t mask) {
    if (!reported) {
        check(false, who);
        return;
    }
    passed += other_passed;
    failed += other_failed;
    if (other_failed != 0 && print) {
        dided::Text line;
        line.add(prefix).add("FAIL ").add(who).add(": ").add_unsigned(other_failed).add(" failed, mask ");
        line.add_hex(mask).add('\n');
        line.write();
    }
}

void Checks::summary() {
    dided::Text line;
    line.add_unsigned(passed).add(" passed, ").add_unsigned(failed).add(" failed\n");
    line.write();
}

// The mask goes out in decimal because parse_number, which read_report uses, stops at the first
// character that is not a decimal digit.
void Checks::report_in_name() {
    dided::Text name;
    name.add("R ").add_unsigned(passed).add(' ').add_unsigned(failed).add(' ').add_unsigned(failed_mask);
    dided::set_thread_name(name.data());
}

void Checks::note(const char* text) {
    if (!print) return;
    dided::Text line;
    line.add(prefix).add(text).add('\n');
    line.write();
}

// Gives 0 when the thread's record cannot be read.
uint32_t own_pid() {
    abi::ThreadInfo info = {};
    if (dided::thread_info(static_cast<uint32_t>(dided::thread_id()), &info) != 0) return 0;
    return info.process_id;
}

namespace {

// One walk over the process records: the record of `pid` into `info`.
bool walk_for(uint32_t pid, abi::ProcessInfo& info) {
    const long count = dided::process_count();
    for (long i = 0; i < count; ++i) {
        if (dided::process_info(static_cast<uint32_t>(i), &info) == 0 && info.id == pid) return true;
    }
    return false;
}

}  // namespace

// On false, `info` may still hold the record of some other process, since the walk reads each one
// into it.
bool find_process(uint32_t pid, abi::ProcessInfo& info) {
    // A walk can step over a live record while others end (the later ones
    // move down by one), so a miss counts only when the runtime's guarded
    // walk agrees that the process is gone; otherwise walk again.
    for (uint32_t attempt = 0; attempt < 8; ++attempt) {
        if (walk_for(pid, info)) return true;
        if (!dided::process_alive(pid)) return false;
    }
    return false;
}

bool process_alive(uint32_t pid) { return dided::process_alive(pid); }

bool own_process(abi::ProcessInfo& info) { return find_process(own_pid(), info); }

// When several children share the name, the first in record order is returned.
uint32_t find_child(uint32_t parent, const char* name) {
    const long count = dided::process_count();
    for (long i = 0; i < count; ++i) {
        abi::ProcessInfo info = {};
        if (dided::process_info(static_cast<uint32_t>(i), &info) == 0 && info.parent_id == parent &&
            strcmp(info.name, name) == 0) {
            return info.id;
        }
    }
    return 0;
}

// The caller must pass a rising count; with a fixed small one the wait would never move on from
// yielding to sleeping.
void pause_round(uint32_t round) {
    if (round < 1000) {
        dided::yield();
    } else {
        dided::sleep(1);
    }
}

// The process is looked at before the bound is, so `rounds` of 0 still gives one look and no
// pause.
bool wait_gone(uint32_t pid, uint32_t rounds) {
    for (uint32_t round = 0; process_alive(pid); ++round) {
        if (round >= rounds) return false;
        pause_round(round);
    }
    return true;
}

bool main_thread_name(uint32_t pid, char name[24]) {
    abi::ProcessInfo process = {};
    if (!find_process(pid, process)) return false;
    abi::ThreadInfo thread = {};
    // The process can end between the two look-ups, and then this one can fail too.
    if (dided::thread_info(process.main_thread, &thread) != 0) return false;
    memcpy(name, thread.name, 24);
    return true;
}

bool wait_name(uint32_t pid, const char* wanted, uint32_t rounds) {
    for (uint32_t round = 0;; ++round) {
        char name[24] = {};
        if (!main_thread_name(pid, name)) return false;
        if (strcmp(name, wanted) == 0) return true;
        if (round >= rounds) return false;
        pause_round(round);
    }
}

// Without a digit at `position` the result is 0 and `position` stays put.
uint32_t parse_number(const char* text, uint32_t& position) {
    uint32_t value = 0;
    while (text[position] >= '0' && text[position] <= '9') value = value * 10 + (text[position++] - '0');
    return value;
}

// The three results are written only when true is returned. For "R 12 1 16", passed is 12 and
// position stops at 4; stepping over the space gives failed 1 from 5, then mask 16 from 7, meaning
// check 4 failed.
bool read_report(uint32_t pid, uint32_t rounds, uint32_t& passed, uint32_t& failed, uint32_t& mask) {
    for (uint32_t round = 0;; ++round) {
        char name[24] = {};
        if (!main_thread_name(pid, name)) return false;
        if (name[0] == 'R' && name[1] == ' ') {
            uint32_t position = 2;
            passed = parse_number(name, position);
            ++position;
            failed = parse_number(name, position);
            ++position;
            mask = parse_number(name, position);
            return true;
        }
        if (round >= rounds) return false;
        pause_round(round);
    }
}

void idle_for_ever() {
    for (;;) dided::sleep(1000);
}

}  // namespace test
