# The desktop entry with its Exec key pointing at a program: the one place that quotes Exec.
#
#   include(tools/desktop-entry.cmake)
#   ordavo_desktop_entry(SOURCE_FILE OUTPUT_FILE PROGRAM)
# or as a script (scripts/install-desktop-entry.sh):
#   cmake -DSOURCE=... -DOUTPUT=... -DPROGRAM=... -P tools/desktop-entry.cmake
#
# Exec quoting of freedesktop.org desktop entries, only where a reserved character needs it (the
# generic xdg-open does not understand quotes): inside double quotes, ", `, $ and \ take a
# backslash, the file format then doubles every backslash once more; "%" is always written "%%".

function(ordavo_desktop_exec_value program out)
  string(REPLACE "%" "%%" value "${program}")
  if(program MATCHES "[^A-Za-z0-9/._+,:@=%-]")
    string(REGEX REPLACE "([\\\\\"`$])" "\\\\\\1" value "${value}")
    string(REPLACE "\\" "\\\\" value "${value}")
    set(value "\"${value}\"")
  endif()
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

function(ordavo_desktop_entry source output program)
  ordavo_desktop_exec_value("${program}" exec_value)
  file(READ "${source}" entry)
  string(REPLACE "\\" "\\\\" exec_replacement "${exec_value}")  # a regex replacement reads backslashes
  string(REGEX REPLACE "(^|\n)Exec=[^\n]*" "\\1Exec=${exec_replacement} %u" entry "${entry}")
  file(WRITE "${output}" "${entry}")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  foreach(required SOURCE OUTPUT PROGRAM)
    if(NOT DEFINED ${required})
      message(FATAL_ERROR "desktop-entry.cmake: -D${required}=... is required")
    endif()
  endforeach()
  ordavo_desktop_entry("${SOURCE}" "${OUTPUT}" "${PROGRAM}")
endif()
