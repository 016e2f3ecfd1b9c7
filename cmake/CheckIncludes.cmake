# cmake -DLIST=<target>.cmake -DSTAMP=<file> -DSOURCE_DIR=<project> -P CheckIncludes.cmake
# Fails when a file of the target includes a header of a src/ folder whose library the target
# does not link. LIST sets target, files, allowed (folders) and owners (folder=library pairs).
cmake_policy(VERSION 3.25)
include(${LIST})

set(errors "")
foreach(file IN LISTS files)
    file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS lines)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" header "${line}")
        # The longest known folder the header lies in, if any.
        set(found "")
        set(found_owner "")
        foreach(pair IN LISTS owners)
            string(REPLACE "=" ";" pair "${pair}")
            list(GET pair 0 folder)
            list(GET pair 1 owner)
            string(LENGTH "${folder}" length)
            string(LENGTH "${found}" found_length)
            if(header MATCHES "^${folder}/" AND length GREATER found_length)
                set(found ${folder})
                set(found_owner ${owner})
            endif()
        endforeach()
        if(found AND NOT found IN_LIST allowed)
            file(RELATIVE_PATH shown ${SOURCE_DIR} ${file})
            string(APPEND errors "  ${shown}: #include \"${header}\" belongs to ${found_owner}, "
                                 "which ${target} does not link\n")
        endif()
    endforeach()
endforeach()

if(errors)
    message(FATAL_ERROR "Wrong-way includes in ${target} (it may include from: ${allowed}):\n${errors}"
                        "Include only from libraries below this one, and link them.")
endif()
file(TOUCH ${STAMP})
