# The file calls over the real ZARUD code, ATA driver and ATA channel model,
# and the audio and serial-write calls (the serial driver over the UART
# model). The paging manager's user-range check, the calling process and the
# speaker are stand-ins inside the test.
dided_unit_test(test_file_calls tests/unit/test_file_calls.cpp
  kernel/syscalls/filesystem.cpp kernel/syscalls/audio.cpp kernel/syscalls/serial_dev.cpp
  kernel/syscalls/common.cpp kernel/fs/zarud.cpp kernel/devices/ata_pio.cpp kernel/devices/serial_device.cpp
  FAKES fake_ata.cpp fake_uart.cpp fake_process_records.cpp)
