# Shared build settings for every target of the project.
set(RK_WARNING_FLAGS -Wall -Wextra -Wno-unused-parameter)
if(RK_WERROR)
  list(APPEND RK_WARNING_FLAGS -Werror)
endif()

# rk_library(<name> [SOURCES ...] [DEPS ...] [INCLUDE <dir>])
# A static, position-independent library that ends up inside libRavikAPI11.so.
function(rk_library name)
  cmake_parse_arguments(A "" "INCLUDE" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_compile_options(${name} PRIVATE ${RK_WARNING_FLAGS})
  if(A_INCLUDE)
    target_include_directories(${name} PUBLIC ${A_INCLUDE})
  endif()
  if(A_DEPS)
    target_link_libraries(${name} PUBLIC ${A_DEPS})
  endif()
endfunction()

# Seed of the shuffled whole-program runs: 0 takes a fresh one each run (the program prints it as
# "Randomizing tests' orders with a seed of N"; --gtest_random_seed=N repeats that order).
set(RK_TEST_SHUFFLE_SEED 0 CACHE STRING "Seed of the shuffled test runs (0: a new one each run)")

# rk_test(<name> SOURCES ... [DEPS ...] [LABELS ...] [ENVIRONMENT <VAR=value>...])
# A GoogleTest executable whose cases are registered with CTest one by one (each passes alone),
# and once more as the whole program in shuffled order (<name>.Shuffled: each passes after any
# other). The CTest time-outs only catch a hang: a case that takes seconds alone takes many
# times that on a machine loaded far beyond its cores.
function(rk_test name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;LABELS;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_compile_options(${name} PRIVATE ${RK_WARNING_FLAGS})
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  set(environment)
  if(A_ENVIRONMENT)
    set(environment ENVIRONMENT "${A_ENVIRONMENT}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 PROPERTIES LABELS "${A_LABELS}" TIMEOUT 1500 ${environment})
  add_test(NAME ${name}.Shuffled COMMAND ${name} --gtest_shuffle --gtest_random_seed=${RK_TEST_SHUFFLE_SEED})
  set_tests_properties(${name}.Shuffled PROPERTIES LABELS "${A_LABELS};shuffled" TIMEOUT 3600 ${environment})
endfunction()

# rk_bench(<name> SOURCES ... [DEPS ...])
function(rk_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_compile_options(${name} PRIVATE ${RK_WARNING_FLAGS})
  target_link_libraries(${name} PRIVATE ${A_DEPS} benchmark::benchmark Threads::Threads)
endfunction()
