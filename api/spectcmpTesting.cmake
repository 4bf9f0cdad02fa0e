# spectcmp_add_test(NAME name REFERENCE file OUTPUT file MARGIN n
#                   [QUIET] [EXPLAIN] [STRICT] [LENGTH_TOLERANCE seconds]
#                   [LEVELS dB] [WORKING_DIRECTORY dir] [LABELS label...])
#
# Registers a CTest test that runs `spectcmp [-q] [--strict]
# [--length-tolerance seconds] -- MARGIN REFERENCE OUTPUT`: it passes when
# spectcmp passes (exit status 0) and fails otherwise, its output (with -q,
# QUIET: every line but the score lines) in the test's log. EXPLAIN adds
# --explain: a failing pair's log ends with why it failed and how badly
# (the lines beginning "explain: "). STRICT: the
# files' sample rates and channel counts must match; LENGTH_TOLERANCE: the
# output's length must be within that many seconds of the reference's (a
# decimal number, 0 or more). A file that breaks a check fails with the
# line "mismatched: ...". LEVELS adds --levels dB: the band levels per
# channel, aligned, must agree within that many decibels too (the log's
# lines beginning "levels: "); with LEVELS, MARGIN may be left out, and
# the level comparison runs alone (`spectcmp --levels dB -- REFERENCE
# OUTPUT`).
# REFERENCE is file A, the one whose length decides how much is compared;
# OUTPUT is file B, the file under test. Relative paths are taken from the
# test's working directory (the current binary directory by default).
function(spectcmp_add_test)
  cmake_parse_arguments(PARSE_ARGV 0 arg "QUIET;EXPLAIN;STRICT"
    "NAME;REFERENCE;OUTPUT;MARGIN;LENGTH_TOLERANCE;LEVELS;WORKING_DIRECTORY" "LABELS")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "spectcmp_add_test: unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  set(required NAME REFERENCE OUTPUT)
  if(NOT DEFINED arg_LEVELS)
    list(APPEND required MARGIN)
  endif()
  foreach(name IN LISTS required)
    if(NOT DEFINED arg_${name} OR arg_${name} STREQUAL "")
      message(FATAL_ERROR "spectcmp_add_test: ${name} is missing")
    endif()
  endforeach()
  set(margin "")
  if(DEFINED arg_MARGIN)
    if(NOT arg_MARGIN MATCHES "^-?[0-9]+$")
      message(FATAL_ERROR "spectcmp_add_test(${arg_NAME}): MARGIN '${arg_MARGIN}' is not an integer")
    endif()
    set(margin "${arg_MARGIN}")
  endif()
  if(NOT TARGET spectcmp::cli)
    message(FATAL_ERROR "spectcmp_add_test(${arg_NAME}): the spectcmp program was not found next to "
      "the spectcmp package (install the spectcmp package, or set SPECTCMP_EXECUTABLE)")
  endif()
  set(options "")
  if(arg_QUIET)
    list(APPEND options -q)
  endif()
  if(arg_EXPLAIN)
    list(APPEND options --explain)
  endif()
  if(arg_STRICT)
    list(APPEND options --strict)
  endif()
  if(DEFINED arg_LENGTH_TOLERANCE)
    if(NOT arg_LENGTH_TOLERANCE MATCHES "^([0-9]+(\\.[0-9]*)?|\\.[0-9]+)$")
      message(FATAL_ERROR "spectcmp_add_test(${arg_NAME}): LENGTH_TOLERANCE '${arg_LENGTH_TOLERANCE}' is not "
        "a number of seconds (0 or more, decimal)")
    endif()
    list(APPEND options --length-tolerance "${arg_LENGTH_TOLERANCE}")
  endif()
  if(DEFINED arg_LEVELS)
    if(NOT arg_LEVELS MATCHES "^([0-9]+(\\.[0-9]*)?|\\.[0-9]+)$")
      message(FATAL_ERROR "spectcmp_add_test(${arg_NAME}): LEVELS '${arg_LEVELS}' is not "
        "a number of decibels (0 or more, decimal)")
    endif()
    list(APPEND options --levels "${arg_LEVELS}")
  endif()
  set(directory "")
  if(arg_WORKING_DIRECTORY)
    set(directory WORKING_DIRECTORY "${arg_WORKING_DIRECTORY}")
  endif()
  add_test(NAME "${arg_NAME}"
    COMMAND "$<TARGET_FILE:spectcmp::cli>" ${options} -- ${margin} "${arg_REFERENCE}" "${arg_OUTPUT}"
    ${directory})
  if(arg_LABELS)
    set_tests_properties("${arg_NAME}" PROPERTIES LABELS "${arg_LABELS}")
  endif()
endfunction()
