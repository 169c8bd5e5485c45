// What the task manager shows: a snapshot of the live processes (calls 31,
// 32), of the threads (calls 51, 28) and of the machine's totals (call 29),
// the rows of its two tables as text, the scrolling of a table, the
// selected process row, starting a new task from a typed line (calls 33,
// 57) and ending the selected process (call 61) with the lines that ask and
// tell about it. Apart from the drawing, so it links on
// the host.
#pragma once

#include <stdint.h>

#include "abi/records.h"
#include "runtime/text.h"

namespace task_manager {

// Rows kept per table; a snapshot counts what did not fit.
constexpr uint32_t MAX_PROCESSES = 64;
constexpr uint32_t MAX_THREADS = 192;

struct Snapshot {
    abi::ProcessInfo processes[MAX_PROCESSES];
    uint32_t process_rows;     // records kept
    uint32_t process_total;    // live processes seen (rows that did not fit included)
    bool processes_failed;     // call 31 failed

    abi::ThreadInfo threads[MAX_THREADS];
    uint32_t thread_rows;
    uint32_t thread_total;
    bool threads_failed;       // call 51 failed

    abi::SystemInfo system;
    bool system_ok;            // call 29 answered 0
};

// Takes a new snapshot. Processes are asked by index below the count of
// call 31 until one is refused (a process that ended meanwhile); threads by
// every slot index below call 51's count, skipping the free and ended slots
// that call 28 refuses. What the tables do not show (the threads' run
// ticks, the system's ticks and switch count) is left zero, so that two
// snapshots differ only when something shown changed.
void take_snapshot(Snapshot& snapshot);

// True when both snapshots hold the same records and totals.
bool same_snapshot(const Snapshot& left, const Snapshot& right);

// Column starts (characters) of the two tables; their headers use the same.
constexpr uint32_t PROCESS_COLUMNS[] = {0, 6, 31, 39};
constexpr uint32_t THREAD_COLUMNS[] = {0, 5, 12, 28, 33, 42};

// The column headers: "No", "Ad", "Thread", "Tik" and "No", "Surec",
// "Durum", "CPU", "Yigin", "Ad", at the columns above.
void format_process_header(dided::Text& text);
void format_thread_header(dided::Text& text);

// One process row: id, name, thread count, run ticks.
void format_process(const abi::ProcessInfo& process, dided::Text& text);
// One thread row: id, process id ("-" for kernel threads), state name,
// processor ("-" unless running), stack bytes, name.
void format_thread(const abi::ThreadInfo& thread, dided::Text& text);
// The totals line: "Bellek: T MiB toplam, F MiB bos | Cekirdek heap: N bayt
// | Islemci: C", or "Sistem bilgisi okunamadi." when call 29 failed.
void format_totals(const Snapshot& snapshot, dided::Text& text);

// Scrolling of a table that shows `visible` of `total` rows from `first`.
// The first row after moving by `delta` rows (negative = up), kept so that
// the last page is full: between 0 and max(total - visible, 0).
uint32_t scroll_by(uint32_t first, int32_t delta, uint32_t total, uint32_t visible);

// The row of process `id` among the snapshot's process rows, or
// process_rows when it is not there (it ended, or 0 for none).
uint32_t process_row(const Snapshot& snapshot, uint32_t id);
// The row selected after moving by `delta` rows from the selection: the
// row of `id` while that process is shown, else `row` (where it was, kept
// inside the table). Kept between 0 and process_rows - 1; 0 for an empty
// table.
uint32_t move_selection(const Snapshot& snapshot, uint32_t id, uint32_t row, int32_t delta);

// Starts the program named by the first word of `line` (an absolute
// path; leading spaces skipped), attached to nothing, with the rest of the
// line as its argument string: call 33 without one, call 57 with one. The
// process name is the part of the path after its last "/". Puts
// "Baslatildi: <name> (surec <id>)" or "Baslatilamadi: <reason>." into
// `text`; the new id or the negative error (-22 without calling, and a
// request for a full path, for an empty line or a path that does not start
// with "/" or is longer than 127 characters).
long start_task(const char* line, dided::Text& text);

// The question before ending a process: "Surec <id> (<name>)
// sonlandirilsin mi?".
void format_end_question(const abi::ProcessInfo& process, dided::Text& text);
// Ends process `process` (call 61) and puts what came of it into `text`:
// "Surec <id> (<name>) sonlandirildi.", or "Sonlandirilamadi: " with the
// reason; a refusal for want of permission says who may end it. The
// call's result.
long end_process(const abi::ProcessInfo& process, dided::Text& text);

}  // namespace task_manager
