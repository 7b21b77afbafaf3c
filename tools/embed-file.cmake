# Build-time step: writes a C++ source that defines one file's bytes as an array, so the program
# carries the file instead of reading it at run time.
#
#   cmake -DINPUT=FILE -DOUTPUT=FILE.cpp -DNAMESPACE=a::b -DNAME=SYMBOL -P embed-file.cmake
#
# Defines `const unsigned char SYMBOL[]` and `const std::size_t SYMBOL_SIZE` in NAMESPACE, both
# with external linkage; the declaring header is the caller's. The output is replaced only when
# its content changes, so dependants rebuild only then.
foreach(var INPUT OUTPUT NAMESPACE NAME)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "embed-file: ${var} is not set")
  endif()
endforeach()

file(READ "${INPUT}" hex HEX)
if(hex STREQUAL "")
  message(FATAL_ERROR "embed-file: ${INPUT} is empty")
endif()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REPEAT "0x..," 16 line)  # CMake's expressions have no {n}
string(REGEX REPLACE "(${line})" "\\1\n  " bytes "${bytes}")
string(REGEX REPLACE "[ \n]+$" "" bytes "${bytes}")

get_filename_component(source_name "${INPUT}" NAME)
set(text "// Generated at build time from ${source_name}. Do not edit.
#include <cstddef>

namespace ${NAMESPACE} {
extern const unsigned char ${NAME}[] = {
  ${bytes}
};
extern const std::size_t ${NAME}_SIZE = sizeof(${NAME});
}  // namespace ${NAMESPACE}
")
file(WRITE "${OUTPUT}.tmp" "${text}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
