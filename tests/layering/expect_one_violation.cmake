# Runs the layer check on a tree with exactly one upward include and fails unless the check fails
# and names that include, and only that one.
#   cmake -DCHECK=<check_layers.cmake> -DSOURCE_DIR=<tree> -DEXPECTED=<file: includes "x"> -P ...
execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${SOURCE_DIR} -P ${CHECK}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(result EQUAL 0)
    message(FATAL_ERROR "the check passed a tree with an upward include:\n${output}")
endif()
string(REGEX MATCHALL "[^\n]*: includes [^\n]*" named "${output}")
list(LENGTH named count)
if(NOT count EQUAL 1)
    message(FATAL_ERROR "expected one reported include, got ${count}:\n${output}")
endif()
list(GET named 0 line)
string(FIND "${line}" "${EXPECTED}" at)
if(NOT at EQUAL 0)
    message(FATAL_ERROR "expected '${EXPECTED}', got '${line}'")
endif()
