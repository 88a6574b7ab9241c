# Every outside library the project builds against, found once.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets Svg Concurrent Test DBus Network)
find_package(QCoro6 REQUIRED COMPONENTS Core)
find_package(fmt REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(SQLiteCpp REQUIRED)
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n)
find_package(Eigen3 REQUIRED NO_MODULE)
find_package(X11 REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)

pkg_check_modules(PLIST REQUIRED IMPORTED_TARGET libplist-2.0)
pkg_check_modules(UUID REQUIRED IMPORTED_TARGET uuid)
pkg_check_modules(PORTAUDIO REQUIRED IMPORTED_TARGET portaudio-2.0)
# Only to route their own stderr lines to the log.
pkg_check_modules(ALSA REQUIRED IMPORTED_TARGET alsa)
pkg_check_modules(JACK REQUIRED IMPORTED_TARGET jack)
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
pkg_check_modules(SOXR REQUIRED IMPORTED_TARGET soxr)
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
pkg_check_modules(XKBCOMMON REQUIRED IMPORTED_TARGET xkbcommon)
# The X-Resource extension over xcb: which process made a client that read our clipboard.
pkg_check_modules(XCB_RES REQUIRED IMPORTED_TARGET xcb-res)
# sd-bus: the accessibility bus, asked from a worker thread with a bound on every call.
pkg_check_modules(SYSTEMD REQUIRED IMPORTED_TARGET libsystemd)
# The X server's own word on which process made a window (X-Resource).
pkg_check_modules(XRES REQUIRED IMPORTED_TARGET xres)
# libdbus (the library Qt's D-Bus is built on): the accessibility bus's relay reads each message as Qt will.
pkg_check_modules(DBUS1 REQUIRED IMPORTED_TARGET dbus-1)

find_library(CLD2_LIBRARY NAMES cld2 REQUIRED)
find_path(CLD2_INCLUDE_DIR NAMES cld2/public/compact_lang_det.h REQUIRED)
add_library(CLD2::cld2 UNKNOWN IMPORTED)
set_target_properties(CLD2::cld2 PROPERTIES
  IMPORTED_LOCATION "${CLD2_LIBRARY}"
  INTERFACE_INCLUDE_DIRECTORIES "${CLD2_INCLUDE_DIR}")

find_package(Llama REQUIRED)
