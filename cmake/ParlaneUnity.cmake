# Sources compiled on their own in a unity build (the batches of CMAKE_UNITY_BUILD): every file that includes
# Xlib's headers, whose macros (None, Bool, Status, KeyPress...) would break the Qt headers of the files after it
# in a batch; found by looking (a file that starts including them needs cmake to be run again). Every other file
# shares its batch, so names local to a .cpp (anonymous namespaces, statics, using-declarations at file scope)
# must not repeat within its target: a helper that two files need lives in a header. A file may also use what an
# earlier file of its batch included; `scripts/test --sanitize` builds without batches and so catches that.
set(PARLANE_UNITY_ALONE)

file(GLOB_RECURSE _sources "${PROJECT_SOURCE_DIR}/src/*.cpp" "${PROJECT_SOURCE_DIR}/tests/*.cpp"
  "${PROJECT_SOURCE_DIR}/bench/*.cpp")
foreach(_file IN LISTS _sources)
  file(STRINGS "${_file}" _x11 REGEX "^#include <X11/" LIMIT_COUNT 1)
  if(_x11)
    file(RELATIVE_PATH _file "${PROJECT_SOURCE_DIR}" "${_file}")
    list(APPEND PARLANE_UNITY_ALONE "${_file}")
  endif()
endforeach()

# A source's properties belong to the folder whose CMakeLists.txt added it: the nearest one above the file
# (tests/ and bench/ only when they are built).
foreach(_file IN LISTS PARLANE_UNITY_ALONE)
  if((_file MATCHES "^tests/" AND NOT PARLANE_BUILD_TESTS) OR (_file MATCHES "^bench/" AND NOT PARLANE_BUILD_BENCH))
    continue()
  endif()
  get_filename_component(_dir "${PROJECT_SOURCE_DIR}/${_file}" DIRECTORY)
  while(NOT EXISTS "${_dir}/CMakeLists.txt")
    get_filename_component(_dir "${_dir}" DIRECTORY)
  endwhile()
  set_source_files_properties("${PROJECT_SOURCE_DIR}/${_file}" DIRECTORY "${_dir}"
    PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endforeach()
