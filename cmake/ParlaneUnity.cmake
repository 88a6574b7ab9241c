# Sources compiled on their own in a unity build (the batches of CMAKE_UNITY_BUILD):
# - every file that includes Xlib's headers, whose macros (None, Bool, Status, KeyPress...) would break the Qt
#   headers of the files after it in a batch; found by looking (a file that starts including them needs cmake
#   to be run again);
# - the files listed here, which define file-local helpers under a name that another file of their batch uses,
#   or use a name that Qt defines as a macro (emit) where no Qt header is theirs.
set(PARLANE_UNITY_ALONE
  bench/HistoryScreenBench.cpp
  bench/ModelDownloadBench.cpp
  bench/RecorderBench.cpp
  bench/StartupBench.cpp
  bench/TdtDecoderBench.cpp
  src/app/views/OnboardingView.cpp
  src/dictation/KeyBinds.cpp
  src/dictation/TranscriptDiff.cpp
  src/model/PersistenceBootstrap.cpp
  src/platform/http/UrlPolicy.cpp
  src/platform/updates/UpdateSettings.cpp
  src/platform/workspace/SystemSettings.cpp
  src/polish/LlamaBackend.cpp
  src/speech/diarization/online/DiarizerModels.cpp
  src/speech/diarization/speakers/SpeakerUtilities.cpp
  src/studio/screens/BehaviorsScreen.cpp
  src/studio/screens/DictionaryScreen.cpp
  src/studio/screens/HistoryScreen.cpp
  src/studio/screens/KeyBindsScreen.cpp
  src/studio/screens/ModelsScreen.cpp
  src/studio/screens/SessionPane.cpp
  src/studio/screens/StyleEditorPane.cpp
  src/studio/screens/StylePreviewPane.cpp
  src/studio/screens/StylesScreen.cpp
  tests/app/OnboardingViewTest.cpp
  tests/catalog/HardwareInfoTest.cpp
  tests/catalog/ModelStoreViewModelTest.cpp
  tests/dictation/SilenceTest.cpp
  tests/dictation/TranscriptDiffTest.cpp
  tests/polish/PolishServiceTest.cpp
  tests/speech/diarization/clustering/OfflineSpeakerClusteringTest.cpp
  tests/speech/diarization/vad/SpeechSegmentationTest.cpp
  tests/speech/diarization/vad/VadRecordsTest.cpp
  tests/speech/recognizer/DownloadUtilsTest.cpp
  tests/speech/recognizer/LoadModelsTest.cpp
  tests/speech/recognizer/StreamingAsrSessionTest.cpp
  tests/studio/screens/DictionaryScreenTest.cpp
  tests/studio/screens/HistoryScreenTest.cpp
  tests/studio/screens/KeyBindsScreenTest.cpp
  tests/studio/screens/SessionPaneTest.cpp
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
