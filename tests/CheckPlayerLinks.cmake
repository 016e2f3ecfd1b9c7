# cmake -DLIST=<file> -P CheckPlayerLinks.cmake
# LIST holds "<program>" lines of the test programs that do not link the player (zn_player).
# Fails when one of them needs libavfilter: the player's filter graph and the hundred-odd
# libraries behind it then load in every one of its processes, though it never plays.
cmake_policy(VERSION 3.25)
file(STRINGS "${LIST}" programs)
set(bad "")
foreach(program IN LISTS programs)
    if(NOT EXISTS "${program}")
        continue()
    endif()
    execute_process(COMMAND readelf --dynamic --wide "${program}" OUTPUT_VARIABLE dynamic RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "readelf could not read ${program}")
    endif()
    if(dynamic MATCHES "\\(NEEDED\\)[^\n]*libavfilter")
        string(APPEND bad "  ${program}\n")
    endif()
endforeach()
if(bad)
    message(FATAL_ERROR "Programs that never play but load libavfilter (link zn_player only where "
                        "something plays; see what pulls it in with -Wl,--trace-symbol):\n${bad}")
endif()
