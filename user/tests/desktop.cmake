# The desktop's own system tests boot the real image with a disk that has
# the system's directories but no programs, icons or wallpapers, so the
# plain desktop is seen: build/desktoptest.img.
dided_test_disk(desktoptest 4M DIRS /apps /home /system /system/icons)
