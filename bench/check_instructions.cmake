# Counts the instructions of one call of the filter under callgrind (the call and all it
# calls, the kernel's services included) and fails when they exceed the bound. Counts are
# repeatable where times are not, so a slowdown shows without a timed test.
# Arguments: VALGRIND, BENCH (fltfits_bench), MODE (once-load or once-info), INPUT,
# FUNCTION (fltLoad or fltInfo), BOUND, OUT (callgrind's output file).
if(NOT VALGRIND)
  message(FATAL_ERROR "valgrind was not found: scripts/setup.sh installs it")
endif()
execute_process(
  COMMAND ${VALGRIND} --tool=callgrind --callgrind-out-file=${OUT} --toggle-collect=${FUNCTION}
          ${BENCH} ${MODE} ${INPUT}
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${MODE} ${INPUT} failed under callgrind (${status}):\n${output}\n${errors}")
endif()
file(STRINGS ${OUT} totals REGEX "^summary: [0-9]+")
string(REGEX MATCH "[0-9]+" instructions "${totals}")
if(NOT instructions)
  message(FATAL_ERROR "no instruction count in ${OUT}")
endif()
message("${FUNCTION} of ${INPUT}: ${instructions} instructions, bound ${BOUND}\n${output}")
if(instructions GREATER BOUND)
  message(FATAL_ERROR "${FUNCTION} took ${instructions} instructions, more than ${BOUND}")
endif()
