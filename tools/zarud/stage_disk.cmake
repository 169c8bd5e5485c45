# Lays out the tree of the system disk in ROOT: the fixed directories, then
# every "HOST_FILE|IMAGE_PATH" pair of FILES. Run with cmake -P.
file(REMOVE_RECURSE ${ROOT})
file(MAKE_DIRECTORY ${ROOT}/apps ${ROOT}/system/icons ${ROOT}/home)
foreach(pair IN LISTS FILES)
  string(FIND "${pair}" "|" bar)
  string(SUBSTRING "${pair}" 0 ${bar} host_file)
  math(EXPR rest "${bar} + 1")
  string(SUBSTRING "${pair}" ${rest} -1 image_path)
  get_filename_component(image_dir "${ROOT}${image_path}" DIRECTORY)
  file(MAKE_DIRECTORY ${image_dir})
  file(COPY_FILE ${host_file} ${ROOT}${image_path})
endforeach()
