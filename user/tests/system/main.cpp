// The first program of the system-call test kernel: checks the tick count,
// the kernel-log snapshot and cursor read, the system information record
// against the processor's own CPUID, the clock, the random call and the
// stream errors; prints what the system test compares with the boot log and
// the host ("[system] vendor: ...", "[system] date: ..."), then the line
// "N passed, N failed", and switches the machine off. When power-off is not
// available it prints "[system] power_off: N" and ends with status 0.
#include "common/check.h"
#include "runtime/text.h"

namespace {

// An address in kernel memory (below user space) and one in this program's
// read-only code.
constexpr uint32_t KERNEL_ADDRESS = 0x00100000;
// The function returns its own address, which surely lies in mapped, readable code, so a call that
// refuses it does so because the page cannot be written, not because nothing is there.
uint32_t code_address() { return dided::detail::word(reinterpret_cast<const void*>(&code_address)); }

struct Cpuid {
    uint32_t eax, ebx, ecx, edx;
};

// ECX is loaded with 0 because leaf 7 takes a subleaf number from it. All four registers are
// outputs since the instruction overwrites all of them, whichever the caller wants.
Cpuid cpuid(uint32_t leaf) {
    Cpuid r;
    asm volatile("cpuid" : "=a"(r.eax), "=b"(r.ebx), "=c"(r.ecx), "=d"(r.edx) : "a"(leaf), "c"(0));
    return r;
}

bool bytes_equal(const void* a, const void* b, uint32_t n) {
    const auto* x = static_cast<const unsigned char*>(a);
    const auto* y = static_cast<const unsigned char*>(b);
    for (uint32_t i = 0; i < n; ++i)
        if (x[i] != y[i]) return false;
    return true;
}

// The text needs no NUL, as length bounds it: i + n <= length keeps each comparison inside the
// text. A word longer than the text is not found, and an empty word is found at once.
bool contains(const char* text, uint32_t length, const char* word) {
    uint32_t n = 0;
    while (word[n] != '\0') ++n;
    for (uint32_t i = 0; i + n <= length; ++i)
        if (bytes_equal(text + i, word, n)) return true;
    return false;
}

void ticks_checks(test::Checks& c) {
    const long first = dided::ticks();
    c.check(first > 0, "ticks: the timer runs");
    dided::sleep(3);
    const long second = dided::ticks();
    // The bound is a minimum, because a thread whose sleep has ended may still have to wait for
    // the processor.
    c.check(second >= first + 3, "ticks: three ticks pass during a sleep of three");
}

void snapshot_checks(test::Checks& c) {
    char buffer[4096];
    c.equal(dided::log_snapshot(buffer, 0), abi::ERROR_INVALID_ARGUMENT, "log_snapshot length 0");
    c.equal(dided::log_snapshot(buffer, 4097), abi::ERROR_INVALID_ARGUMENT, "log_snapshot length 4097");
    c.equal(dided::syscall(abi::SYSCALL_LOG_SNAPSHOT, KERNEL_ADDRESS, 16), abi::ERROR_BAD_ADDRESS,
            "log_snapshot into kernel memory");
    c.equal(dided::syscall(abi::SYSCALL_LOG_SNAPSHOT, code_address(), 16), abi::ERROR_BAD_ADDRESS,
            "log_snapshot into read-only code");

    c.note("snapshot marker 7f3a");
    // The fill makes the NUL test below meaningful: a '\0' at buffer[n] must have been stored by
    // the call, not left over on the stack.
    for (uint32_t i = 0; i < sizeof buffer; ++i) buffer[i] = 'Z';
    const long n = dided::log_snapshot(buffer, sizeof buffer);
    // One byte of the capacity goes to the NUL, so 4096 bytes of room give at most 4095
    // characters. Testing n > 0 first keeps a negative error code from being used as an index.
    c.check(n > 0 && n <= 4095 && buffer[n] == '\0', "log_snapshot: count and NUL");
    c.check(n > 0 && contains(buffer, static_cast<uint32_t>(n), "[system] snapshot marker 7f3a\n"),
            "log_snapshot holds the newest line");
    c.equal(dided::log_snapshot(buffer, 1), 0, "log_snapshot capacity 1 copies nothing");
    c.check(buffer[0] == '\0', "log_snapshot capacity 1 stores the NUL");
}

// Reads the log from `cursor` to its end in pieces of `piece` bytes; the
// bytes read in total, the last piece left at the start of `buffer`.
uint32_t read_to_end(char* buffer, uint32_t piece, uint32_t& cursor, long& error) {
    uint32_t total = 0;
    error = 0;
    // The bound ends the loop even if the log keeps growing while it is read. With pieces of 512
    // bytes, 64 rounds cover 32768 bytes, eight times the 4096 that the log holds.
    for (uint32_t round = 0; round < 64; ++round) {
        const long n = dided::log_read(buffer, piece, &cursor);
        // A negative result is kept for the caller, while 0 just means the end of the log. Both
        // stop the loop, and the bytes counted so far are still returned.
        if (n < 0) error = n;
        if (n <= 0) break;
        total += static_cast<uint32_t>(n);
    }
    return total;
}

void log_read_checks(test::Checks& c) {
    char buffer[4096];
    uint32_t cursor = 0;
    c.equal(dided::log_read(buffer, 0, &cursor), abi::ERROR_INVALID_ARGUMENT, "log_read length 0");
    c.equal(dided::log_read(buffer, 4097, &cursor), abi::ERROR_INVALID_ARGUMENT, "log_read length 4097");
    c.equal(dided::syscall(abi::SYSCALL_LOG_READ, dided::detail::word(buffer), 16, KERNEL_ADDRESS),
            abi::ERROR_BAD_ADDRESS, "log_read with the cursor in kernel memory");
    c.equal(dided::syscall(abi::SYSCALL_LOG_READ, dided::detail::word(buffer), 16, code_address()),
            abi::ERROR_BAD_ADDRESS, "log_read with a read-only cursor");
    c.equal(dided::syscall(abi::SYSCALL_LOG_READ, KERNEL_ADDRESS, 16, dided::detail::word(&cursor)),
            abi::ERROR_BAD_ADDRESS, "log_read into kernel memory");
    // Three of the refused calls above were given this cursor. It must still be 0, because the
    // full read that follows starts from it.
    c.equal(cursor, 0, "a refused log_read leaves the cursor");

    long error = 0;
    // Pieces of 512 bytes make a filled log take several calls, so this also tests that each call
    // continues where the cursor was left.
    const uint32_t held = read_to_end(buffer, 512, cursor, error);
    c.equal(error, 0, "log_read from 0: no error");
    c.check(held > 0 && held <= 4096, "log_read from 0 returns at most the held bytes");
    // The cursor counts all bytes ever logged, not a place in the ring. If 10000 bytes were logged
    // and 4096 are held, a read from 0 returns 4096 bytes and leaves the cursor at 10000, hence >=
    // and not ==.
    c.check(cursor >= held, "log_read from 0 moves the cursor to the end");

    // New bytes come once, in order, then nothing.
    const uint32_t before = cursor;
    c.note("cursor marker 51c2");
    const long n = dided::log_read(buffer, sizeof buffer, &cursor);
    const char marker[] = "[system] cursor marker 51c2\n";
    c.check(n == sizeof marker - 1 && bytes_equal(buffer, marker, sizeof marker - 1),
            "log_read returns exactly the new line");
    c.equal(cursor, before + sizeof marker - 1, "log_read advances the cursor by what it returned");
    // Two checks have run since the last read, so a result of 0 relies on passed checks writing
    // nothing to the log.
    c.equal(dided::log_read(buffer, sizeof buffer, &cursor), 0, "log_read at the end returns 0");
    c.equal(cursor, before + sizeof marker - 1, "log_read at the end leaves the cursor");

    // 5000 bytes written past a reader: it gets the held 4096 and skips the rest.
    const uint32_t behind = cursor;
    char line[1000];
    for (uint32_t i = 0; i < sizeof line; ++i) line[i] = static_cast<char>('a' + i % 26);
    line[sizeof line - 1] = '\n';
    // Five writes of 1000 bytes exceed the 4096 bytes held, while each stays below the limit of a
    // single write.
    for (int i = 0; i < 5; ++i) dided::write(abi::STDOUT, line, sizeof line);
    c.equal(dided::log_read(buffer, sizeof buffer, &cursor), 4096, "log_read after an overrun gets 4096 bytes");
    // The cursor must move by the skipped bytes as well as by the 4096 returned. The unsigned
    // difference stays right even if the counter wraps.
    c.check(cursor - behind >= 5000, "log_read after an overrun skips the overwritten bytes");
    // The newest 1000 bytes start at buffer + 3096 and must be one whole line. The newline at its
    // end would expose a result shifted by even one byte.
    c.check(bytes_equal(buffer + 4096 - sizeof line, line, sizeof line), "log_read after an overrun ends newest");

    // A cursor ahead of the log reads the whole held log.
    uint32_t ahead = cursor + 1000;
    c.equal(dided::log_read(buffer, 100, &ahead), 100, "log_read with a cursor ahead reads the held log");
    // cursor - 4096 is the oldest held position. With cursor at 20000, ahead starts at 21000, is
    // set back to 15904 and ends at 16004 after 100 bytes. This holds as long as nothing was
    // logged since the last read.
    c.check(ahead == cursor - 4096 + 100, "log_read with a cursor ahead restarts at the oldest byte");
}

void system_info_checks(test::Checks& c) {
    c.equal(dided::syscall(abi::SYSCALL_SYSTEM_INFO, KERNEL_ADDRESS), abi::ERROR_BAD_ADDRESS,
            "system_info into kernel memory");
    c.equal(dided::syscall(abi::SYSCALL_SYSTEM_INFO, code_address()), abi::ERROR_BAD_ADDRESS,
            "system_info into read-only code");
    abi::SystemInfo info;
    auto* raw = reinterpret_cast<unsigned char*>(&info);
    // With every byte preset to 0xAB, the padding bytes tested below can be 0 only if the call
    // wrote them.
    for (uint32_t i = 0; i < sizeof info; ++i) raw[i] = 0xAB;
    // After a failure the record would still hold the fill, and each later comparison would fail
    // for the same cause.
    if (!c.equal(dided::system_info(&info), 0, "system_info")) return;

    c.check(info.total_pages > 0 && info.free_pages > 0 && info.free_pages < info.total_pages,
            "system_info page counts");
    c.check(info.kernel_heap_used > 0, "system_info kernel heap in use");
    c.check(info.ticks > 0, "system_info ticks");
    c.check(info.cpu_count >= 1 && info.cpu_count <= 32, "system_info processor count");
    // The offsets follow the layout of abi::SystemInfo and have to be changed together with it.
    c.check(raw[44] == 0 && raw[93] == 0 && raw[94] == 0 && raw[95] == 0, "system_info padding bytes are 0");

    // EAX of leaf 0 is the highest standard leaf. The vendor text lies in EBX, EDX, ECX, in that
    // order, so the registers cannot be copied in the order of the struct.
    const Cpuid leaf0 = cpuid(0);
    char vendor[12];
    *reinterpret_cast<uint32_t*>(vendor) = leaf0.ebx;
    *reinterpret_cast<uint32_t*>(vendor + 4) = leaf0.edx;
    *reinterpret_cast<uint32_t*>(vendor + 8) = leaf0.ecx;
    c.check(bytes_equal(info.vendor, vendor, 12), "system_info vendor is CPUID's");
    uint32_t family = 0, model = 0;
    // Without leaf 1 both numbers stay 0, and the record is expected to hold 0 as well.
    if (leaf0.eax != 0) {
        const uint32_t eax = cpuid(1).eax;
        family = (eax >> 8) & 0xF;
        model = (eax >> 4) & 0xF;
        // The extended model must be added before the next line changes family: a base family of
        // 15 with extended family 1 becomes 16 and would no longer match. For EAX = 0x000306A9 the
        // family is 6 and the model 0xA + 0x30 = 0x3A.
        if (family == 6 || family == 15) model += ((eax >> 16) & 0xF) << 4;
        if (family == 15) family += (eax >> 20) & 0xFF;
    }
    c.equal(info.cpu_family, family, "system_info family");
    c.equal(info.cpu_model, model, "system_info model");
    char brand[48] = {};
    // Leaf 0x80000000 returns the highest extended leaf. If the three brand leaves do not exist,
    // brand stays all zero, and so must the record's.
    if (cpuid(0x80000000).eax >= 0x80000004) {
        for (uint32_t i = 0; i < 3; ++i) {
            const Cpuid r = cpuid(0x80000002 + i);
            const uint32_t words[4] = {r.eax, r.ebx, r.ecx, r.edx};
            for (uint32_t k = 0; k < 16; ++k) brand[i * 16 + k] = reinterpret_cast<const char*>(words)[k];
        }
    }
    c.check(bytes_equal(info.brand, brand, 48), "system_info brand is CPUID's");

    // Both arrays are one byte longer than the text copied into them and start zeroed, so add()
    // gets a terminated string even when a field is filled to its last byte.
    char vendor_text[13] = {};
    char brand_text[49] = {};
    for (uint32_t i = 0; i < 12; ++i) vendor_text[i] = info.vendor[i];
    for (uint32_t i = 0; i < 48; ++i) brand_text[i] = info.brand[i];
    dided::Text line;
    line.add("[system] vendor: ").add(vendor_text).add('\n');
    line.write();
    line.add("[system] brand: ").add(brand_text).add('\n');
    line.write();
    line.add("[system] cpus: ").add_unsigned(info.cpu_count).add('\n');
    line.write();
    line.add("[system] pages: ").add_unsigned(info.total_pages).add(' ').add_unsigned(info.free_pages).add('\n');
    line.write();
}

void clock_checks(test::Checks& c) {
    c.equal(dided::syscall(abi::SYSCALL_RTC_TIME, KERNEL_ADDRESS), abi::ERROR_BAD_ADDRESS,
            "rtc_time into kernel memory");
    c.equal(dided::syscall(abi::SYSCALL_RTC_TIME, code_address()), abi::ERROR_BAD_ADDRESS,
            "rtc_time into read-only code");
    uint32_t date[6] = {};
    if (!c.equal(dided::rtc_time(date), 0, "rtc_time")) return;
    // The six words are year, month, day, hour, minute and second, the order the checks below rely
    // on.
    c.check(date[0] >= 2000 && date[0] <= 2069, "rtc_time year");
    c.check(date[1] >= 1 && date[1] <= 12 && date[2] >= 1 && date[2] <= 31, "rtc_time month and day");
    c.check(date[3] <= 23 && date[4] <= 59 && date[5] <= 59, "rtc_time time of day");
    dided::Text line;
    line.add("[system] date: ").add_date_time(date).add('\n');
    line.write();
}

void random_checks(test::Checks& c) {
    // RDSEED is bit 18 of EBX in leaf 7. The highest leaf is tested first, because a processor may
    // answer a leaf above it with the data of another one.
    const bool rdseed = cpuid(0).eax >= 7 && (cpuid(7).ebx & (1u << 18)) != 0;
    c.note(rdseed ? "rdseed: yes" : "rdseed: no");
    c.equal(dided::random(0), 0, "random(0)");
    // Draws start at 1, so random(1) has a single possible value, and 0 is left to mean that no
    // random number is available.
    c.equal(dided::random(1), rdseed ? 1 : 0, "random(1)");
    bool in_range = true;
    uint32_t seen = 0;  // bit v set when v came up
    for (int i = 0; i < 300; ++i) {
        const long v = dided::random(6);
        if (rdseed ? (v < 1 || v > 6) : v != 0) in_range = false;
        // The range test also guards the shift, which would be undefined for a negative or too
        // large v.
        if (v >= 1 && v <= 6) seen |= 1u << v;
    }
    c.check(in_range, rdseed ? "random(6) gives 1..6" : "random(6) gives 0 without RDSEED");
    // 0x7E has bits 1 to 6 set. Fair draws can miss a value by chance, but for 300 draws the odds
    // are about 6 * (5/6)^300, far below one in a billion.
    if (rdseed) c.equal(seen, 0x7E, "random(6): 300 draws show every value");
}

void stream_checks(test::Checks& c) {
    const char text[] = "[system] standard error\n";
    c.equal(dided::write(abi::STDERR, text, sizeof text - 1), sizeof text - 1, "write to standard error");
    c.equal(dided::write(abi::STDIN, text, 3), abi::ERROR_BAD_HANDLE, "write descriptor 0");
    c.equal(dided::write(3, text, 3), abi::ERROR_BAD_HANDLE, "write descriptor 3");
    // The array really has 4097 bytes, so the refusal concerns the length and not the memory
    // behind the pointer.
    char big[4097];
    for (uint32_t i = 0; i < sizeof big; ++i) big[i] = '.';
    c.equal(dided::write(abi::STDOUT, big, sizeof big), abi::ERROR_INVALID_ARGUMENT, "write 4097 bytes");
    // With no bytes to copy, the null pointer must not count as a bad address.
    c.equal(dided::write(abi::STDOUT, nullptr, 0), 0, "write 0 bytes from null");
    c.equal(dided::syscall(abi::SYSCALL_WRITE, abi::STDOUT, KERNEL_ADDRESS, 3), abi::ERROR_BAD_ADDRESS,
            "write from kernel memory");
    char buffer[16];
    c.equal(dided::read(abi::STDOUT, buffer, sizeof buffer), abi::ERROR_BAD_HANDLE, "read descriptor 1");
    c.equal(dided::read(abi::STDERR, buffer, sizeof buffer), abi::ERROR_BAD_HANDLE, "read descriptor 2");
    c.equal(dided::read(3, buffer, sizeof buffer), abi::ERROR_BAD_HANDLE, "read descriptor 3 (not open)");
}

}  // namespace

DIDED_ENTRY int main() {
    test::Checks c("[system] ");
    system_info_checks(c);
    clock_checks(c);
    ticks_checks(c);
    random_checks(c);
    stream_checks(c);
    snapshot_checks(c);
    // The log-read checks write more than the whole log ring at once: give
    // the system test, which reads the ring from outside, a second to take
    // what was logged so far.
    dided::sleep(100);
    log_read_checks(c);
    c.summary();

    // A successful power-off does not return, so the summary has to be printed before it, and the
    // lines below run only when it failed.
    const long result = dided::power_off();
    dided::Text line;
    line.add("[system] power_off: ").add(result).add('\n');
    line.write();
    // The status is 0 even if checks failed; the result of the run is in the summary line.
    dided::exit(0);
}
