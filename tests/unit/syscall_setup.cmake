# What the system-call set-up and the per-process reset leave behind, over
# the real graphics calls (on a host frame buffer) and the real open-file
# table; the other call groups, the user-range check and the interrupt
# registration are stand-ins inside the test.
dided_unit_test(test_syscall_setup tests/unit/test_syscall_setup.cpp
  kernel/syscalls/syscall.cpp kernel/syscalls/common.cpp kernel/syscalls/graphics.cpp
  kernel/syscalls/filesystem.cpp kernel/graphics/frame_buffer.cpp kernel/fs/zarud.cpp kernel/devices/ata_pio.cpp
  FAKES fake_fb_env.cpp fake_ata.cpp fake_process_records.cpp)
target_link_libraries(test_syscall_setup PRIVATE host_font)
