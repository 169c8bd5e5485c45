# Crash consistency of ZARUD's write orders: the ATA channel model cuts power
# at each sector write of a replacement or a creation, and the tool's image
# checker judges what is left on the disk.
dided_unit_test(test_zarud_crash tests/unit/test_zarud_crash.cpp kernel/fs/zarud.cpp kernel/devices/ata_pio.cpp
  tools/zarud/check.cpp FAKES fake_ata.cpp)
target_include_directories(test_zarud_crash PRIVATE ${CMAKE_SOURCE_DIR}/tools/zarud)
