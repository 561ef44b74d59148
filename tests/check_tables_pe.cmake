# Fails unless the DLLs' tables are as the kernel's interface wants them:
# - fltfits.dll exports exactly fltInfo, fltLoad and fltSave by name;
# - fltfits.dll imports from quorril.dll by number only, exactly the twelve services;
# - quorril.dll exports the twelve services at those numbers, and none of them by name.
# The numbers are written out here, apart from kernel/quorril.def, so a slip there shows.
set(service_numbers 39 135 137 138 142 144 146 183 184 185 187 188)

function(dump library out)
  execute_process(COMMAND ${OBJDUMP} -p ${library} OUTPUT_VARIABLE text RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} -p failed on ${library}")
  endif()
  # Square brackets would keep CMake's lists from splitting: make them parentheses.
  string(REPLACE "[" "(" text "${text}")
  string(REPLACE "]" ")" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The names in the export name table ("(   0) name" lines after its heading).
function(exported_names text out)
  string(REGEX REPLACE ".*\\(Ordinal/Name Pointer\\) Table[^\n]*\n" "" rest "${text}")
  string(REGEX REPLACE "\n[ \t]*\n.*" "" rest "${rest}")
  string(REGEX MATCHALL "\\)[ \t]+[^ \t\n]+" entries "${rest}")
  set(names "")
  foreach(entry IN LISTS entries)
    string(REGEX REPLACE "^\\)[ \t]+" "" name "${entry}")
    list(APPEND names ${name})
  endforeach()
  list(SORT names)
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

dump(${FILTER} filter)
exported_names("${filter}" filter_exports)
if(NOT filter_exports STREQUAL "fltInfo;fltLoad;fltSave")
  message(FATAL_ERROR "fltfits.dll exports: ${filter_exports}")
endif()

# The import block of quorril.dll: from its "DLL Name:" line to the blank line after it.
string(REGEX MATCH "DLL Name: quorril\\.dll\n[^\n]*\n([^\n]+\n)*" block "${filter}")
if(block STREQUAL "")
  message(FATAL_ERROR "fltfits.dll imports nothing from quorril.dll")
endif()
string(REGEX MATCHALL "\n[ \t]*[0-9a-fA-F]+[ \t]+[0-9]+[ \t]+[^\n]*" entries "${block}")
set(ordinals "")
set(hex "[0-9a-fA-F]")
foreach(entry IN LISTS entries)
  # An import by number has the high bit of its thunk set and no member name.
  if(NOT entry MATCHES "^\n[ \t]*8${hex}${hex}${hex}${hex}${hex}${hex}${hex}[ \t]+([0-9]+)[ \t]+<none>")
    message(FATAL_ERROR "fltfits.dll imports from quorril.dll by name:${entry}")
  endif()
  list(APPEND ordinals ${CMAKE_MATCH_1})
endforeach()
list(SORT ordinals COMPARE NATURAL)
if(NOT ordinals STREQUAL "${service_numbers}")
  message(FATAL_ERROR "fltfits.dll imports from quorril.dll: ${ordinals}")
endif()

dump(${KERNEL} kernel)
exported_names("${kernel}" kernel_exports)
foreach(name IN LISTS kernel_exports)
  if(name MATCHES "^_?krn")
    message(FATAL_ERROR "quorril.dll exports a service by name: ${name}")
  endif()
endforeach()
foreach(number IN LISTS service_numbers)
  if(NOT kernel MATCHES "\\+base\\( *${number}\\) +[0-9a-fA-F]*[1-9a-fA-F][0-9a-fA-F]* Export RVA")
    message(FATAL_ERROR "quorril.dll exports nothing at number ${number}")
  endif()
endforeach()
message(STATUS "fltfits.dll exports ${filter_exports}; imports from quorril.dll ${ordinals}")
