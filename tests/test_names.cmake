# Fails when a ctest name is one a person cannot read or that changes from build to build: the
# bytes of a parameter, a bare case number, or a name too long for a terminal's line.
# cmake -DBUILD=<build folder> -P test_names.cmake
execute_process(COMMAND ${CMAKE_CTEST_COMMAND} -N WORKING_DIRECTORY ${BUILD}
                OUTPUT_VARIABLE listing RESULT_VARIABLE code)
if(NOT code EQUAL 0)
    message(FATAL_ERROR "ctest -N failed in ${BUILD}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(bad 0)
foreach(line IN LISTS lines)
    if(NOT line MATCHES "^ *Test +#[0-9]+: (.*)$")
        continue()
    endif()
    set(name "${CMAKE_MATCH_1}")
    string(LENGTH "${name}" length)
    if(name MATCHES "GetParam|-byte object|/[0-9]+$| " OR length GREATER 110)
        message(SEND_ERROR "unreadable test name: ${name}")
        math(EXPR bad "${bad} + 1")
    endif()
endforeach()
if(bad GREATER 0)
    message(FATAL_ERROR "${bad} test names need a readable case name")
endif()
