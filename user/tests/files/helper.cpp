// The helper of the file-call test program, spawned from the test disk in
// the roles listed in files.h.
#include "files/files.h"
#include "runtime/text.h"

namespace {

void foreign(uint32_t descriptor) {
    test::Checks c("[fileshelper] ");
    char buffer[64] = {};
    c.equal(dided::read(descriptor, buffer, 4), abi::ERROR_BAD_HANDLE, "reading the parent's descriptor");
    c.equal(dided::file_close(descriptor), abi::ERROR_BAD_HANDLE, "closing the parent's descriptor");
    c.equal(dided::read(descriptor, buffer, 4), abi::ERROR_BAD_HANDLE, "still not readable");
    // Processes share one descriptor table, so while the parent holds `descriptor` this open must
    // give a different number in 3 to 10.
    const long fd = dided::file_open(files::SHARED);
    c.check(fd >= 3 && fd <= 10 && static_cast<uint32_t>(fd) != descriptor, "opening the shared file");
    const long n = dided::read(static_cast<uint32_t>(fd), buffer, sizeof(buffer));
    c.equal(n, sizeof(files::SHARED_TEXT) - 1, "length of what the parent wrote");
    c.check(n > 0 && memcmp(buffer, files::SHARED_TEXT, sizeof(files::SHARED_TEXT) - 1) == 0,
            "reads what the parent wrote");
    c.equal(dided::file_close(static_cast<uint32_t>(fd)), 0, "closing its own descriptor");
    c.report_in_name();
    test::idle_for_ever();
}

void hog(uint32_t parent) {
    uint32_t count = 0;
    long fd;
    while ((fd = dided::file_open(files::PATTERN)) >= 0) ++count;
    dided::Text name;
    // The loop leaves its last error in `fd`. An error other than a full table adds " bad", which
    // hog_count in the parent rejects: "H 7" gives 7, "H 7 bad" gives -1.
    name.add("H ").add_unsigned(count).add(fd == abi::ERROR_TOO_MANY_FILES ? "" : " bad");
    dided::set_thread_name(name.data());
    // The result is ignored: the hog exits with its descriptors open even if "go" does not come
    // within the bound.
    test::wait_name(parent, files::GO, test::WAIT_ROUNDS);
    dided::exit(0);
}

}  // namespace

DIDED_ENTRY int main() {
    abi::ProcessInfo me = {};
    if (!test::own_process(me)) dided::exit(1);
    // foreign() and hog() do not return, so the fallback name below is left for unknown roles.
    if (strncmp(me.name, "foreign ", 8) == 0) {
        uint32_t position = 8;
        foreign(test::parse_number(me.name, position));
    }
    if (strcmp(me.name, files::HOG) == 0) hog(me.parent_id);
    dided::set_thread_name("unknown role");
    test::idle_for_ever();
}
