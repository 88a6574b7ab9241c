# Sources compiled on their own in a unity build (the batches of CMAKE_UNITY_BUILD):
# - every file that includes Xlib's headers, whose macros (None, Bool, Status, KeyPress...) would break the Qt
#   headers of the files after it in a batch; found by looking (a file that starts including them needs cmake
#   to be run again);
# - the files listed here, which define file-local helpers under a name that another file of their batch uses.
set(PARLANE_UNITY_ALONE
  src/model/PersistenceBootstrap.cpp
  src/platform/http/UrlPolicy.cpp
  src/platform/updates/UpdateSettings.cpp
  src/platform/workspace/SystemSettings.cpp
  src/speech/diarization/online/DiarizerModels.cpp
)

file(GLOB_RECURSE _sources "${PROJECT_SOURCE_DIR}/src/*.cpp" "${PROJECT_SOURCE_DIR}/tests/*.cpp"
  "${PROJECT_SOURCE_DIR}/bench/*.cpp")
foreach(_file IN LISTS _sources)
  file(STRINGS "${_file}" _x11 REGEX "^#include <X11/" LIMIT_COUNT 1)
  if(_x11)
    file(RELATIVE_PATH _file "${PROJECT_SOURCE_DIR}" "${_file}")
    list(APPEND PARLANE_UNITY_ALONE "${_file}")
  endif()
endforeach()

# A source's properties belong to the folder whose CMakeLists.txt added it: the nearest one above the file.
foreach(_file IN LISTS PARLANE_UNITY_ALONE)
  get_filename_component(_dir "${PROJECT_SOURCE_DIR}/${_file}" DIRECTORY)
  while(NOT EXISTS "${_dir}/CMakeLists.txt")
    get_filename_component(_dir "${_dir}" DIRECTORY)
  endwhile()
  set_source_files_properties("${PROJECT_SOURCE_DIR}/${_file}" DIRECTORY "${_dir}"
    PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endforeach()
