// What the system information window shows: the facts gathered from the
// system calls once per refresh, and the table of labelled values composed
// from them. Apart from the drawing, so it links on the host.
#pragma once

#include <stdint.h>

#include "abi/records.h"

namespace system_info {

// The raw answers of one refresh; negative results are error numbers.
struct Facts {
    long info_result;       // call 29
    abi::SystemInfo info;   // filled when info_result is 0
    long process_count;     // call 31
    long thread_count;      // call 24
    long root_inode;        // call 8
    long ticks;             // call 3
    long screen_result;     // call 13
    uint32_t screen[2];     // width, height when screen_result is 0
};

// Makes the calls of one refresh.
void gather(Facts& facts);

constexpr uint32_t LINE_COUNT = 10;
constexpr uint32_t VALUE_CAPACITY = 64;

struct Line {
    const char* label;
    char value[VALUE_CAPACITY];  // NUL-terminated, cut at the end
    bool error;                  // the value could not be read
};

struct Report {
    Line lines[LINE_COUNT];
};

// The value shown for a fact that could not be read.
constexpr char UNREADABLE[] = "okunamadi";

// Fills the ten lines (processor, vendor, family and model, processor
// count, memory, kernel heap, processes and threads, uptime, disk, screen)
// from `facts`; a failed call gives its line the value UNREADABLE marked
// as an error. The disk shows "ZARUD bagli" when the root inode could be
// read and "Dosya sistemi yok" otherwise.
void compose(const Facts& facts, Report& report);

// True when both reports show the same texts.
bool same_report(const Report& left, const Report& right);

}  // namespace system_info
