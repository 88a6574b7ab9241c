# parlane_library(<target> [QT] [DEPS <targets>...])
# One library per source folder: every .cpp in the folder (and its subfolders
# when RECURSE is given) is compiled into it. QT turns on moc for the target.
function(parlane_library name)
  cmake_parse_arguments(ARG "QT;RECURSE" "" "DEPS" ${ARGN})
  if(ARG_RECURSE)
    file(GLOB_RECURSE _src CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
  else()
    file(GLOB _src CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
  endif()
  add_library(${name} STATIC ${_src} "${PROJECT_SOURCE_DIR}/cmake/empty.cpp")
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  parlane_warnings(${name})
  if(ARG_QT)
    parlane_automoc(${name} ${_src})
  endif()
endfunction()

# Turns on moc for a target whose sources are globbed. CMake 3.25's Ninja generator
# does not rerun moc when a file is added to the target, so an existing build folder
# would never compile a new header's meta-object code: when the file list changes,
# drop moc's timestamp so that it runs again.
function(parlane_automoc name)
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  set(_list "${CMAKE_CURRENT_BINARY_DIR}/${name}_automoc_sources.txt")
  string(JOIN "\n" _now ${ARGN})
  set(_before "")
  if(EXISTS "${_list}")
    file(READ "${_list}" _before)
  endif()
  if(NOT _now STREQUAL _before)
    file(REMOVE "${CMAKE_CURRENT_BINARY_DIR}/${name}_autogen/timestamp")
    file(WRITE "${_list}" "${_now}")
  endif()
endfunction()

function(parlane_warnings name)
  target_compile_options(${name} PRIVATE -Wall -Wextra)
  # In a unity batch g++ takes every .cpp for a header and so warns about its types in anonymous namespaces
  # (coroutine frames, lambdas) as if they were shared between files; they are not.
  if(PARLANE_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
  endif()
  # g++ 12 reports -Wrestrict inside libstdc++'s own string concatenation at -O2/-O3
  # (GCC bug 105329), and at -O3 -Wmaybe-uninitialized inside std::variant's inactive
  # alternatives (GCC bug 107919); neither says anything about our code.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${name} PRIVATE -Wno-restrict)
    if(CMAKE_BUILD_TYPE STREQUAL "Release")
      target_compile_options(${name} PRIVATE -Wno-maybe-uninitialized)
    endif()
  endif()
endfunction()

# parlane_test(<prefix> [GUI] DEPS <targets>...)
# One GoogleTest binary per subsystem; ctest names carry the prefix ("model.").
# GUI gives the tests a QApplication (widget tests) instead of a QCoreApplication.
function(parlane_test prefix)
  cmake_parse_arguments(ARG "GUI" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE _src CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
  # Tests in an x11/ folder need real X windows: they get a binary of their own (parlane_x11_test); so do those in an
  # applications/ folder, which make their own application objects (parlane_applications_test).
  list(FILTER _src EXCLUDE REGEX "/(x11|applications)/")
  if(ARG_GUI)
    set(_main parlane_test_main_gui)
  else()
    set(_main parlane_test_main)
  endif()
  _parlane_test_binary(tests_${prefix} "${prefix}." ${_main} "QT_QPA_PLATFORM=offscreen" "${_src}" ${ARG_DEPS})
endfunction()

# One GoogleTest binary over `sources`, its tests registered with ctest under `test_prefix`.
function(_parlane_test_binary name test_prefix main environment sources)
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARGN} parlane_test_support ${main} GTest::gtest GTest::gmock)
  target_include_directories(${name} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}" "${PROJECT_SOURCE_DIR}/tests")
  parlane_automoc(${name} ${sources})
  parlane_warnings(${name})
  gtest_discover_tests(${name} TEST_PREFIX "${test_prefix}" DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "${environment}")
endfunction()

# parlane_x11_test(<prefix> DEPS <targets>...)
# The widget tests in the folder's x11/ subfolder, in a binary of their own that runs Qt on the xcb platform
# against an X server of its own (scripts/test; see OwnDisplay.h), since a process has one Qt platform. Without a
# reachable display the tests skip. ctest names: "<prefix>.x11.".
function(parlane_x11_test prefix)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE _src CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/x11/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/x11/*.h")
  _parlane_test_binary(tests_${prefix}_x11 "${prefix}.x11." parlane_test_main_x11 "QT_QPA_PLATFORM=xcb" "${_src}" ${ARG_DEPS})
endfunction()

# parlane_applications_test(<prefix> DEPS <targets>...)
# The widget tests in the folder's applications/ subfolder, in a binary of their own whose entry makes no application
# object: each test makes and ends its own, one after another, as a process that runs several (the benchmarks'
# repetitions) does. ctest names: "<prefix>.applications.".
function(parlane_applications_test prefix)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE _src CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/applications/*.cpp"
    "${CMAKE_CURRENT_SOURCE_DIR}/applications/*.h")
  _parlane_test_binary(tests_${prefix}_applications "${prefix}.applications." GTest::gtest_main
    "QT_QPA_PLATFORM=offscreen" "${_src}" ${ARG_DEPS})
endfunction()

if(PARLANE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(PARLANE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "PARLANE_FUZZ needs clang (libFuzzer); scripts/fuzz sets it up")
  endif()
  # Everything the fuzzers link is instrumented for coverage and checked by ASan and UBSan.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
