# Writes the linker version script from the checked-in list of exported names.
# Inputs: NAMES_FILE, OUT_FILE.
file(STRINGS "${NAMES_FILE}" lines)
set(globals "")
foreach(line IN LISTS lines)
  string(STRIP "${line}" line)
  if(line STREQUAL "" OR line MATCHES "^#")
    continue()
  endif()
  string(APPEND globals "    ${line};\n")
endforeach()
# The type information of RKEvent is exported so that C++ callers can catch it.
set(content "RAVIKAPI11_1 {\n  global:\n${globals}    extern \"C++\" {\n      \"typeinfo for RKEvent\";\n      \"typeinfo name for RKEvent\";\n    };\n  local: *;\n};\n")
file(WRITE "${OUT_FILE}.tmp" "${content}")
file(COPY_FILE "${OUT_FILE}.tmp" "${OUT_FILE}" ONLY_IF_DIFFERENT)
