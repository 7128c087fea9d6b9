# Writes the linker version script from the checked-in list of exported names.
# Inputs: NAMES_FILE, OUT_FILE.
include("${CMAKE_CURRENT_LIST_DIR}/ReadExportList.cmake")
rk_read_export_list("${NAMES_FILE}" names)
set(globals "")
foreach(name IN LISTS names)
  string(APPEND globals "    ${name};\n")
endforeach()
# The type information of RKEvent is exported so that C++ callers can catch it.
set(content "RAVIKAPI11_1 {\n  global:\n${globals}    extern \"C++\" {\n      \"typeinfo for RKEvent\";\n      \"typeinfo name for RKEvent\";\n    };\n  local: *;\n};\n")
file(WRITE "${OUT_FILE}.tmp" "${content}")
file(COPY_FILE "${OUT_FILE}.tmp" "${OUT_FILE}" ONLY_IF_DIFFERENT)
