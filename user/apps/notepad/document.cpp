// The notepad's file access: open, read in pieces the stream call accepts,
// close; write, or create and write when the file is missing.
#include "apps/notepad/document.h"

#include "apps/notepad/text_buffer.h"
#include "runtime/syscalls.h"

namespace notepad {

namespace {

// The stream read call moves at most this many bytes at once.
constexpr uint32_t READ_PIECE = 4096;

bool empty(const char* path) { return path == nullptr || path[0] == 0; }

// Reads the whole open file; opened, read_failed or too_large.
FileStatus read_all(uint32_t descriptor, char* data, uint32_t capacity, uint32_t& length) {
    uint32_t total = 0;
    for (;;) {
        const uint32_t room = capacity - total;
        if (room == 0) {
            // Full: one more byte means the file does not fit.
            char probe = 0;
            const long extra = dided::read(descriptor, &probe, 1);
            if (extra < 0) return FileStatus::read_failed;
            if (extra > 0) return FileStatus::too_large;
            break;
        }
        const long count = dided::read(descriptor, data + total, room < READ_PIECE ? room : READ_PIECE);
        if (count < 0) return FileStatus::read_failed;
        if (count == 0) break;
        total += static_cast<uint32_t>(count);
    }
    length = total;
    return FileStatus::opened;
}

}  // namespace

FileStatus load_file(const char* path, char* data, uint32_t capacity, uint32_t& length) {
    if (empty(path)) return FileStatus::empty_path;
    const long descriptor = dided::file_open(path);
    if (descriptor < 0) return FileStatus::open_failed;
    const FileStatus status = read_all(static_cast<uint32_t>(descriptor), data, capacity, length);
    dided::file_close(static_cast<uint32_t>(descriptor));
    return status;
}

FileStatus save_file(const char* path, const char* data, uint32_t length) {
    if (empty(path)) return FileStatus::empty_path;
    if (length > TEXT_CAPACITY) return FileStatus::too_large;
    long written = dided::file_write(path, data, length);
    if (written == abi::ERROR_NO_ENTRY) {
        // The file must exist before it can be written.
        if (dided::file_create(path) < 0) return FileStatus::save_failed;
        written = dided::file_write(path, data, length);
    }
    return written == static_cast<long>(length) ? FileStatus::saved : FileStatus::save_failed;
}

const char* status_text(FileStatus status) {
    switch (status) {
        case FileStatus::opened:
            return "Dosya acildi.";
        case FileStatus::saved:
            return "Kaydedildi.";
        case FileStatus::empty_path:
            return "Dosya yolu bos.";
        case FileStatus::open_failed:
            return "Dosya acilamadi.";
        case FileStatus::read_failed:
            return "Dosya okunamadi.";
        case FileStatus::too_large:
            return "Dosya 8192 bayttan buyuk olamaz.";
        case FileStatus::save_failed:
            return "Kaydedilemedi.";
    }
    return "";
}

}  // namespace notepad
