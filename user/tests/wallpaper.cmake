# Disks of the wallpaper system tests (tests/system/test_wallpaper.py).
#
#   wallpaperart.img   /home with the generated wallpapers and a directory
#                      named like a picture (/home/klasor.png); no programs,
#                      so no application window covers the dialog
#   wallpapertest.img  an empty /home and nothing else: the dialog has
#                      nothing to list and, without /system/icons, the
#                      desktop draws its fallback pictures

set(wallpaper_art ${CMAKE_BINARY_DIR}/tools/assets/artwork/home)
set(wallpaper_files)
foreach(name landscape.png gece.png deniz.png DALGA.PNG)
  list(APPEND wallpaper_files ${wallpaper_art}/${name} /home/${name})
endforeach()
dided_test_disk(wallpaperart 8M DIRS /home/klasor.png FILES ${wallpaper_files} DEPENDS artwork)

dided_test_disk(wallpapertest 4M DIRS /home)
