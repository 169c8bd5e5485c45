// The system information facts and their labelled values.
#include "apps/system_info/system_report.h"

#include "apps/system_info/system_text.h"
#include "runtime/memory.h"
#include "runtime/syscalls.h"
#include "runtime/text.h"

namespace system_info {

namespace {

// Turns one round of system call answers into a fixed table of labelled strings and tells whether
// two tables differ. The raw results travel from gather through Facts into compose, which writes
// every line through set_value, directly or by set_text and set_unreadable. Values are copied into
// the lines, so a Report does not depend on the buffers it was composed from, while labels stay
// pointers to string literals.
void set_value(Line& line, const char* label, const char* value, bool error) {
    line.label = label;
    line.error = error;
    uint32_t used = 0;
    // Stops at 63 characters, which leaves the last of the 64 bytes for the terminator.
    while (value[used] != '\0' && used + 1 < VALUE_CAPACITY) {
        line.value[used] = value[used];
        ++used;
    }
    line.value[used] = '\0';
}

void set_text(Line& line, const char* label, const dided::Text& text) { set_value(line, label, text.data(), false); }

void set_unreadable(Line& line, const char* label) { set_value(line, label, UNREADABLE, true); }

}  // namespace

void gather(Facts& facts) {
    facts = Facts{};
    facts.info_result = dided::system_info(&facts.info);
    facts.process_count = dided::process_count();
    facts.thread_count = dided::thread_count();
    facts.root_inode = dided::file_root_inode();
    facts.ticks = dided::ticks();
    facts.screen_result = dided::graphics_screen_size(facts.screen);
}

void compose(const Facts& facts, Report& report) {
    report = Report{};
    // The info record is read only when its call answered 0; the counts, ticks and inode are
    // instead judged by their sign, as they carry their value in the result.
    const bool info = facts.info_result == 0;
    dided::Text text;
    char name[VALUE_CAPACITY];

    // This pointer walks the table, so both branches of each test must write the same number of
    // lines: six for the info record and one for each of the four tests after it, ten in all. A
    // branch that wrote fewer would shift the rows below it.
    Line* line = report.lines;
    if (info) {
        system_text::processor_name(facts.info, name, sizeof(name));
        set_value(*line++, "Islemci", name, false);
        system_text::vendor_name(facts.info, name, sizeof(name));
        set_value(*line++, "Uretici", name, false);
        text.add("aile ").add_unsigned(facts.info.cpu_family).add(", model ").add_unsigned(facts.info.cpu_model);
        set_text(*line++, "Aile / model", text);
        // One Text serves several lines; without clearing it, the processor count would be
        // appended to the family and model.
        text.clear();
        text.add_unsigned(facts.info.cpu_count);
        set_text(*line++, "Islemci sayisi", text);
        text.clear();
        system_text::add_memory(text, facts.info);
        set_text(*line++, "Bellek", text);
        text.clear();
        text.add_unsigned(facts.info.kernel_heap_used).add(" bayt");
        set_text(*line++, "Cekirdek heap", text);
        text.clear();
    } else {
        const char* labels[] = {"Islemci", "Uretici", "Aile / model", "Islemci sayisi", "Bellek", "Cekirdek heap"};
        for (const char* label : labels) set_unreadable(*line++, label);
    }

    // The two counts share a line, so one failed call makes the whole line unreadable.
    if (facts.process_count >= 0 && facts.thread_count >= 0) {
        text.add(facts.process_count).add(" surec, ").add(facts.thread_count).add(" thread");
        set_text(*line++, "Surec / thread", text);
        text.clear();
    } else {
        set_unreadable(*line++, "Surec / thread");
    }

    if (facts.ticks >= 0) {
        system_text::add_uptime(text, static_cast<uint32_t>(facts.ticks));
        set_text(*line++, "Calisma suresi", text);
        text.clear();
    } else {
        set_unreadable(*line++, "Calisma suresi");
    }

    if (facts.root_inode >= 0) {
        set_value(*line++, "Disk", "ZARUD bagli", false);
    } else {
        set_value(*line++, "Disk", "Dosya sistemi yok", true);
    }

    if (facts.screen_result == 0) {
        text.add_unsigned(facts.screen[0]).add(" x ").add_unsigned(facts.screen[1]);
        set_text(*line++, "Ekran", text);
    } else {
        set_unreadable(*line++, "Ekran");
    }
}

bool same_report(const Report& left, const Report& right) {
    for (uint32_t i = 0; i < LINE_COUNT; ++i) {
        const Line& a = left.lines[i];
        const Line& b = right.lines[i];
        // Labels are compared by address, and a mismatch only costs a repaint. A zeroed report has
        // null labels, so it differs from a composed one at the first line, before strcmp is
        // reached.
        if (a.label != b.label || a.error != b.error || strcmp(a.value, b.value) != 0) return false;
    }
    return true;
}

}  // namespace system_info
