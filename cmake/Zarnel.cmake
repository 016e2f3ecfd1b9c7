# Adds the subfolders among the given names that have a CMakeLists.txt, in the given order,
# so that subsystems appear as their folders get code without editing this list.
function(zn_add_existing_subdirectories)
    foreach(dir IN LISTS ARGN)
        if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
            add_subdirectory(${dir})
        endif()
    endforeach()
endfunction()

# zn_use_allocator(<executable>): malloc and free from mimalloc when ZN_MIMALLOC is on. The
# library must stay linked although nothing names it: its malloc replaces the C library's. Its
# options are set by a source of the executable's own, which no linker drops.
function(zn_use_allocator target)
    if(ZN_MIMALLOC)
        target_link_libraries(${target} PRIVATE -Wl,--push-state,--no-as-needed mimalloc -Wl,--pop-state)
        target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src/Platform/AllocatorOptions.cpp)
    endif()
endfunction()

# zn_add_test(<name> SOURCES ... LIBS ... [DISPLAY])
# A GoogleTest executable whose cases ctest lists one by one. The shared test main makes every
# process headless (offscreen), C-locale and private in its defaults unless DISPLAY is given:
# those tests use the X server that scripts/test provides through xvfb-run (e.g. for OpenGL).
# AUDIO: the cases play or capture through the one test audio server (scripts/with-audio-server),
# so they run one at a time: sounds played at once would mix.
function(zn_add_test name)
    cmake_parse_arguments(ZT "DISPLAY;AUDIO" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ZT_SOURCES})
    target_link_libraries(${name} PRIVATE ${ZT_LIBS} zn_testmain GTest::gtest GTest::gmock)
    zn_use_allocator(${name})
    set(properties TIMEOUT 300)
    if(ZT_DISPLAY)
        list(APPEND properties ENVIRONMENT ZN_TEST_DISPLAY=1)
    endif()
    if(ZT_AUDIO)
        list(APPEND properties RESOURCE_LOCK zn_audio_server)
    endif()
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        PROPERTIES ${properties})
endfunction()

# zn_add_benchmark(<name> SOURCES ... LIBS ...): built, never run by ctest.
function(zn_add_benchmark name)
    cmake_parse_arguments(ZB "" "" "SOURCES;LIBS" ${ARGN})
    if(NOT ZN_BUILD_BENCHMARKS)
        return()
    endif()
    add_executable(${name} ${ZB_SOURCES})
    target_link_libraries(${name} PRIVATE ${ZB_LIBS} benchmark::benchmark benchmark::benchmark_main)
    zn_use_allocator(${name})
endfunction()
