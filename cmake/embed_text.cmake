# Writes OUTPUT, a C++ source that defines `extern const char NAME[]` as the
# whole text of the file INPUT, in a raw string literal:
#   cmake -DNAME=... -DINPUT=... -DOUTPUT=... -P embed_text.cmake
# A file that holds the literal's closing delimiter cannot be put in a raw
# string: the build stops then, saying so.
set(delimiter "spectcmp_text")
file(READ "${INPUT}" content)
string(FIND "${content}" ")${delimiter}\"" found)
if(NOT found EQUAL -1)
  message(FATAL_ERROR "${INPUT} holds ')${delimiter}\"', which would end its string early")
endif()
file(WRITE "${OUTPUT}" "// Made by cmake/embed_text.cmake from ${INPUT}: do not edit.\n"
  "extern const char ${NAME}[];\nconst char ${NAME}[] = R\"${delimiter}(${content})${delimiter}\";\n")
