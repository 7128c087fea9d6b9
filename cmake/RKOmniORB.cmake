# omniORB 4, found once for the whole build: the reference server is built on it
# and the ORB's interop tests talk to a small omniORB server.
#
# Sets RK_OMNIORB_FOUND and, when it is true, gives the imported target
# PkgConfig::RK_OMNIORB (omniORB4 and omnithread4) and the function
#   rk_omniidl(<out-var> <idl> <output-dir> [ANY])
# which generates the C++ stubs and skeletons of an IDL file (<name>.hh and
# <name>SK.cc, listed in <out-var>); ANY adds the Any insertion operators.
find_program(RK_OMNIIDL omniidl)
find_package(PkgConfig)
set(RK_OMNIORB_FOUND FALSE)
if(RK_OMNIIDL AND PkgConfig_FOUND)
  pkg_check_modules(RK_OMNIORB IMPORTED_TARGET GLOBAL omniORB4 omnithread4)
endif()
if(NOT RK_OMNIIDL OR NOT RK_OMNIORB_FOUND)
  set(RK_OMNIORB_FOUND FALSE)
  message(STATUS "omniORB 4 (omniidl, libomniorb4-dev) not found: no reference server, no interop tests")
  return()
endif()

function(rk_omniidl out_var idl out_dir)
  cmake_parse_arguments(A "ANY" "" "" ${ARGN})
  get_filename_component(base "${idl}" NAME_WE)
  set(outputs "${out_dir}/${base}.hh" "${out_dir}/${base}SK.cc")
  set(flags -bcxx)
  if(A_ANY)
    list(APPEND flags -Wba)
  endif()
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND ${CMAKE_COMMAND} -E make_directory "${out_dir}"
    COMMAND ${RK_OMNIIDL} ${flags} -C "${out_dir}" "${idl}"
    DEPENDS "${idl}"
    COMMENT "omniidl ${base}.idl"
    VERBATIM)
  set(${out_var} ${outputs} PARENT_SCOPE)
endfunction()
