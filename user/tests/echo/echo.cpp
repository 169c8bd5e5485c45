// Test program for the console's `run`: copies its standard input
// (descriptor 0) to its standard output (descriptor 1) until the input
// ends (a read of 0, after the terminal's empty send), then exits with 0.
#include "runtime/program.h"

namespace {

constexpr uint32_t CHUNK = 256;

// Writes all `length` bytes, waiting while the terminal's ring is full;
// false when the terminal is gone.
bool write_all(const char* bytes, uint32_t length) {
    while (length > 0) {
        const long written = dided::write(abi::STDOUT, bytes, length);
        if (written == abi::ERROR_TRY_AGAIN) {
            dided::yield();
            continue;
        }
        if (written <= 0) return false;
        bytes += written;
        length -= static_cast<uint32_t>(written);
    }
    return true;
}

}  // namespace

DIDED_ENTRY int main() {
    char buffer[CHUNK];
    for (;;) {
        const long count = dided::read(abi::STDIN, buffer, CHUNK);
        if (count == 0) break;
        if (count == abi::ERROR_TRY_AGAIN) {
            dided::sleep(1);
            continue;
        }
        if (count < 0 || !write_all(buffer, static_cast<uint32_t>(count))) dided::exit(1);
    }
    dided::exit(0);
}
