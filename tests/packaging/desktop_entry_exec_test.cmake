# The Exec quoting of the desktop entry, path by path, as the install rules and the per-user
# registration write it (scripts/install-desktop-entry.sh --write-entry):
#   cmake -DSOURCE_DIR=... -DWORK_DIR=... -P this file.
set(cases
  "/usr/bin/ordavo-desktop" "/usr/bin/ordavo-desktop"
  "/opt/a b/ordavo" "\"/opt/a b/ordavo\""
  "/opt/50%/ordavo" "/opt/50%%/ordavo"
  "/opt/x$y/ordavo" "\"/opt/x\\\\$y/ordavo\""
  "/opt/q\"`/ordavo" "\"/opt/q\\\\\"\\\\`/ordavo\""
  "/opt/back\\slash/ordavo" "\"/opt/back\\\\\\\\slash/ordavo\""
)
set(failures "")
list(LENGTH cases count)
math(EXPR last "${count} - 1")
foreach(i RANGE 0 ${last} 2)
  math(EXPR j "${i} + 1")
  list(GET cases ${i} program)
  list(GET cases ${j} expected)
  set(output "${WORK_DIR}/entry-${i}.desktop")
  file(REMOVE "${output}")
  execute_process(COMMAND bash "${SOURCE_DIR}/scripts/install-desktop-entry.sh" --write-entry "${output}" "${program}"
                  RESULT_VARIABLE status)
  set(exec_lines "")
  set(mime_lines "")
  if(EXISTS "${output}")
    file(STRINGS "${output}" exec_lines REGEX "^Exec=")
    file(STRINGS "${output}" mime_lines REGEX "^MimeType=x-scheme-handler/ordavo")
  endif()
  if(NOT status EQUAL 0 OR NOT exec_lines STREQUAL "Exec=${expected} %u" OR NOT mime_lines)
    string(APPEND failures "  ${program}: got [${exec_lines}], expected [Exec=${expected} %u]\n")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "Exec quoting differs:\n${failures}")
endif()
message(STATUS "Exec quoting: all cases as expected")
