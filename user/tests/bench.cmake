# The benchmark program and its disk, for `make bench` (tests/system/bench.py).
#
#   bench    first program of dided-test-bench (declared with its kernel in
#            tests/kernel/bench.cmake); it links the desktop's own sources
#            (all but its main.cpp) to time a full desktop repaint
#   pencere  /bench/pencere on the disk: one window helper
#
# The disk (build/benchtest.img) holds the helper, the 8 KiB file
# /bench/veri.bin (64 letters, digits and signs over and over; bench/bench.h),
# the 1 MiB file /bench/buyuk.bin of the same pattern
# and the desktop's pictures: the icons of /system/icons and
# /home/landscape.png, as the default disk has them.

set(bench_desktop_dir ${CMAKE_SOURCE_DIR}/user/desktop)
set(bench_desktop_sources
  ${bench_desktop_dir}/desktop.cpp ${bench_desktop_dir}/images.cpp ${bench_desktop_dir}/wallpaper.cpp)
# The PNG decoder in images.cpp takes <stdlib.h> and <string.h> from the
# desktop's shim here too (source properties are per directory).
set_source_files_properties(${bench_desktop_dir}/images.cpp PROPERTIES
  INCLUDE_DIRECTORIES ${bench_desktop_dir}/stb_shim)

dided_user_program(bench ${DIDED_TEST_COMMON} bench/main.cpp bench/timing.cpp ${bench_desktop_sources}
  LIBS ui console)
target_include_directories(user_bench_objects PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})

dided_user_program(benchwindow ${DIDED_TEST_COMMON} bench/window.cpp)
target_include_directories(user_benchwindow_objects PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})

string(REPEAT "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ+/" 128 bench_pattern)
set(bench_data ${CMAKE_CURRENT_BINARY_DIR}/bench-data.bin)
file(GENERATE OUTPUT ${bench_data} CONTENT "${bench_pattern}")
string(REPEAT "${bench_pattern}" 128 bench_big_pattern)
set(bench_big ${CMAKE_CURRENT_BINARY_DIR}/bench-big.bin)
file(GENERATE OUTPUT ${bench_big} CONTENT "${bench_big_pattern}")

set(bench_art ${CMAKE_BINARY_DIR}/tools/assets/artwork)
set(bench_files
  ${DIDED_USER_IMAGE_benchwindow} /bench/pencere
  ${bench_data} /bench/veri.bin
  ${bench_big} /bench/buyuk.bin
  ${bench_art}/home/landscape.png /home/landscape.png)
foreach(icon files terminal tasks calculator notepad system clock converter memory_hunter)
  list(APPEND bench_files ${bench_art}/system/icons/${icon}.png /system/icons/${icon}.png)
endforeach()
dided_test_disk(benchtest 8M DIRS /apps FILES ${bench_files} DEPENDS benchwindow_image artwork)
