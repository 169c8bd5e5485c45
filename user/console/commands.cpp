// The console's commands. The line is matched whole, ignoring letter case
// and without trimming, against the table in run_command_line's order; the
// first match acts. A refused call is reported in words (ui/messages).
#include "console/commands.h"

#include "console/history.h"
#include "console/output.h"
#include "console/paths.h"
#include "runtime/arguments.h"
#include "runtime/memory.h"
#include "runtime/process.h"
#include "runtime/syscalls.h"
#include "runtime/text.h"
#include "ui/messages.h"

namespace console {

namespace {

// Turns one entered line into one console command and prints its outcome into the Shell.
// run_command_line copies the input, records and echoes it, passes the copy to run_line and
// finally empties the input field. run_line picks a handler; those taking paths resolve them
// against the shell's current directory before making a system call. Commands share state through
// the Shell: `cwd` and `previous_dir` for cd, `child_pid` for a program started by run, and the
// output that all of them print to.
constexpr const char* HELP_LINES[] = {
    "DOSYA VE DIZIN",
    "  pwd          Bulunulan dizin",
    "  cd [yol]     Dizin degistir (.., /, -)",
    "  ls [yol]     Dizin icerigini listele",
    "  cat <yol>    Metin dosyasini oku",
    "  mkdir <yol>  Dizin olustur",
    "  touch <yol>  Bos dosya olustur",
    "  rm <yol>     Dosya veya bos dizin sil",
    "  mv <a> <b>   Tasi veya yeniden adlandir",
    "",
    "UYGULAMA VE KABUK",
    "  run <yol> [arguman...] Uygulama baslat",
    "  ps           Progressleri listele",
    "  kill <pid>   Sureci sonlandir",
    "  echo <metin> Metni yazdir",
    "  history      Komut gecmisi",
    "  clear        Ekrani temizle",
    "  exit         Terminali kapat",
    "",
    "SISTEM",
    "  about        Sistem tanitimi",
    "  date         Tarih ve saat",
    "  uptime       Calisma suresi (saniye)",
    "  mem          Cekirdek heap kullanimi",
    "  threads      Thread bilgileri",
    "  ticks        PIT sayaci",
    "  dmesg        Cekirdek gunlugu",
    "",
    "KISAYOLLAR",
    "  Ctrl+C       Uygulamayi / satiri iptal et",
    "  Ctrl+L       Ekrani temizle",
    "  Ctrl+D       Bos satirda girdiyi bitir",
    "  Yukari/Asagi Komut gecmisi",
    "  PgUp/PgDn    Ciktiyi kaydir",
};

constexpr char ABOUT_LINE[] = "DIDED i386 | Kullanici alani terminali | ZARUD";
constexpr char UNKNOWN_COMMAND[] = "Bilinmeyen komut. help yazin.";
constexpr char PATH_FAILED[] = "Yol bulunamadi veya cok uzun.";
constexpr char NOT_A_DIRECTORY[] = "Bu yol bir dizin degil.";
constexpr char NOT_A_FILE[] = "Bu yol bir dosya degil.";
constexpr char OPEN_FAILED[] = "Dosya acilamadi.";
constexpr char READ_FAILED[] = "Dosya okunamadi.";
constexpr char START_FAILED[] = "Uygulama baslatilamadi.";
constexpr char LOG_EMPTY[] = "Kernel gunlugu bos.";
constexpr char CLOCK_FAILED[] = "Saat okunamadi.";

// Buffer sizes of the counter lines.
constexpr uint32_t COUNTER_LINE_BYTES = 48;
// Ample for three 32-bit counters: 24 characters of labels and at most ten digits each make 54.
constexpr uint32_t THREADS_LINE_BYTES = 112;
constexpr uint32_t READ_CHUNK = 512;
constexpr uint32_t SNAPSHOT_BYTES = 4096;
// Matches the heading of show_processes, where \"PID\" and six spaces fill nine columns.
constexpr uint32_t PID_COLUMNS = 9;
constexpr uint32_t TICKS_PER_SECOND = 100;

uint32_t unsigned_of(long value) { return static_cast<uint32_t>(value); }

// Prints `text` cut to fit a buffer of `bytes` bytes.
void print_limited(Shell& shell, const dided::Text& text, uint32_t bytes) {
    char line[dided::Text::CAPACITY];
    uint32_t length = text.length();
    // One byte is kept for the NUL, so a limit of 48 prints at most 47 characters. `bytes` must be
    // at least 1, as 0 - 1 would wrap around and lift the limit.
    if (length > bytes - 1) length = bytes - 1;
    memcpy(line, text.data(), length);
    line[length] = '\0';
    output_line(shell, line);
}

const char* skip_spaces(const char* text) {
    while (*text == ' ') ++text;
    return text;
}

void show_help(Shell& shell) {
    for (const char* line : HELP_LINES) output_line(shell, line);
}

void show_counter(Shell& shell, const char* label, long value) {
    dided::Text text;
    text.add(label).add_unsigned(unsigned_of(value));
    print_limited(shell, text, COUNTER_LINE_BYTES);
}

void show_threads(Shell& shell) {
    // Giving up the processor first lets other threads run before the counters are read.
    dided::yield();
    dided::sleep(2);
    dided::Text text;
    text.add("Thread id=").add_unsigned(unsigned_of(dided::thread_id()));
    text.add(" aktif=").add_unsigned(unsigned_of(dided::thread_count()));
    text.add(" gecis=").add_unsigned(unsigned_of(dided::switch_count()));
    print_limited(shell, text, THREADS_LINE_BYTES);
}

void show_log(Shell& shell) {
    char snapshot[SNAPSHOT_BYTES];
    const long count = dided::log_snapshot(snapshot, SNAPSHOT_BYTES);
    // An empty log and a failed call both end here with the same message. It also keeps a negative
    // count from reaching the unsigned conversion below.
    if (count < 1) {
        output_line(shell, LOG_EMPTY);
        return;
    }
    // The count is used as a length into `snapshot`, so it is held to the buffer's size even if
    // the call reports more.
    const uint32_t length = unsigned_of(count) > SNAPSHOT_BYTES ? SNAPSHOT_BYTES : unsigned_of(count);
    output_text(shell, snapshot, length);
}

void show_history(Shell& shell) {
    for (uint32_t i = 0; i < shell.history_count; ++i) output_line(shell, shell.history[i]);
}

void show_processes(Shell& shell) {
    output_line(shell, "PID      Uygulama");
    const long count = dided::process_count();
    for (long i = 0; i < count; ++i) {
        abi::ProcessInfo info = {};
        // Processes can come and go after the count was taken, so an index that no longer answers
        // is skipped and the listing goes on.
        if (dided::process_info(static_cast<uint32_t>(i), &info) != 0) continue;
        // The name is copied at its full size and ended in an extra byte, so it prints correctly
        // even if it fills its array without a NUL.
        char name[sizeof(info.name) + 1];
        memcpy(name, info.name, sizeof(info.name));
        name[sizeof(info.name)] = '\0';
        dided::Text text;
        text.add_unsigned(info.id);
        while (text.length() < PID_COLUMNS) text.add(' ');
        text.add(name);
        output_line(shell, text.data());
    }
}

void show_date(Shell& shell) {
    uint32_t date[6] = {};
    if (dided::rtc_time(date) != 0) {
        output_line(shell, CLOCK_FAILED);
        return;
    }
    dided::Text text;
    text.add_date_time(date);
    output_line(shell, text.data());
}

// mkdir (directory true) and touch: the argument follows the six-character
// command word.
void create_entry(Shell& shell, const char* line, bool directory) {
    char path[PATH_CAPACITY];
    // join_path is used rather than resolve_path because the entry is not expected to exist yet.
    // Its failure is answered with the usage line.
    if (!join_path(skip_spaces(line + 6), shell.cwd, path)) {
        output_line(shell, directory ? "Kullanim: mkdir <yol>" : "Kullanim: touch <yol>");
        return;
    }
    if (directory) {
        output_line(shell, dided::directory_create(path) < 0 ? "Dizin olusturulamadi." : "Dizin olusturuldu.");
    } else {
        output_line(shell, dided::file_create(path) < 0 ? "Dosya olusturulamadi." : "Bos dosya olusturuldu.");
    }
}

// These commands share one path through path_command: pick the argument, resolve it to an existing
// entry, then act on it.
enum class PathCommand { cd, ls, cat, run };

bool is_directory(const abi::DirectoryEntry& entry) { return entry.type == abi::DIRECTORY_ENTRY_DIRECTORY; }

void print_entry(Shell& shell, const abi::DirectoryEntry& entry) {
    // For a name array of N bytes the loop below takes at most N - 1 characters. A slash and the
    // NUL then bring the total to N + 1, exactly this buffer.
    char line[sizeof(entry.name) + 1];
    size_t length = 0;
    while (length < sizeof(entry.name) - 1 && entry.name[length] != '\0') ++length;
    memcpy(line, entry.name, length);
    if (is_directory(entry)) line[length++] = '/';
    line[length] = '\0';
    output_line(shell, line);
}

void list(Shell& shell, const abi::DirectoryEntry& entry) {
    // ls on a file shows just that file's name.
    if (!is_directory(entry)) {
        print_entry(shell, entry);
        return;
    }
    for (uint32_t index = 0;; ++index) {
        abi::DirectoryEntry child = {};
        // Children are asked for by rising index until the call returns anything but 1, so the end
        // of the directory and a failure both end the listing silently.
        if (dided::directory_child(entry.inode, index, &child) != 1) break;
        print_entry(shell, child);
    }
}

void show_file(Shell& shell, const char* path) {
    const long descriptor = dided::file_open(path);
    if (descriptor < 0) {
        output_line(shell, OPEN_FAILED);
        return;
    }
    char chunk[READ_CHUNK];
    // Declared outside the loop because its last value is needed afterwards: 0 means the end of
    // the file, a negative value a failed read.
    long count = 0;
    for (;;) {
        count = dided::read(unsigned_of(descriptor), chunk, READ_CHUNK);
        if (count <= 0) break;
        output_stream(shell, chunk, unsigned_of(count) > READ_CHUNK ? READ_CHUNK : unsigned_of(count));
    }
    dided::file_close(unsigned_of(descriptor));
    // A file may end without a newline and leave a line open in the streamed output. Clearing the
    // flag keeps that state from carrying over, and it is done before the error message is
    // printed.
    shell.partial_line = false;
    if (count < 0) output_line(shell, READ_FAILED);
}

// Starts the program at `path` attached to the console: call 33 without
// arguments, call 57 with the argument string `arguments` (passed as typed,
// the program splits it). The process name is the part after the last "/".
void start_program(Shell& shell, const char* path, const char* arguments) {
    // Starts as the whole path, so a path without a slash is its own name; \"/apps/terminal.bin\"
    // gives \"terminal.bin\".
    const char* name = path;
    for (const char* p = path; *p != '\0'; ++p)
        if (*p == '/') name = p + 1;
    // The attachment comes before the start, so the program has a terminal to write to from its
    // first output. `pid` carries the result of both calls: a refused attachment skips the start
    // and ends in the same message.
    long pid = dided::terminal_attach();
    if (pid >= 0) pid = *arguments == '\0' ? dided::spawn(path, name) : dided::spawn_args(path, name, arguments);
    if (pid < 0) {
        output_line(shell, START_FAILED);
        return;
    }
    // Set only after a successful start. The terminal's loop takes a nonzero value to mean that a
    // program is running and polls more often.
    shell.child_pid = unsigned_of(pid);
}

// cd, ls, cat and run: the argument follows the command word of
// `word_length` letters.
void path_command(Shell& shell, const char* line, PathCommand command, uint32_t word_length) {
    char argument[PATH_CAPACITY];
    const char* given = skip_spaces(line + word_length);
    // run: the path is the first word, the rest its program's arguments.
    const char* arguments = "";
    char program[PATH_CAPACITY];
    // For \"run /apps/a.bin x y\" the path is \"/apps/a.bin\" and the arguments are \"x y\". The
    // path is copied out because it needs its own NUL, while `arguments` keeps pointing into the
    // line. Quotes are not interpreted here, so the path ends at its first space.
    if (command == PathCommand::run) {
        size_t word = 0;
        while (given[word] != '\0' && given[word] != ' ' && word < PATH_CAPACITY - 1) ++word;
        memcpy(program, given, word);
        program[word] = '\0';
        arguments = skip_spaces(given + word);
        given = program;
    }
    if (*given == '\0') {
        // A missing path means the root for cd and the current directory for the others. For cat
        // and run that leads to the refusal of directories below.
        given = command == PathCommand::cd ? "/" : ".";
    } else if (command == PathCommand::cd && given[0] == '-' && given[1] == '\0') {
        // Only a lone \"-\" means the previous directory; \"-x\" is taken as an ordinary path.
        given = shell.previous_dir;
    }
    size_t length = strlen(given);
    if (length > PATH_CAPACITY - 1) length = PATH_CAPACITY - 1;  // input lines are shorter anyway
    memcpy(argument, given, length);
    argument[length] = '\0';

    char canonical[PATH_CAPACITY];
    abi::DirectoryEntry entry = {};
    // The argument can be empty here only if `previous_dir` was, since a missing path has already
    // been replaced.
    if (argument[0] == '\0' || !resolve_path(argument, shell.cwd, canonical, entry)) {
        output_line(shell, PATH_FAILED);
        return;
    }
    switch (command) {
        case PathCommand::cd:
            if (!is_directory(entry)) {
                output_line(shell, NOT_A_DIRECTORY);
                return;
            }
            // The old directory must be saved before it is overwritten. From /a with /b as the
            // previous one, \"cd -\" gives /b and remembers /a, so repeating it switches back.
            // Nothing is changed until the path has been resolved and found to be a directory, so
            // a failed cd leaves both as they were.
            memcpy(shell.previous_dir, shell.cwd, PATH_CAPACITY);
            memcpy(shell.cwd, canonical, PATH_CAPACITY);
            return;
        case PathCommand::ls:
            list(shell, entry);
            return;
        case PathCommand::cat:
        case PathCommand::run:
            if (is_directory(entry)) {
                output_line(shell, NOT_A_FILE);
            } else if (command == PathCommand::cat) {
                show_file(shell, canonical);
            } else {
                start_program(shell, canonical, arguments);
            }
            return;
    }
}

// Prints "<action>: <words for code>." for a refused call.
void report_refusal(Shell& shell, const char* action, long code) {
    char line[LINE_CAPACITY];
    ui::format_error(action, code, line, sizeof(line));
    output_line(shell, line);
}

// The words after a command word of `word_length` letters, split like a
// program's arguments (double quotes group a name with spaces) into `words`.
uint32_t command_words(const char* line, uint32_t word_length, dided::Arguments& words) {
    // `word_length` leaves out the space after the command word, and the splitter deals with it.
    // The text is copied into `words` because it is split there, which leaves the caller's line
    // intact; text beyond the maximum is cut off.
    size_t length = strlen(line + word_length);
    if (length > abi::ARGUMENTS_MAX_LENGTH) length = abi::ARGUMENTS_MAX_LENGTH;
    memcpy(words.text, line + word_length, length);
    words.text[length] = '\0';
    words.count = dided::split_arguments(words.text, words.value);
    return words.count;
}

// rm <path>: deletes a file or an empty directory (call 59).
void remove_entry(Shell& shell, const char* line) {
    dided::Arguments words;
    if (command_words(line, 2, words) != 1) {
        output_line(shell, "Kullanim: rm <yol>");
        return;
    }
    char canonical[PATH_CAPACITY];
    abi::DirectoryEntry entry = {};
    if (!resolve_path(words.value[0], shell.cwd, canonical, entry)) {
        output_line(shell, PATH_FAILED);
        return;
    }
    // The resolved path is tested, not the typed one, so the refusal does not depend on how the
    // root was spelled.
    if (canonical[0] == '/' && canonical[1] == '\0') {
        output_line(shell, "Silinemedi: kok dizin silinemez.");
        return;
    }
    const long result = dided::file_delete(canonical);
    if (result < 0) {
        report_refusal(shell, "Silinemedi", result);
        return;
    }
    // `entry` was filled in before the deletion, which is why its type can still choose the
    // message.
    output_line(shell, is_directory(entry) ? "Dizin silindi." : "Dosya silindi.");
}

// mv <from> <to>: renames or moves an entry (call 60). A `to` that is an
// existing directory receives the entry under its own name.
void move_entry(Shell& shell, const char* line) {
    dided::Arguments words;
    if (command_words(line, 2, words) != 2) {
        output_line(shell, "Kullanim: mv <eski yol> <yeni yol>");
        return;
    }
    char from[PATH_CAPACITY];
    abi::DirectoryEntry entry = {};
    if (!resolve_path(words.value[0], shell.cwd, from, entry)) {
        output_line(shell, PATH_FAILED);
        return;
    }
    char to[PATH_CAPACITY];
    abi::DirectoryEntry target = {};
    // Three cases follow: an existing directory receives the entry, any other existing target is
    // refused, and a target that does not resolve is taken as the new name itself.
    if (resolve_path(words.value[1], shell.cwd, to, target)) {
        if (!is_directory(target)) {
            output_line(shell, "Tasinamadi: hedef zaten var.");
            return;
        }
        const char* name = from;
        for (const char* p = from; *p != '\0'; ++p)
            if (*p == '/') name = p + 1;
        const size_t base = strlen(to);
        const size_t name_length = strlen(name);
        // The root already ends in a slash and other directories do not, so \"/\" and \"a.txt\"
        // give \"/a.txt\" while \"/docs\" gives \"/docs/a.txt\". `base` must be at least 1, which
        // a resolved path ensures by its leading slash.
        const size_t slash = to[base - 1] == '/' ? 0 : 1;
        // Checked before `to` is touched; the sum leaves one byte of the buffer for the NUL.
        if (base + slash + name_length > PATH_CAPACITY - 1) {
            output_line(shell, PATH_FAILED);
            return;
        }
        // This overwrites the NUL of `to`; the copy below takes name_length + 1 bytes and so
        // brings a new one.
        if (slash != 0) to[base] = '/';
        memcpy(to + base + slash, name, name_length + 1);
    } else if (!join_path(words.value[1], shell.cwd, to)) {
        output_line(shell, PATH_FAILED);
        return;
    }
    const long result = dided::file_rename(from, to);
    if (result < 0) {
        report_refusal(shell, "Tasinamadi", result);
        return;
    }
    dided::Text text;
    text.add("Tasindi: ").add(to);
    output_line(shell, text.data());
}

// The decimal number `text` (digits only, at most nine); false otherwise.
bool parse_id(const char* text, uint32_t& value) {
    value = 0;
    uint32_t digits = 0;
    for (; *text != '\0'; ++text, ++digits) {
        // The limit of nine digits rules out overflow: 999999999 fits in 32 bits, while ten digits
        // might not. Leading zeros count as digits. On failure `value` may hold the digits read so
        // far, so callers must look at the result first.
        if (*text < '0' || *text > '9' || digits == 9) return false;
        value = value * 10 + static_cast<uint32_t>(*text - '0');
    }
    return digits > 0;
}

// kill <pid>: ends a process (call 61).
void end_process(Shell& shell, const char* line) {
    dided::Arguments words;
    uint32_t pid = 0;
    // The order matters: `words.value[0]` is read only once there is known to be exactly one word,
    // and `pid` is compared only after it was parsed. Process 0 is refused with the usage line.
    if (command_words(line, 4, words) != 1 || !parse_id(words.value[0], pid) || pid == 0) {
        output_line(shell, "Kullanim: kill <pid>");
        return;
    }
    const long result = dided::process_end(pid);
    if (result < 0) {
        report_refusal(shell, "Sonlandirilamadi", result);
        return;
    }
    dided::Text text;
    text.add("Surec ").add_unsigned(pid).add(" sonlandirildi.");
    output_line(shell, text.data());
}

// The word alone, or the word followed by a space.
bool word_command(const char* line, const char* word, const char* word_space) {
    // `word_space` must be `word` with a space added. The space keeps \"cdx\" from being taken for
    // cd.
    return equal_ignoring_case(line, word) || starts_ignoring_case(line, word_space);
}

void run_line(Shell& shell, const char* line) {
    // Commands without arguments must match the whole line, so \"help me\" is unknown. Those with
    // a required argument match by their word and a space, so a bare \"rm\" also falls through to
    // the unknown-command message.
    if (equal_ignoring_case(line, "help")) {
        show_help(shell);
    } else if (equal_ignoring_case(line, "clear")) {
        output_clear(shell);
    } else if (equal_ignoring_case(line, "about")) {
        output_line(shell, ABOUT_LINE);
    } else if (equal_ignoring_case(line, "ticks")) {
        show_counter(shell, "PIT tik sayisi: ", dided::ticks());
    } else if (equal_ignoring_case(line, "mem")) {
        show_counter(shell, "Kernel heap bayt: ", dided::kernel_heap_used());
    } else if (equal_ignoring_case(line, "threads")) {
        show_threads(shell);
    } else if (equal_ignoring_case(line, "dmesg")) {
        show_log(shell);
    } else if (equal_ignoring_case(line, "pwd")) {
        output_line(shell, shell.cwd);
    } else if (equal_ignoring_case(line, "exit")) {
        // Does not return, so the rest of run_command_line is not reached.
        dided::exit(0);
    } else if (equal_ignoring_case(line, "history")) {
        show_history(shell);
    } else if (equal_ignoring_case(line, "ps")) {
        show_processes(shell);
    } else if (equal_ignoring_case(line, "date")) {
        show_date(shell);
    } else if (equal_ignoring_case(line, "uptime")) {
        dided::Text text;
        // Whole seconds, rounded down: 12345 ticks print as 123.
        text.add_unsigned(unsigned_of(dided::ticks()) / TICKS_PER_SECOND);
        output_line(shell, text.data());
    } else if (equal_ignoring_case(line, "echo")) {
        output_line(shell, "");
    } else if (starts_ignoring_case(line, "echo ")) {
        // Skips the word and one space; further spaces are printed as typed.
        output_line(shell, line + 5);
    } else if (starts_ignoring_case(line, "mkdir ")) {
        create_entry(shell, line, true);
    } else if (starts_ignoring_case(line, "touch ")) {
        create_entry(shell, line, false);
    } else if (word_command(line, "cd", "cd ")) {
        path_command(shell, line, PathCommand::cd, 2);
    } else if (word_command(line, "ls", "ls ")) {
        path_command(shell, line, PathCommand::ls, 2);
    } else if (starts_ignoring_case(line, "cat ")) {
        path_command(shell, line, PathCommand::cat, 3);
    } else if (starts_ignoring_case(line, "rm ")) {
        remove_entry(shell, line);
    } else if (starts_ignoring_case(line, "mv ")) {
        move_entry(shell, line);
    } else if (starts_ignoring_case(line, "kill ")) {
        end_process(shell, line);
    } else if (starts_ignoring_case(line, "run ")) {
        path_command(shell, line, PathCommand::run, 3);
    } else if (line[0] != '\0') {
        output_line(shell, UNKNOWN_COMMAND);
    }
}

}  // namespace

// `prompt` must have room for the directory and nine more bytes: \"dided:\", \"> \" and the NUL.
// The NUL is written but not counted in the result, so a caller can append at that position; for
// the directory \"/\" the result is 6 + 1 + 2 = 9.
uint32_t make_prompt(const Shell& shell, char* prompt) {
    size_t cwd_length = strlen(shell.cwd);
    if (cwd_length > PATH_CAPACITY - 1) cwd_length = PATH_CAPACITY - 1;
    memcpy(prompt, "dided:", 6);
    memcpy(prompt + 6, shell.cwd, cwd_length);
    memcpy(prompt + 6 + cwd_length, "> ", 3);
    return static_cast<uint32_t>(6 + cwd_length + 2);
}

void run_command_line(Shell& shell) {
    // The line is kept apart: commands print, and the input is emptied last.
    char line[INPUT_CAPACITY];
    memcpy(line, shell.input_buffer, INPUT_CAPACITY);
    line[INPUT_CAPACITY - 1] = '\0';

    history_add(shell, line);
    shell.saved_input[0] = '\0';
    shell.scroll = 0;

    char echoed[PROMPT_CAPACITY + INPUT_CAPACITY];
    // The prompt is built before the command runs, so the echo of a cd still shows the directory
    // it was typed in. The line is then copied over the prompt's NUL together with its own.
    const uint32_t prompt_length = make_prompt(shell, echoed);
    memcpy(echoed + prompt_length, line, strlen(line) + 1);
    output_line(shell, echoed);

    run_line(shell, line);
    ui::field_clear(shell.input);
}

}  // namespace console
