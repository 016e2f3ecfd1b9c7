# The subsystem folders under src/ in their order of building; tests/ and tests/bench/ mirror them.
set(ZN_SUBSYSTEMS
    Platform
    Common
    Models
    BackgroundTask
    Document
    MediaImportWindow
    MainWindow
    Playback
    VideoOverlays
    VideoWindow
    VideoExport
    ScriptEditor
    CharacterEditor
    TimeLineEditor
    GenericImport
    ScriptFormats
    SubtitleFormats
    VoiceRecognition
    DialogueRecording
    Reports
    CloudService
    LanguageServices
    PreferencesWindow
    ProjectSettingsWindow
    DocumentCommands
    App
)
# The layers under src/Platform/ besides its core, and the folders of the core foundations
# (src/Common/), each a library of its own. A folder includes only the folders before it.
set(ZN_PLATFORM_FOLDERS ObjectGraph Audio Midi Media Crypto Secrets Network Notifications Layers Ui Spelling)
set(ZN_COMMON_FOLDERS
    Timecode MarkDown Language Identifiers Utilities
    StringDiff WordSeparator WordTimingUpdateLogic
    Waveform SpeechBlocks Tone
    Files Defaults ServiceProviders
    ViewUtilities TextGeometry)

# Adds the subfolders among the given names that have a CMakeLists.txt, in the given order,
# so that subsystems appear as their folders get code without editing this list.
function(zn_add_existing_subdirectories)
    foreach(dir IN LISTS ARGN)
        if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
            add_subdirectory(${dir})
        endif()
    endforeach()
endfunction()

# Moc runs on the headers that declare Qt meta-objects, chosen as AUTOMOC would (headers given
# as sources, and the header beside each source), but its output is added to the target as
# ordinary sources: they then compile inside the target's unity batches, where the header and Qt
# are parsed already, instead of in one more unit per target that parses them all again.
function(zn_moc target)
    set(headers "")
    foreach(file IN LISTS ARGN)
        get_filename_component(file ${file} ABSOLUTE)
        if(file MATCHES "\\.h$")
            list(APPEND headers ${file})
        elseif(file MATCHES "\\.cpp$")
            string(REGEX REPLACE "\\.cpp$" "" base ${file})
            list(APPEND headers ${base}.h ${base}_p.h)
        endif()
    endforeach()
    list(REMOVE_DUPLICATES headers)
    set(outputs "")
    foreach(header IN LISTS headers)
        if(NOT EXISTS ${header})
            continue()
        endif()
        file(STRINGS ${header} declarations REGEX "^[ \t]*(Q_OBJECT|Q_GADGET|Q_NAMESPACE)([^A-Za-z0-9_]|$)")
        if(NOT declarations)
            continue()
        endif()
        # Several test executables of one folder may share a header; its moc rule is made once.
        get_property(output DIRECTORY PROPERTY ZN_MOC_OUTPUT_${header})
        if(NOT output)
            qt6_wrap_cpp(output ${header} TARGET ${target})
            set_property(DIRECTORY PROPERTY ZN_MOC_OUTPUT_${header} ${output})
        endif()
        list(APPEND outputs ${output})
        # The meta-object code may need the complete types the class's source includes.
        string(REGEX REPLACE "(_p)?\\.h$" ".cpp" source ${header})
        set_property(TARGET ${target} PROPERTY ZN_MOC_SOURCE_${output} ${source})
    endforeach()
    if(NOT outputs)
        return()
    endif()
    target_sources(${target} PRIVATE ${outputs})
    # A rule made in another folder than the target's runs through a target of this folder.
    get_target_property(target_dir ${target} SOURCE_DIR)
    if(NOT target_dir STREQUAL CMAKE_CURRENT_SOURCE_DIR)
        string(MD5 suffix ${CMAKE_CURRENT_SOURCE_DIR})
        string(SUBSTRING ${suffix} 0 8 suffix)
        add_custom_target(${target}_moc_${suffix} DEPENDS ${outputs})
        add_dependencies(${target} ${target}_moc_${suffix})
    endif()
endfunction()

# Remembers the files of a target whose includes zn_check_includes checks.
function(zn_check_files target)
    foreach(file IN LISTS ARGN)
        get_filename_component(file ${file} ABSOLUTE)
        if(file MATCHES "\\.(h|cpp)$" AND EXISTS ${file})
            set_property(TARGET ${target} APPEND PROPERTY ZN_CHECK_FILES ${file})
        endif()
    endforeach()
    set_property(GLOBAL APPEND PROPERTY ZN_CHECKED_TARGETS ${target})
endfunction()

# zn_library(<name> SOURCES ... [PUBLIC ...] [PRIVATE ...])
# Adds the current folder to the static library <name>, made by the first folder that names it,
# so that a library may span several folders. The library may include from its own folders and
# from the folders of the libraries it links; zn_check_includes holds it to that.
function(zn_library name)
    cmake_parse_arguments(ZL "" "" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
    if(NOT TARGET ${name})
        add_library(${name} STATIC)
        target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
        set_property(GLOBAL APPEND PROPERTY ZN_LIBRARIES ${name})
    endif()
    target_sources(${name} PRIVATE ${ZL_SOURCES})
    target_link_libraries(${name} PUBLIC ${ZL_PUBLIC} PRIVATE ${ZL_PRIVATE})
    file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
    set_property(TARGET ${name} APPEND PROPERTY ZN_FOLDERS ${folder})
    set_property(GLOBAL APPEND PROPERTY ZN_FOLDERS ${folder})
    set_property(GLOBAL PROPERTY ZN_FOLDER_OWNER_${folder} ${name})

    # This folder's files, without subfolders that belong to other libraries.
    file(GLOB_RECURSE files ${CMAKE_CURRENT_SOURCE_DIR}/*.h ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    file(GLOB_RECURSE others ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
    foreach(other IN LISTS others)
        get_filename_component(other ${other} DIRECTORY)
        list(FILTER files EXCLUDE REGEX "^${other}/")
    endforeach()
    zn_check_files(${name} ${files})
    zn_moc(${name} ${ZL_SOURCES})
endfunction()

# zn_use_allocator(<executable>): malloc and free from mimalloc when ZN_MIMALLOC is on. The
# library must stay linked although nothing names it: its malloc replaces the C library's. It
# keeps its own settings: huge pages made every thread's heap commit whole segments (a movie
# export's peak grew by about 160 MB), a second's delay before giving freed memory back kept some
# 40 MB more, and no delay at all made every full band reload fault in again the pages it had just
# let go (about 30 times its plain walk rather than 2.3); a task whose freed memory must go back
# at once says so while it runs (FreedMemoryGoesBackAtOnce).
function(zn_use_allocator target)
    if(ZN_MIMALLOC)
        target_link_libraries(${target} PRIVATE -Wl,--push-state,--no-as-needed mimalloc -Wl,--pop-state)
    endif()
endfunction()

# A test's own code runs once per case and the test tree only compiles the benchmarks, so
# optimising their sources buys nothing and costs about a fifth of their compile time; the
# libraries they test stay at -Og. Their line tables go too, unless ZN_TEST_LINE_TABLES.
function(zn_unoptimised_in_debug target)
    target_compile_options(${target} PRIVATE $<$<CONFIG:Debug>:-O0>)
    if(NOT ZN_TEST_LINE_TABLES)
        target_compile_options(${target} PRIVATE $<$<CONFIG:Debug>:-g0>)
    endif()
    if(ZN_CLANG_FOR_TESTS)
        # The launcher puts clang in the place of the tree's compiler, behind ccache if present.
        set(launcher ${PROJECT_SOURCE_DIR}/cmake/compile-with ${CMAKE_CXX_COMPILER} ${ZN_TEST_CLANG} ${zn_launcher})
        set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER "${launcher}" ZN_COMPILED_BY_CLANG ON)
        target_compile_options(${target} PRIVATE -Wshadow-uncaptured-local)
        if(NOT target STREQUAL "zn_test_pch" AND NOT ZN_SEPARATE_UNITS)
            zn_shared_test_pch()
            target_precompile_headers(${target} REUSE_FROM zn_test_pch)
        endif()
    endif()
endfunction()

# What the tests' and benchmarks' units compiled by clang take from one header precompiled for
# them all: parsing these made most of a small test's compile (a third of a large one's). clang
# refuses a header built with other language options or a macro defined otherwise, so it is built
# with their options and without the Qt modules' macros, which differ from test to test and which
# only QtTest, left out, reads.
set(ZN_PCH_TESTS <algorithm> <atomic> <chrono> <cmath> <functional> <map> <memory> <mutex> <optional>
    <string> <thread> <vector>
    <QByteArray> <QCoreApplication> <QDateTime> <QDir> <QElapsedTimer> <QFile> <QFileInfo> <QHash>
    <QJsonArray> <QJsonDocument> <QJsonObject> <QList> <QObject> <QString> <QStringList> <QTemporaryDir>
    <QThread> <QTimer> <QVariant>
    <QColor> <QFont> <QGuiApplication> <QImage> <QPainter>
    <QAction> <QApplication> <QLabel> <QLayout> <QPushButton> <QWidget>
    <gtest/gtest.h> <gmock/gmock.h>)
# Makes <target>, an object library whose only use is the header it precompiles from HEADERS,
# with the include directories of LIBRARIES and none of their macros.
function(zn_shared_pch target)
    cmake_parse_arguments(ZP "" "" "HEADERS;LIBRARIES" ${ARGN})
    set(source ${CMAKE_BINARY_DIR}/${target}.cpp)
    file(CONFIGURE OUTPUT ${source} CONTENT "// A shared precompiled header's own unit.\n")
    add_library(${target} OBJECT ${source})
    foreach(library IN LISTS ZP_LIBRARIES)
        target_include_directories(${target} SYSTEM PRIVATE
                                   $<TARGET_PROPERTY:${library},INTERFACE_INCLUDE_DIRECTORIES>)
    endforeach()
    # -fPIC, as Qt asks of every user.
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    target_precompile_headers(${target} PRIVATE ${ZP_HEADERS})
endfunction()

function(zn_shared_test_pch)
    if(TARGET zn_test_pch)
        return()
    endif()
    zn_shared_pch(zn_test_pch HEADERS ${ZN_PCH_TESTS}
                  LIBRARIES Qt6::Core Qt6::Gui Qt6::Widgets GTest::gtest GTest::gmock)
    # As GoogleTest's own target defines it for every test.
    target_compile_definitions(zn_test_pch PRIVATE GTEST_HAS_PTHREAD=1)
    zn_unoptimised_in_debug(zn_test_pch)
endfunction()

# The sources of a test and the headers beside them.
function(zn_check_test_files name)
    file(GLOB headers ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    zn_check_files(${name} ${ARGN} ${headers})
endfunction()

# zn_add_test(<name> [IN <executable>] SOURCES ... LIBS ... [DISPLAY] [AUDIO])
# A GoogleTest executable whose cases ctest lists one by one. The shared test main makes every
# process headless (offscreen), C-locale and private in its defaults unless DISPLAY is given:
# each process of those tests gets an X server of its own (scripts/with-display; e.g. for OpenGL).
# AUDIO: each process plays and captures through an audio server of its own
# (scripts/with-audio-server), so no test hears another's sound. The X clipboard is a display's
# too, so the clipboard tests need no turns either.
# IN: the cases join <executable>, made by the first group naming it, instead of an executable of
# their own: each executable is compiled and linked, which costs more than most groups' own code.
# The groups of one executable take the same options; <name> is then a group whose includes are
# still held to its own LIBS.
function(zn_add_test name)
    cmake_parse_arguments(ZT "DISPLAY;AUDIO" "IN" "SOURCES;LIBS" ${ARGN})
    set(options DISPLAY=${ZT_DISPLAY} AUDIO=${ZT_AUDIO})
    set(executable ${name})
    if(ZT_IN)
        set(executable ${ZT_IN})
        add_library(${name} INTERFACE)
        target_link_libraries(${name} INTERFACE ${ZT_LIBS} zn_testmain GTest::gtest GTest::gmock)
        set_target_properties(${name} PROPERTIES ZN_BUILT_BY ${executable})
    endif()
    if(TARGET ${executable})
        get_target_property(joined_options ${executable} ZN_TEST_OPTIONS)
        if(NOT joined_options STREQUAL options)
            message(FATAL_ERROR "${name} joins ${executable} with other options (${options})")
        endif()
        target_sources(${executable} PRIVATE ${ZT_SOURCES})
        target_link_libraries(${executable} PRIVATE ${ZT_LIBS})
        zn_check_test_files(${name} ${ZT_SOURCES})
        zn_moc(${executable} ${ZT_SOURCES})
        return()
    endif()
    add_executable(${executable} ${ZT_SOURCES})
    zn_check_test_files(${name} ${ZT_SOURCES})
    set_target_properties(${executable} PROPERTIES ZN_TEST_OPTIONS "${options}")
    target_link_libraries(${executable} PRIVATE ${ZT_LIBS} zn_testmain GTest::gtest GTest::gmock)
    zn_unoptimised_in_debug(${executable})
    zn_use_allocator(${executable})
    zn_moc(${executable} ${ZT_SOURCES})
    if(ZT_IN)
        set_property(GLOBAL APPEND PROPERTY ZN_CHECKED_TARGETS ${executable})
    endif()
    set(properties TIMEOUT 300)
    if(ZT_DISPLAY AND ZT_AUDIO)
        message(FATAL_ERROR "${name}: a test is either DISPLAY or AUDIO (each sets the one variable it needs)")
    endif()
    if(ZT_DISPLAY)
        list(APPEND properties ENVIRONMENT ZN_TEST_DISPLAY=1 LABELS display)
        set_target_properties(${executable} PROPERTIES CROSSCOMPILING_EMULATOR
                              ${PROJECT_SOURCE_DIR}/scripts/with-display)
    endif()
    if(ZT_AUDIO)
        list(APPEND properties LABELS audio)
        set_target_properties(${executable} PROPERTIES CROSSCOMPILING_EMULATOR
                              ${PROJECT_SOURCE_DIR}/scripts/with-audio-server)
    endif()
    # A case's ctest name is GoogleTest's own: with printed values (CMake's default) a named case
    # got " # GetParam() = <value>" appended and a numbered one its value, blanks included, which
    # ctest's record of test times cannot hold (tests/CheckTestNames.cmake).
    gtest_discover_tests(${executable}
        NO_PRETTY_VALUES
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        PROPERTIES ${properties})
endfunction()

# zn_add_benchmark(<name> SOURCES ... LIBS ...): built, never run by ctest.
function(zn_add_benchmark name)
    cmake_parse_arguments(ZB "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ZB_SOURCES})
    target_link_libraries(${name} PRIVATE ${ZB_LIBS} benchmark::benchmark benchmark::benchmark_main)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/bench)
    add_dependencies(benchmarks ${name})
    zn_use_allocator(${name})
    zn_check_files(${name} ${ZB_SOURCES})
endfunction()

# The targets and the folders of src/ whose headers <target> may include: its own, and those of
# every library it links, directly or through a library's public links.
function(zn_link_closure target out_targets out_folders)
    set(pending ${target})
    set(seen "")
    set(folders "")
    while(pending)
        list(POP_FRONT pending current)
        if(current IN_LIST seen OR NOT TARGET ${current})
            continue()
        endif()
        list(APPEND seen ${current})
        get_target_property(own ${current} ZN_FOLDERS)
        if(own)
            list(APPEND folders ${own})
        endif()
        get_target_property(type ${current} TYPE)
        set(links "")
        if(current STREQUAL target AND NOT type STREQUAL "INTERFACE_LIBRARY")
            get_target_property(links ${current} LINK_LIBRARIES)
        else()
            get_target_property(links ${current} INTERFACE_LINK_LIBRARIES)
        endif()
        foreach(link IN LISTS links)
            # Private links of static libraries ($<LINK_ONLY:...>) give no headers.
            if(link AND NOT link MATCHES "^\\$<|^::@")
                list(APPEND pending ${link})
            endif()
        endforeach()
    endwhile()
    set(${out_targets} ${seen} PARENT_SCOPE)
    set(${out_folders} ${folders} PARENT_SCOPE)
endfunction()

# The targets whose code <target> runs: itself and every target it links, private links too.
function(zn_linked_targets target out)
    set(pending ${target})
    set(seen "")
    while(pending)
        list(POP_FRONT pending current)
        string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" current "${current}")
        if(current IN_LIST seen OR NOT TARGET ${current})
            continue()
        endif()
        list(APPEND seen ${current})
        get_target_property(type ${current} TYPE)
        set(links "")
        if(NOT type STREQUAL "INTERFACE_LIBRARY")
            get_target_property(links ${current} LINK_LIBRARIES)
        endif()
        get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
        foreach(link IN LISTS links interface)
            if(link)
                list(APPEND pending ${link})
            endif()
        endforeach()
    endwhile()
    set(${out} ${seen} PARENT_SCOPE)
endfunction()

# Compile time. Most of a unit's cost is parsing Qt, standard and GoogleTest headers and compiling
# again the inline code they share, so targets of several sources compile as unity batches. The
# libraries take twice the batch of the executables: each unit fewer saves about 12 s of CPU at
# -Og; the tests and benchmarks compile at -O0, where a unit's own code costs less. Files of one
# batch share their file-local names, so a helper's name says whose it is. A precompiled header
# costs about as much as eight units gain from it (with debug info it is some 150 MB to write and
# to map): the libraries and fuzz targets of a Debug tree share one (ZN_PCH_LIBRARIES), and of
# the other targets only those left with more units than that get one, each its own.
set(ZN_UNITY_BATCH 16)
set(ZN_UNITY_LIBRARY_BATCH 32)
# Puts <batch> sources of <target> in each unity batch, in their order, and each meta-object
# source in the batch of its class's source (where the types it uses are complete), not counted.
function(zn_unity_batches target batch)
    get_target_property(dir ${target} SOURCE_DIR)
    get_target_property(sources ${target} SOURCES)
    set(group 0)
    set(filled 0)
    set(mocs "")
    foreach(source IN LISTS sources)
        if(NOT source MATCHES "\\.cpp$")
            continue()
        endif()
        if(NOT IS_ABSOLUTE ${source})
            set(source ${dir}/${source})
        endif()
        get_target_property(moc_source ${target} ZN_MOC_SOURCE_${source})
        if(moc_source)
            list(APPEND mocs ${source})
            continue()
        endif()
        if(filled EQUAL batch)
            math(EXPR group "${group} + 1")
            set(filled 0)
        endif()
        math(EXPR filled "${filled} + 1")
        set(group_of_${source} ${group})
        set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP ${group})
    endforeach()
    foreach(moc IN LISTS mocs)
        get_target_property(moc_source ${target} ZN_MOC_SOURCE_${moc})
        set(moc_group ${group})
        if(DEFINED group_of_${moc_source})
            set(moc_group ${group_of_${moc_source}})
        endif()
        set_source_files_properties(${moc} TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP ${moc_group})
    endforeach()
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
endfunction()

set(ZN_PCH_CORE <algorithm> <functional> <memory> <optional> <string> <vector>
    <QByteArray> <QHash> <QList> <QObject> <QString> <QStringList> <QVariant>)
set(ZN_PCH_GUI <QColor> <QFont> <QImage>)
set(ZN_PCH_WIDGETS <QAction> <QApplication> <QLabel> <QLayout> <QWidget>)
set(ZN_PCH_GTEST <gtest/gtest.h> <gmock/gmock.h>)
# What every library unit and fuzz target of a Debug tree takes from one header precompiled for
# them all: these standard and Qt Core headers took a sixth of a large unit's compile and half of
# a small one's. It is built without the Qt modules' macros, which differ from library to library
# and which none of these headers reads; the compiler refuses it (an error) where an option
# differs, so the sanitizer tree's libraries at -O0 take one of their own. Not in a Release tree,
# where Qt's QT_NO_DEBUG, read by these headers, is defined where Qt is linked.
set(ZN_PCH_LIBRARIES <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <cstring> <deque>
    <functional> <limits> <map> <memory> <mutex> <optional> <set> <thread> <unordered_map> <utility>
    <vector>
    <QByteArray> <QCoreApplication> <QDateTime> <QDir> <QFile> <QFileInfo> <QHash> <QJsonArray>
    <QJsonDocument> <QJsonObject> <QLoggingCategory> <QObject> <QPointer> <QRegularExpression>
    <QSaveFile> <QSet> <QString> <QStringList> <QThreadPool> <QTimer> <QUrl> <QVariantMap>)
function(zn_library_pch target linked)
    get_property(libraries GLOBAL PROPERTY ZN_LIBRARIES)
    get_target_property(fuzz_target ${target} ZN_FUZZ_TARGET)
    get_target_property(by_clang ${target} ZN_COMPILED_BY_CLANG)
    if(NOT CMAKE_BUILD_TYPE STREQUAL "Debug" OR by_clang OR NOT (target IN_LIST libraries OR fuzz_target))
        return()
    endif()
    # A target given macros by a package's flags (libpulse's _REENTRANT steers the C library's
    # headers) parses its headers itself.
    foreach(link IN LISTS linked)
        if(TARGET ${link})
            get_target_property(options ${link} INTERFACE_COMPILE_OPTIONS)
            if(options MATCHES "(^|;)-D")
                return()
            endif()
        endif()
    endforeach()
    set(pch zn_library_pch)
    get_target_property(options ${target} COMPILE_OPTIONS)
    if(options MATCHES "-O0")
        set(pch zn_library_pch_O0)
    endif()
    if(NOT TARGET ${pch})
        zn_shared_pch(${pch} HEADERS ${ZN_PCH_LIBRARIES} LIBRARIES Qt6::Core)
        if(pch STREQUAL "zn_library_pch_O0")
            target_compile_options(${pch} PRIVATE $<$<CONFIG:Debug>:-O0>)
        endif()
    endif()
    target_precompile_headers(${target} REUSE_FROM ${pch})
    set_target_properties(${target} PROPERTIES ZN_SHARED_PCH ON)
endfunction()

function(zn_speed_up target linked)
    if(ZN_SEPARATE_UNITS)
        # One source per unit, followed by its class's meta-object code, which needs the types
        # only the source includes.
        zn_unity_batches(${target} 1)
        return()
    endif()
    get_target_property(type ${target} TYPE)
    zn_library_pch(${target} "${linked}")
    get_target_property(shared_pch ${target} ZN_SHARED_PCH)
    get_target_property(sources ${target} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.cpp$")
    list(LENGTH sources count)
    # Two sources of a test compile faster as one batch (as they did with the allocator's options).
    set(fewest 3)
    if("GTest::gtest" IN_LIST linked AND type STREQUAL "EXECUTABLE")
        set(fewest 2)
    endif()
    if(count LESS fewest)
        return()
    endif()
    set(batch ${ZN_UNITY_BATCH})
    if(type STREQUAL "STATIC_LIBRARY")
        set(batch ${ZN_UNITY_LIBRARY_BATCH})
    endif()
    zn_unity_batches(${target} ${batch})
    get_target_property(by_clang ${target} ZN_COMPILED_BY_CLANG)
    if("GTest::gtest" IN_LIST linked AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT by_clang)
        # TEST_F derives a class from a fixture in an anonymous namespace; in a unity batch the
        # fixture's file is an included one, which GCC takes for a header and warns about.
        target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
    math(EXPR units "(${count} + ${batch} - 1) / ${batch}")
    # A header precompiled by one compiler is of no use to the other.
    if(units LESS 8 OR by_clang OR shared_pch)
        return()
    endif()
    set(headers ${ZN_PCH_CORE})
    if("Qt6::Gui" IN_LIST linked)
        list(APPEND headers ${ZN_PCH_GUI})
    endif()
    if("Qt6::Widgets" IN_LIST linked)
        list(APPEND headers ${ZN_PCH_WIDGETS})
    endif()
    if("GTest::gtest" IN_LIST linked)
        list(APPEND headers ${ZN_PCH_GTEST})
    endif()
    target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

# Called once all targets exist. A wrong-way include fails the build: before a target compiles,
# every `#include "<folder>/..."` in its files must name one of its own folders or a folder of a
# library it links.
function(zn_finish_targets)
    get_property(targets GLOBAL PROPERTY ZN_CHECKED_TARGETS)
    list(REMOVE_DUPLICATES targets)
    get_property(all_folders GLOBAL PROPERTY ZN_FOLDERS)
    set(owners "")
    foreach(folder IN LISTS all_folders)
        get_property(owner GLOBAL PROPERTY ZN_FOLDER_OWNER_${folder})
        list(APPEND owners "${folder}=${owner}")
    endforeach()
    foreach(target IN LISTS targets)
        zn_link_closure(${target} linked allowed)
        set(linked_${target} ${linked})
        zn_speed_up(${target} "${linked}")
        get_target_property(files ${target} ZN_CHECK_FILES)
        if(NOT files)
            continue()
        endif()
        get_target_property(built_by ${target} ZN_BUILT_BY)
        if(NOT built_by)
            set(built_by ${target})
        endif()
        set(list_file ${CMAKE_BINARY_DIR}/include-check/${target}.cmake)
        set(stamp ${CMAKE_BINARY_DIR}/include-check/${target}.stamp)
        file(CONFIGURE OUTPUT ${list_file} CONTENT
             "set(target \"${target}\")\nset(files \"${files}\")\nset(allowed \"${allowed}\")\nset(owners \"${owners}\")\n")
        add_custom_command(OUTPUT ${stamp}
            COMMAND ${CMAKE_COMMAND} -DLIST=${list_file} -DSTAMP=${stamp}
                    -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -P ${PROJECT_SOURCE_DIR}/cmake/CheckIncludes.cmake
            DEPENDS ${files} ${list_file} ${PROJECT_SOURCE_DIR}/cmake/CheckIncludes.cmake
            COMMENT "Checking the includes of ${target}"
            VERBATIM)
        add_custom_target(${target}_includes DEPENDS ${stamp})
        add_dependencies(${built_by} ${target}_includes)
    endforeach()

    # Static libraries may link each other both ways; layers may not.
    foreach(target IN LISTS targets)
        foreach(other IN LISTS linked_${target})
            if(NOT other STREQUAL target AND target IN_LIST linked_${other})
                message(FATAL_ERROR "${target} and ${other} link each other: a library links only "
                                    "the libraries below it")
            endif()
        endforeach()
    endforeach()
endfunction()
