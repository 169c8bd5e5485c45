# Programs for the command console's system tests, and their disk.
#
#   console_echo  /apps/echo.bin: copies standard input to standard output
#                 until the input ends, then exits with 0
#   console_loop  /apps/loop.bin: loops for ever, printing nothing
#   console_hello /apps/terminal.bin: writes "Gunluge yazildi: merhaba" to
#                 its standard output and exits; it sits where the desktop's
#                 terminal application belongs, so the desktop starts it at
#                 boot and from its Terminal icon, without a terminal, and
#                 the line lands in the kernel log
#
# The disk (build/consoletest.img) holds them, an empty /apps/bos.bin (which
# cannot be started), the text file /home/notlar.txt and nothing else, so
# no application window covers the desktop's console.

dided_user_program(console_echo echo/echo.cpp)
dided_user_program(console_loop echo/loop.cpp)
dided_user_program(console_hello echo/hello.cpp)

set(console_notes ${CMAKE_CURRENT_BINARY_DIR}/console-notes.txt)
file(GENERATE OUTPUT ${console_notes} CONTENT "Merhaba DIDED\nikinci satir\n")
set(console_empty ${CMAKE_CURRENT_BINARY_DIR}/console-empty.bin)
file(GENERATE OUTPUT ${console_empty} CONTENT "")

dided_test_disk(consoletest 4M DIRS /home /system/icons
  FILES ${DIDED_USER_IMAGE_console_echo} /apps/echo.bin
        ${DIDED_USER_IMAGE_console_loop} /apps/loop.bin
        ${DIDED_USER_IMAGE_console_hello} /apps/terminal.bin
        ${console_empty} /apps/bos.bin
        ${console_notes} /home/notlar.txt
  DEPENDS console_echo_image console_loop_image console_hello_image)

# The echo program is also on the default disk, as /tests/echo.bin, for
# the terminal application's system test.
dided_disk_file(${DIDED_USER_IMAGE_console_echo} /tests/echo.bin TARGET console_echo_image)
