# Every outside package, looked up once; the libraries link the imported targets by name.
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets OpenGL OpenGLWidgets Network Multimedia DBus Test)
find_package(Qt6Keychain REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(simdjson 3.0 REQUIRED)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
# The MIDI link with a host application: the ALSA sequencer.
pkg_check_modules(ALSA REQUIRED IMPORTED_TARGET alsa)
# The sound server's default input, which Qt's device list does not mark on PulseAudio.
pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET libpulse)
# The window manager's close requests, which Qt drops for a window a modal sheet blocks.
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb)
pkg_check_modules(XLSXWRITER REQUIRED IMPORTED_TARGET xlsxwriter)
# Report and export presets: keyed archives kept as binary property lists.
pkg_check_modules(PLIST REQUIRED IMPORTED_TARGET libplist-2.0)
# Excel and Word packages read by the script table import.
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
# Workbook parts compressed as the zip writer compresses them, while they are made.
find_package(ZLIB REQUIRED)
pkg_check_modules(LIBXML2 REQUIRED IMPORTED_TARGET libxml-2.0)
# Excel 97–2003 workbooks: the compound file around their records.
pkg_check_modules(GSF REQUIRED IMPORTED_TARGET libgsf-1)
# Screenplay PDFs: text with letter rectangles and page pictures (Qt), page boxes (C++).
pkg_check_modules(POPPLER REQUIRED IMPORTED_TARGET poppler-qt6 poppler-cpp)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil libswresample)
# Pictures converted to other sizes and pixel formats (thumbnails, export, display).
pkg_check_modules(FFMPEG_SCALE REQUIRED IMPORTED_TARGET libswscale)
# The player: pictures converted for display, the tempo filter for rates other than 1.
pkg_check_modules(FFMPEG_PLAYER REQUIRED IMPORTED_TARGET libswscale libavfilter)
# Voice-activity detection: the library exports the WebRtcVad_* functions but installs no header.
pkg_check_modules(WEBRTC_AUDIO_PROCESSING REQUIRED IMPORTED_TARGET webrtc-audio-processing)
# Speech blocks recognised on this machine (the 0.8+5prealpha API), with the packaged models.
# sphinxbase's pkg-config file names an include folder that the package does not install, so the
# existing ones are kept.
pkg_check_modules(POCKETSPHINX REQUIRED pocketsphinx sphinxbase)
set(zn_pocketsphinx_includes "")
foreach(dir IN LISTS POCKETSPHINX_INCLUDE_DIRS)
    if(EXISTS ${dir})
        list(APPEND zn_pocketsphinx_includes ${dir})
    endif()
endforeach()
add_library(Pocketsphinx::Pocketsphinx INTERFACE IMPORTED)
set_target_properties(Pocketsphinx::Pocketsphinx PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${zn_pocketsphinx_includes}"
    INTERFACE_LINK_LIBRARIES "${POCKETSPHINX_LINK_LIBRARIES}")
# Compact Language Detector 2 installs neither a pkg-config file nor a CMake package.
find_path(CLD2_INCLUDE_DIR cld2/public/compact_lang_det.h REQUIRED)
find_library(CLD2_LIBRARY cld2 REQUIRED)
add_library(CLD2::CLD2 UNKNOWN IMPORTED)
set_target_properties(CLD2::CLD2 PROPERTIES IMPORTED_LOCATION ${CLD2_LIBRARY}
                      INTERFACE_INCLUDE_DIRECTORIES ${CLD2_INCLUDE_DIR})
if(ZN_MIMALLOC)
    find_package(mimalloc 2.0 REQUIRED)
endif()
# The benchmarks share the tests' helpers (tests/Support), so they need the same packages.
if(ZN_BUILD_TESTS OR ZN_BUILD_BENCHMARKS)
    find_package(GTest REQUIRED)
    include(GoogleTest)
    # The loopback HTTPS server that tests put in place of outside services.
    pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
endif()
if(ZN_BUILD_BENCHMARKS)
    find_package(benchmark REQUIRED)
endif()

# Qt compiles its own asserts out in every configuration but Debug; with ZN_ASSERTS they stay.
if(ZN_ASSERTS)
    get_target_property(zn_qt_definitions Qt6::Core INTERFACE_COMPILE_DEFINITIONS)
    list(FILTER zn_qt_definitions EXCLUDE REGEX "QT_NO_DEBUG")
    set_target_properties(Qt6::Core PROPERTIES INTERFACE_COMPILE_DEFINITIONS "${zn_qt_definitions}")
endif()
