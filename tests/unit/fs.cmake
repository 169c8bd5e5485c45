# The ATA disk driver, the ZARUD file system and the host image tool.
#
# The driver and the file system run against the ATA channel model of
# tests/fakes/fake_ata.cpp. test_zarud also links the tool's image checker,
# which judges the images that its fault-injection cases leave behind, and
# the mount's log lines (written into the kernel log of host_core).
# test_zarud_tool drives the built zarud program (target of tools/zarud).

dided_unit_test(test_ata_pio tests/unit/test_ata_pio.cpp kernel/devices/ata_pio.cpp FAKES fake_ata.cpp)

dided_unit_test(test_zarud tests/unit/test_zarud.cpp kernel/fs/zarud.cpp kernel/fs/zarud_log.cpp
  kernel/devices/ata_pio.cpp tools/zarud/check.cpp FAKES fake_ata.cpp)
target_include_directories(test_zarud PRIVATE ${CMAKE_SOURCE_DIR}/tools/zarud)

dided_unit_test(test_zarud_tool tests/unit/test_zarud_tool.cpp)
target_compile_definitions(test_zarud_tool PRIVATE "ZARUD_TOOL=\"$<TARGET_FILE:zarud>\"")
add_dependencies(test_zarud_tool zarud)
