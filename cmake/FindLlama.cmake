# Finds the static llama.cpp that scripts/setup built into the dependency cache.
# Provides Llama::llama and LLAMA_VOCAB_QWEN2 (a vocabulary-only GGUF used by tests).
file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/../scripts/deps.env" _llama_pin REGEX "^LLAMA_NPM_VERSION=")
string(REGEX REPLACE "^LLAMA_NPM_VERSION=" "" LLAMA_NPM_VERSION "${_llama_pin}")
file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/../scripts/deps.env" _llama_variant REGEX "^LLAMA_BUILD_VARIANT=")
string(REGEX REPLACE "^LLAMA_BUILD_VARIANT=" "" LLAMA_BUILD_VARIANT "${_llama_variant}")

if(DEFINED ENV{PARLANE_DEPS_DIR} AND NOT "$ENV{PARLANE_DEPS_DIR}" STREQUAL "")
  set(_deps "$ENV{PARLANE_DEPS_DIR}")
else()
  set(_deps "/var/cache/parlane-deps")
endif()
set(LLAMA_ROOT "${_deps}/llama-${LLAMA_NPM_VERSION}-${LLAMA_BUILD_VARIANT}")
# A build tree configured against another llama.cpp build looks its files up again.
if(NOT "${_LLAMA_FOUND_ROOT}" STREQUAL "${LLAMA_ROOT}")
  unset(LLAMA_INCLUDE_DIR CACHE)
  foreach(_lib llama ggml ggml_cpu ggml_base)
    unset(LLAMA_LIB_${_lib} CACHE)
  endforeach()
  set(_LLAMA_FOUND_ROOT "${LLAMA_ROOT}" CACHE INTERNAL "")
endif()

find_path(LLAMA_INCLUDE_DIR llama.h PATHS "${LLAMA_ROOT}/include" NO_DEFAULT_PATH)
foreach(_lib llama ggml ggml-cpu ggml-base)
  string(MAKE_C_IDENTIFIER "${_lib}" _var)
  find_library(LLAMA_LIB_${_var} NAMES ${_lib} PATHS "${LLAMA_ROOT}/lib" NO_DEFAULT_PATH)
endforeach()
set(LLAMA_VOCAB_QWEN2 "${LLAMA_ROOT}/models/ggml-vocab-qwen2.gguf")

find_package(OpenMP REQUIRED COMPONENTS CXX)

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(Llama REQUIRED_VARS
  LLAMA_INCLUDE_DIR LLAMA_LIB_llama LLAMA_LIB_ggml LLAMA_LIB_ggml_cpu LLAMA_LIB_ggml_base
  VERSION_VAR LLAMA_NPM_VERSION)

if(Llama_FOUND AND NOT TARGET Llama::llama)
  add_library(Llama::llama INTERFACE IMPORTED)
  set_target_properties(Llama::llama PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${LLAMA_INCLUDE_DIR}"
    INTERFACE_LINK_LIBRARIES
      "${LLAMA_LIB_llama};${LLAMA_LIB_ggml};${LLAMA_LIB_ggml_cpu};${LLAMA_LIB_ggml_base};$<LINK_ONLY:OpenMP::OpenMP_CXX>;Threads::Threads;m;dl")
endif()
