// Test image: works on the ZARUD volume of the first IDE disk the way a
// program would (a directory, a file written twice, whole and ranged reads, a
// remount in between) so that the system test can then inspect the image
// with the host tool.
#include "devices/ata_pio.h"
#include "fs/zarud.h"
#include "selftest.h"

namespace {
unsigned char data[8192];
unsigned char back[8192];

bool same(unsigned long offset, unsigned long n) {
    for (unsigned long i = 0; i < n; ++i)
        if (data[offset + i] != back[i]) return false;
    return true;
}

bool read_whole(unsigned short inode, unsigned long size) {
    unsigned int got = 0;
    return fs::zarud_read_file(inode, back, sizeof back, &got) && got == size && same(0, size);
}
}  // namespace

extern "C" void kernel_selftest() {
    device::AtaPioDisk disk;
    selftest::check(disk.initialize() && fs::zarud_mount(&disk), "the disk mounts");

    unsigned short directory = 0, inode = 0;
    selftest::check(fs::zarud_create_directory("/home/t", &directory), "create /home/t");
    selftest::check(fs::zarud_create_file("/home/t/a.bin", &inode), "create /home/t/a.bin");
    for (unsigned long i = 0; i < sizeof data; ++i) data[i] = static_cast<unsigned char>(i * 13 + (i >> 8));

    selftest::check(fs::zarud_replace_file(inode, data, 5000), "write 5000 bytes");
    selftest::check(read_whole(inode, 5000), "read 5000 bytes back");
    selftest::check(fs::zarud_mount(&disk), "remount");
    selftest::check(read_whole(inode, 5000), "read back after the remount");

    selftest::check(fs::zarud_replace_file(inode, data, 8192), "replace with 8192 bytes");
    unsigned int got = 0;
    selftest::check(fs::zarud_read_file_range(inode, 4000, back, 200, &got) && got == 200 && same(4000, 200),
                    "ranged read across a block boundary");
    selftest::check(read_whole(inode, 8192), "read 8192 bytes back");
    selftest::finish();
}
