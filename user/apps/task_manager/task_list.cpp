// The task manager's snapshot, its rows as text, table scrolling, the
// process selection and ending a process.
#include "apps/task_manager/task_list.h"

#include "abi/errors.h"
#include "apps/system_info/system_text.h"
#include "runtime/memory.h"
#include "runtime/syscalls.h"
#include "ui/messages.h"

namespace task_manager {

namespace {

// Appends at most `capacity` characters of a fixed-size, NUL-padded name.
void add_name(dided::Text& text, const char* name, uint32_t capacity) {
    // A name that fills its whole array has no NUL, so the capacity has to end the loop too.
    for (uint32_t i = 0; i < capacity && name[i] != '\0'; ++i) text.add(name[i]);
}

// Appends the headers at the given columns.
void add_columns(dided::Text& text, const char* const* headers, const uint32_t* columns, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        // Padding comes before each header. One that already reaches the next column start gets no
        // space after it, and what follows shifts right.
        system_text::pad_to(text, columns[i]);
        text.add(headers[i]);
    }
}

}  // namespace

void format_process_header(dided::Text& text) {
    const char* const headers[] = {"No", "Ad", "Thread", "Tik"};
    // The count must match both the header list and the column array, as add_columns indexes the
    // two together.
    add_columns(text, headers, PROCESS_COLUMNS, 4);
}

void format_thread_header(dided::Text& text) {
    const char* const headers[] = {"No", "Surec", "Durum", "CPU", "Yigin", "Ad"};
    add_columns(text, headers, THREAD_COLUMNS, 6);
}

void take_snapshot(Snapshot& snapshot) {
    // same_snapshot compares raw bytes, so unused rows must not keep records from the snapshot
    // taken before in the same storage.
    memset(&snapshot, 0, sizeof(snapshot));

    const long processes = dided::process_count();
    // A negative count also keeps the loop below from running, so the flag is what tells a failed
    // call from an empty table.
    snapshot.processes_failed = processes < 0;
    for (long i = 0; i < processes; ++i) {
        abi::ProcessInfo info = {};
        // One refusal ends the walk, so process_total can be lower than the count the call gave.
        if (dided::process_info(static_cast<uint32_t>(i), &info) != 0) break;
        // Records beyond the array are counted but not kept: 70 processes give 64 rows and a total
        // of 70.
        if (snapshot.process_rows < MAX_PROCESSES) snapshot.processes[snapshot.process_rows++] = info;
        ++snapshot.process_total;
    }

    const long slots = dided::thread_slot_count();
    snapshot.threads_failed = slots < 0;
    for (long i = 0; i < slots; ++i) {
        abi::ThreadInfo info = {};
        // Unlike the process walk this one goes on, because used slots may follow a refused one.
        if (dided::thread_info(static_cast<uint32_t>(i), &info) != 0) continue;
        // Has to be cleared before the record is copied into the table, or the snapshots of a
        // running thread would differ each time.
        info.run_ticks = 0;  // not shown
        if (snapshot.thread_rows < MAX_THREADS) snapshot.threads[snapshot.thread_rows++] = info;
        ++snapshot.thread_total;
    }

    // The call fills the record, so the fields left out of the comparison can be zeroed only after
    // it.
    snapshot.system_ok = dided::system_info(&snapshot.system) == 0;
    // Not shown either: a second in which nothing shown changed repaints nothing.
    snapshot.system.ticks = 0;
    snapshot.system.switches = 0;
}

bool same_snapshot(const Snapshot& left, const Snapshot& right) {
    // Processes keep their run ticks, which are shown, so a process that ran between two snapshots
    // makes them differ.
    return memcmp(&left, &right, sizeof(Snapshot)) == 0;
}

void format_process(const abi::ProcessInfo& process, dided::Text& text) {
    text.add_unsigned(process.id);
    system_text::pad_to(text, PROCESS_COLUMNS[1]);
    add_name(text, process.name, sizeof(process.name));
    system_text::pad_to(text, PROCESS_COLUMNS[2]);
    text.add_unsigned(process.thread_count);
    system_text::pad_to(text, PROCESS_COLUMNS[3]);
    text.add_unsigned(process.run_ticks);
}

void format_thread(const abi::ThreadInfo& thread, dided::Text& text) {
    text.add_unsigned(thread.id);
    system_text::pad_to(text, THREAD_COLUMNS[1]);
    if (thread.process_id == 0) {
        text.add('-');
    } else {
        text.add_unsigned(thread.process_id);
    }
    system_text::pad_to(text, THREAD_COLUMNS[2]);
    // The longest name, "Girdi bekliyor", takes 14 characters from column 12 and ends before the
    // next column at 28.
    text.add(system_text::thread_state_name(thread.state));
    system_text::pad_to(text, THREAD_COLUMNS[3]);
    if (thread.cpu == abi::THREAD_INFO_NO_CPU) {
        text.add('-');
    } else {
        text.add_unsigned(thread.cpu);
    }
    system_text::pad_to(text, THREAD_COLUMNS[4]);
    text.add_unsigned(thread.stack_bytes);
    system_text::pad_to(text, THREAD_COLUMNS[5]);
    add_name(text, thread.name, sizeof(thread.name));
}

void format_totals(const Snapshot& snapshot, dided::Text& text) {
    // After a failed call the record holds nothing worth showing, so the totals are replaced as a
    // whole.
    if (!snapshot.system_ok) {
        text.add("Sistem bilgisi okunamadi.");
        return;
    }
    text.add("Bellek: ");
    system_text::add_memory(text, snapshot.system);
    text.add(" | Cekirdek heap: ").add_unsigned(snapshot.system.kernel_heap_used).add(" bayt | Islemci: ");
    text.add_unsigned(snapshot.system.cpu_count);
}

uint32_t scroll_by(uint32_t first, int32_t delta, uint32_t total, uint32_t visible) {
    // 20 rows with 7 visible can start at 13 at most. The test keeps a short table from wrapping
    // below zero in unsigned arithmetic.
    const uint32_t last_first = total > visible ? total - visible : 0;
    // The sum is signed and 64 bits wide, so 3 moved by -7 becomes -4 and is raised to 0. The
    // callers rely on this clamping: Home and End pass a huge delta, and a refresh passes 0 to
    // pull the view back into a shrunken table.
    int64_t moved = static_cast<int64_t>(first) + delta;
    if (moved < 0) moved = 0;
    if (moved > static_cast<int64_t>(last_first)) moved = last_first;
    return static_cast<uint32_t>(moved);
}

uint32_t process_row(const Snapshot& snapshot, uint32_t id) {
    for (uint32_t row = 0; row < snapshot.process_rows; ++row) {
        // Id 0 stands for no selection, so it must not match even a record that holds 0.
        if (id != 0 && snapshot.processes[row].id == id) return row;
    }
    // This is one past the last kept row; callers must compare it with process_rows before using
    // it as an index.
    return snapshot.process_rows;
}

uint32_t move_selection(const Snapshot& snapshot, uint32_t id, uint32_t row, int32_t delta) {
    // With no rows the last index would be -1, and the clamps below could return it as a huge
    // unsigned row.
    if (snapshot.process_rows == 0) return 0;
    const uint32_t found = process_row(snapshot, id);
    const int64_t last = static_cast<int64_t>(snapshot.process_rows) - 1;
    int64_t moved = static_cast<int64_t>(found < snapshot.process_rows ? found : row);
    // The old row is clamped before the move as well. If row 9 was selected, its process ended and
    // 5 rows remain, moving up by one goes from 4 to 3; clamping only afterwards would stop at 4.
    if (moved > last) moved = last;
    moved += delta;
    if (moved < 0) moved = 0;
    if (moved > last) moved = last;
    return static_cast<uint32_t>(moved);
}

long start_task(const char* line, dided::Text& text) {
    constexpr uint32_t PATH_CAPACITY = 128;
    while (*line == ' ') ++line;
    uint32_t length = 0;
    while (line[length] != '\0' && line[length] != ' ') ++length;
    const char* arguments = line + length;
    while (*arguments == ' ') ++arguments;
    char path[PATH_CAPACITY];
    // Stays the result when the path is refused below and no call is made.
    long result = abi::ERROR_INVALID_ARGUMENT;
    // Doubles as a marker: an accepted path starts with "/", so the loop moves name to at least
    // path + 1. If it still equals path, nothing was tried.
    const char* name = path;
    // The length must stay below the capacity to leave a place for the NUL.
    if (length > 0 && length < PATH_CAPACITY && line[0] == '/') {
        memcpy(path, line, length);
        path[length] = '\0';
        // Each "/" moves the name on, so the last one wins: "/apps/a/b" gives "b".
        for (uint32_t i = 0; i < length; ++i)
            if (path[i] == '/') name = path + i + 1;
        // Spaces after the path are already skipped, so a line with only blanks behind it counts
        // as having no arguments.
        result = *arguments == '\0' ? dided::spawn(path, name) : dided::spawn_args(path, name, arguments);
    }
    if (name == path) {
        text.add("Baslatilamadi: /apps/... gibi tam bir yol yazin.");
    } else if (result < 0) {
        text.add("Baslatilamadi: ").add(ui::error_text(result)).add('.');
    } else {
        // The name points into the local path buffer, so it has to be added to the text before
        // returning.
        text.add("Baslatildi: ").add(name).add(" (surec ").add_unsigned(static_cast<uint32_t>(result)).add(')');
    }
    return result;
}

void format_end_question(const abi::ProcessInfo& process, dided::Text& text) {
    text.add("Surec ").add_unsigned(process.id).add(" (");
    add_name(text, process.name, sizeof(process.name));
    text.add(") sonlandirilsin mi?");
}

long end_process(const abi::ProcessInfo& process, dided::Text& text) {
    // Id and name come from the caller's record, not from a new query, so the message can still
    // name the process once it is gone.
    const long result = dided::process_end(process.id);
    if (result >= 0) {
        text.add("Surec ").add_unsigned(process.id).add(" (");
        add_name(text, process.name, sizeof(process.name));
        text.add(") sonlandirildi.");
    } else if (result == abi::ERROR_NOT_PERMITTED) {
        text.add("Sonlandirilamadi: izin yok (yalnizca baslatan program veya masaustu).");
    } else {
        text.add("Sonlandirilamadi: ").add(ui::error_text(result)).add('.');
    }
    return result;
}

}  // namespace task_manager
