# libFuzzer targets, built with clang when it has libFuzzer, each with a short CTest run.
# Sources are compiled once into objects that every fuzz target of the build shares.
find_program(RK_CLANGXX clang++)
set(RK_FUZZ_AVAILABLE OFF)
if(RK_CLANGXX AND RK_BUILD_FUZZERS)
  set(RK_FUZZ_PROBE ${CMAKE_BINARY_DIR}/fuzz_objects/probe.cpp)
  file(WRITE ${RK_FUZZ_PROBE}
    "#include <cstddef>\n#include <cstdint>\nextern \"C\" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }\n")
  execute_process(COMMAND ${RK_CLANGXX} -fsanitize=fuzzer ${RK_FUZZ_PROBE} -o ${CMAKE_BINARY_DIR}/fuzz_objects/probe
                  RESULT_VARIABLE RK_FUZZ_PROBE_RESULT OUTPUT_QUIET ERROR_QUIET)
  if(RK_FUZZ_PROBE_RESULT EQUAL 0)
    set(RK_FUZZ_AVAILABLE ON)
  endif()
endif()
set(RK_FUZZ_FLAGS -std=c++20 -g -O1 -fsanitize=address,undefined)

# The rules of every fuzz object and fuzz target are written in the top directory, at its end:
# the objects are shared by fuzz targets of several test folders, and the Makefile generators give
# a target a rule only for the files made in its own directory. One target, rk_fuzz_objects,
# compiles them all; every fuzz target waits for it, so no object is compiled twice at once.
function(rk_fuzz_schedule_rules)
  get_property(scheduled GLOBAL PROPERTY RK_FUZZ_RULES_SCHEDULED)
  if(NOT scheduled)
    set_property(GLOBAL PROPERTY RK_FUZZ_RULES_SCHEDULED TRUE)
    cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL rk_fuzz_write_rules)
  endif()
endfunction()

# rk_fuzz_objects(<variable> SOURCES <files> INCLUDES <dirs>): the objects of the sources, in
# <variable>. A source already compiled for another fuzz target is not compiled again.
function(rk_fuzz_objects prmVariable)
  cmake_parse_arguments(F "" "" "SOURCES;INCLUDES" ${ARGN})
  list(TRANSFORM F_INCLUDES PREPEND -I OUTPUT_VARIABLE includes)
  set(objects)
  foreach(source IN LISTS F_SOURCES)
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${source})
    string(REPLACE "/" "_" name ${relative})
    get_property(known GLOBAL PROPERTY RK_FUZZ_OBJECT_${name})
    if(NOT known)
      set_property(GLOBAL PROPERTY RK_FUZZ_OBJECT_${name} TRUE)
      set_property(GLOBAL APPEND PROPERTY RK_FUZZ_OBJECT_NAMES ${name})
      set_property(GLOBAL PROPERTY RK_FUZZ_OBJECT_${name}_SOURCE ${source})
      set_property(GLOBAL PROPERTY RK_FUZZ_OBJECT_${name}_INCLUDES ${includes})
    endif()
    list(APPEND objects ${CMAKE_BINARY_DIR}/fuzz_objects/${name}.o)
  endforeach()
  rk_fuzz_schedule_rules()
  set(${prmVariable} ${objects} PARENT_SCOPE)
endfunction()

# rk_fuzz_target(<name> SOURCE <harness> OBJECTS <objects> INCLUDES <dirs> RUNS <n> MAX_LEN <bytes>
#                LABEL <label> [SEEDS <writer target>]): the fuzzer <name> and the test <name>_short,
# a fixed-seed run. With SEEDS, the program <writer target> writes the target's seed inputs at
# build time (`<writer> <name> <directory> <list file>`); the test <name>_seeds runs each of them
# once and the short run starts from them.
function(rk_fuzz_target prmName)
  cmake_parse_arguments(F "" "SOURCE;RUNS;MAX_LEN;LABEL;SEEDS" "OBJECTS;INCLUDES" ${ARGN})
  list(TRANSFORM F_INCLUDES PREPEND -I OUTPUT_VARIABLE includes)
  set(fuzzer ${CMAKE_BINARY_DIR}/fuzz/${prmName})
  set_property(GLOBAL APPEND PROPERTY RK_FUZZ_TARGETS ${prmName})
  set_property(GLOBAL PROPERTY RK_FUZZ_TARGET_${prmName}_SOURCE ${F_SOURCE})
  set_property(GLOBAL PROPERTY RK_FUZZ_TARGET_${prmName}_OBJECTS ${F_OBJECTS})
  set_property(GLOBAL PROPERTY RK_FUZZ_TARGET_${prmName}_INCLUDES ${includes})
  set_property(GLOBAL PROPERTY RK_FUZZ_TARGET_${prmName}_SEEDS ${F_SEEDS})
  rk_fuzz_schedule_rules()
  set(seedOptions)
  if(F_SEEDS)
    set(seeds ${CMAKE_BINARY_DIR}/fuzz/seeds/${prmName})
    add_test(NAME ${prmName}_seeds COMMAND ${fuzzer} -runs=0 ${seeds})
    set_tests_properties(${prmName}_seeds PROPERTIES LABELS ${F_LABEL} TIMEOUT 1500
                         ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1")
    set(seedOptions -seed_inputs=@${seeds}.list)
  endif()
  add_test(NAME ${prmName}_short
           COMMAND ${fuzzer} -runs=${F_RUNS} -seed=1 -max_len=${F_MAX_LEN} -rss_limit_mb=1024 ${seedOptions})
  set_tests_properties(${prmName}_short PROPERTIES LABELS ${F_LABEL} TIMEOUT 1500
                       ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1")
endfunction()

# Runs at the end of the top directory (see rk_fuzz_schedule_rules).
function(rk_fuzz_write_rules)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  get_property(names GLOBAL PROPERTY RK_FUZZ_OBJECT_NAMES)
  set(objects)
  foreach(name IN LISTS names)
    get_property(source GLOBAL PROPERTY RK_FUZZ_OBJECT_${name}_SOURCE)
    get_property(includes GLOBAL PROPERTY RK_FUZZ_OBJECT_${name}_INCLUDES)
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${source})
    set(object ${CMAKE_BINARY_DIR}/fuzz_objects/${name}.o)
    add_custom_command(
      OUTPUT ${object}
      COMMAND ${RK_CLANGXX} ${RK_FUZZ_FLAGS} -fsanitize=fuzzer-no-link ${includes} -MD -MF ${object}.d
              -c ${source} -o ${object}
      DEPENDS ${source}
      DEPFILE ${object}.d
      COMMENT "Compiling ${relative} for the fuzz targets")
    list(APPEND objects ${object})
  endforeach()
  add_custom_target(rk_fuzz_objects DEPENDS ${objects})

  get_property(targets GLOBAL PROPERTY RK_FUZZ_TARGETS)
  foreach(target IN LISTS targets)
    foreach(part SOURCE OBJECTS INCLUDES SEEDS)
      get_property(${part} GLOBAL PROPERTY RK_FUZZ_TARGET_${target}_${part})
    endforeach()
    set(fuzzer ${CMAKE_BINARY_DIR}/fuzz/${target})
    add_custom_command(
      OUTPUT ${fuzzer}
      COMMAND ${RK_CLANGXX} ${RK_FUZZ_FLAGS} -fsanitize=fuzzer ${INCLUDES} ${SOURCE} ${OBJECTS} -lpthread
              -o ${fuzzer}
      DEPENDS ${SOURCE} ${OBJECTS}
      COMMENT "Linking the fuzz target ${target}")
    if(SEEDS)
      set(seeds ${CMAKE_BINARY_DIR}/fuzz/seeds/${target})
      add_custom_command(
        OUTPUT ${seeds}.list
        COMMAND ${SEEDS} ${target} ${seeds} ${seeds}.list
        DEPENDS ${SEEDS}
        COMMENT "Writing the seed inputs of ${target}")
      add_custom_target(${target} ALL DEPENDS ${fuzzer} ${seeds}.list)
    else()
      add_custom_target(${target} ALL DEPENDS ${fuzzer})
    endif()
    add_dependencies(${target} rk_fuzz_objects)
  endforeach()
endfunction()
