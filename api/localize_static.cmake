# Makes every defined global symbol of the static library's one object local
# but the API's (spectcmp_*): the hidden ones, and those a compiler gives
# default visibility whatever -fvisibility says (GCC's target_clones
# dispatchers). Weak symbols (inline functions and templates, merged with a
# program's own copies) stay as they are.
#   cmake -DOBJECT=file.o -DNM=nm -DOBJCOPY=objcopy -P localize_static.cmake
execute_process(COMMAND "${OBJCOPY}" --localize-hidden "${OBJECT}" RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "objcopy --localize-hidden ${OBJECT} failed")
endif()
execute_process(COMMAND "${NM}" -g --defined-only "${OBJECT}" OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "nm ${OBJECT} failed")
endif()
string(REPLACE "\n" ";" lines "${symbols}")
set(arguments "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-f]+ [TDBRi] (.+)$")
    set(symbol "${CMAKE_MATCH_1}")
    if(NOT symbol MATCHES "^spectcmp_")
      list(APPEND arguments "--localize-symbol=${symbol}")
    endif()
  endif()
endforeach()
if(arguments)
  execute_process(COMMAND "${OBJCOPY}" ${arguments} "${OBJECT}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "objcopy --localize-symbol on ${OBJECT} failed")
  endif()
endif()
