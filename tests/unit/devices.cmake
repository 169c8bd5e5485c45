# The serial port, the CMOS clock and the PC speaker, each over its device
# model in tests/fakes (fake_uart.cpp holds the UART and the speaker path,
# fake_cmos.cpp the clock). The speaker test supplies its own thread_sleep.
dided_unit_test(test_serial tests/unit/test_serial.cpp kernel/devices/serial_device.cpp FAKES fake_uart.cpp)
dided_unit_test(test_rtc tests/unit/test_rtc.cpp kernel/devices/rtc.cpp FAKES fake_cmos.cpp)
dided_unit_test(test_speaker tests/unit/test_speaker.cpp kernel/devices/pc_speaker.cpp FAKES fake_uart.cpp)
