# The start files and runtime libraries the drivers' link names, laid out
# where the drivers look for them (lib/orx/<machine>/<version>/ of the build
# tree), as links to the cross files clang itself links for
# aarch64-linux-gnu. Nothing here names another toolchain's directory or
# library: clang is asked for every path, and the runtime libraries are read
# off the link lines it would run, by their place in those lines.
set(ORX_RUNTIME_DIR ${CMAKE_BINARY_DIR}/lib/orx/${ORX_MACHINE_DIR})
set(_cross --target=aarch64-linux-gnu)
set(_probe ${CMAKE_BINARY_DIR}/orx-runtime-probe.c)
file(WRITE ${_probe} "int main(void) { return 0; }\n")

# The cross file NAME as clang finds it, or empty when clang does not.
function(orx_cross_file name out)
  execute_process(COMMAND ${_clang} ${_cross} -print-file-name=${name}
                  OUTPUT_VARIABLE _path OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(IS_ABSOLUTE "${_path}" AND EXISTS "${_path}")
    get_filename_component(_path "${_path}" REALPATH)
    set(${out} "${_path}" PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

# The -l names, in order, of the link line clang would run with FLAGS.
function(orx_link_libraries out)
  execute_process(COMMAND ${_clang} ${_cross} -fuse-ld=lld "-###" ${ARGN} ${_probe}
                  ERROR_VARIABLE _lines OUTPUT_QUIET)
  string(REGEX MATCHALL "\"-l[^\"]+\"" _names "${_lines}")
  set(_list)
  foreach(_n ${_names})
    string(REGEX REPLACE "^\"-l(.*)\"$" "\\1" _n "${_n}")
    list(APPEND _list ${_n})
  endforeach()
  set(${out} "${_list}" PARENT_SCOPE)
endfunction()

# A shared library given as a link script stands for the shared object it
# names first; the link holds the static part on its own.
function(orx_shared_object path out)
  file(READ "${path}" _head LIMIT 512 HEX)
  if(_head MATCHES "^7f454c46")
    set(${out} "${path}" PARENT_SCOPE)
    return()
  endif()
  file(READ "${path}" _text LIMIT 4096)
  string(REGEX MATCH "[A-Za-z0-9_+.-]+\\.so\\.[0-9.]+" _object "${_text}")
  set(${out} "" PARENT_SCOPE)
  if(_object)
    orx_cross_file(${_object} _found)
    set(${out} "${_found}" PARENT_SCOPE)
  endif()
endfunction()

set(ORX_RUNTIME_LINKS)

# Records the link NAME to the cross file FILE when clang finds it (a
# shared library's script resolved to its shared object).
macro(orx_runtime_link name file)
  orx_cross_file(${file} _path)
  if(_path AND "${file}" MATCHES "\\.so$")
    orx_shared_object("${_path}" _path)
  endif()
  if(_path)
    list(APPEND ORX_RUNTIME_LINKS "${name}=${_path}")
  endif()
endmacro()
foreach(_start crt1.o crti.o crtn.o Scrt1.o rcrt1.o gcrt1.o crtbegin.o crtend.o crtbeginS.o crtendS.o crtbeginT.o
               crtfastmath.o)
  orx_runtime_link(${_start} ${_start})
endforeach()

# The cross C library's directory (where its start file is), which the
# link wrapper searches after the driver's own directories.
orx_cross_file(crt1.o _path)
if(_path)
  get_filename_component(ORX_CROSS_LIBC_DIR "${_path}" DIRECTORY)
else()
  set(ORX_CROSS_LIBC_DIR "${ORX_RUNTIME_DIR}")
endif()

# The C link reads "RUNTIME --as-needed SHARED-RUNTIME ...", the static one
# "RUNTIME EH-RUNTIME C", the C++ one starts with the C++ library.
orx_link_libraries(_dynamic)
orx_link_libraries(_static -static)
execute_process(COMMAND ${_clang} ${_cross} -fuse-ld=lld --driver-mode=g++ "-###" ${_probe}
                ERROR_VARIABLE _cxx_lines OUTPUT_QUIET)
string(REGEX MATCH "\"-l([^\"]+)\"" _cxx_first "${_cxx_lines}")
set(_cxx_name "${CMAKE_MATCH_1}")
list(LENGTH _dynamic _dynamic_count)
list(LENGTH _static _static_count)
if(_dynamic_count GREATER 1 AND _static_count GREATER 1 AND NOT _cxx_name STREQUAL "")
  list(GET _dynamic 0 _runtime)
  list(GET _dynamic 1 _shared_runtime)
  list(GET _static 1 _eh_runtime)
  orx_runtime_link(liborx.a lib${_runtime}.a)
  orx_runtime_link(liborx_eh.a lib${_eh_runtime}.a)
  orx_runtime_link(liborx_s.so lib${_shared_runtime}.so)
  orx_runtime_link(libplusrt.so lib${_cxx_name}.so)
  # The C++ library's static form, for -static links.
  orx_runtime_link(libplusrt.a lib${_cxx_name}.a)
endif()

# The C++ runtime's directory, where clang finds the C++ library (not
# where a link there leads): it also holds the runtime libraries that
# programs name on the line. The drivers search it, and the C library's
# directory, after their own for libraries and -print-file-name.
set(ORX_CXX_RUNTIME_DIR "")
if(NOT _cxx_name STREQUAL "")
  execute_process(COMMAND ${_clang} ${_cross} -print-file-name=lib${_cxx_name}.so
                  OUTPUT_VARIABLE _cxx_path OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(IS_ABSOLUTE "${_cxx_path}" AND EXISTS "${_cxx_path}")
    get_filename_component(_cxx_dir "${_cxx_path}" DIRECTORY)
    get_filename_component(ORX_CXX_RUNTIME_DIR "${_cxx_dir}" REALPATH)
  endif()
endif()
set(_searched_dirs)
foreach(_dir ORX_CXX_RUNTIME_DIR ORX_CROSS_LIBC_DIR)
  if(NOT "${${_dir}}" STREQUAL "" AND NOT "${${_dir}}" STREQUAL "${ORX_RUNTIME_DIR}")
    list(APPEND _searched_dirs "${_dir}=\"${${_dir}}/\"")
  endif()
endforeach()
target_compile_definitions(driver_core PRIVATE ${_searched_dirs})
# The suite checks the drivers' answers against these, as configured: the
# answers clang gives later change with what is installed since.
if(TARGET driver_interop_test)
  string(REPLACE ";" ":" _recorded_dirs "${ORX_CXX_RUNTIME_DIR};${ORX_CROSS_LIBC_DIR}")
  target_compile_definitions(driver_interop_test PRIVATE ORX_LIBRARY_DIRS="${_recorded_dirs}")
endif()

file(MAKE_DIRECTORY ${ORX_RUNTIME_DIR})
foreach(_link ${ORX_RUNTIME_LINKS})
  string(REGEX MATCH "^([^=]+)=(.*)$" _ "${_link}")
  file(CREATE_LINK "${CMAKE_MATCH_2}" "${ORX_RUNTIME_DIR}/${CMAKE_MATCH_1}" SYMBOLIC)
endforeach()
if(NOT ORX_RUNTIME_LINKS)
  message(STATUS "No aarch64-linux-gnu cross files: orx can compile but not link programs")
endif()

# The system header directories clang searches for LANGUAGE (c or c++),
# in its order, with FLAGS: each once, as a real path.
function(orx_search_list out language)
  execute_process(COMMAND ${_clang} ${ARGN} -E -v -x ${language} ${_probe} -o /dev/null
                  ERROR_VARIABLE _search OUTPUT_QUIET)
  string(REGEX MATCH "#include <\\.\\.\\.> search starts here:\n(.*)End of search list" _ "${_search}")
  string(REGEX REPLACE "\n" ";" _dirs "${CMAKE_MATCH_1}")
  set(_list)
  foreach(_d ${_dirs})
    string(STRIP "${_d}" _d)
    if(_d AND IS_DIRECTORY "${_d}")
      get_filename_component(_d "${_d}" REALPATH)
      list(APPEND _list "${_d}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES _list)
  set(${out} "${_list}" PARENT_SCOPE)
endfunction()

# The compilers search clang's own headers and the cross ones; whatever
# the host's compilation would also search (its C library's headers) is
# left out, so no host header stands in for a missing cross one.
execute_process(COMMAND ${_clang} -print-resource-dir OUTPUT_VARIABLE _resource OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(_resource_include "${_resource}/include" REALPATH)
# -print-file-name=include names the compilers' own headers, as it does
# for clang.
if(IS_DIRECTORY "${_resource_include}")
  file(CREATE_LINK "${_resource_include}" "${ORX_RUNTIME_DIR}/include" SYMBOLIC)
endif()
orx_search_list(_host_dirs c)
list(REMOVE_ITEM _host_dirs "${_resource_include}")
orx_search_list(ORX_C_SYSTEM_DIRS c ${_cross})
orx_search_list(ORX_CXX_SYSTEM_DIRS c++ ${_cross} --driver-mode=g++)
if(_host_dirs)
  list(REMOVE_ITEM ORX_C_SYSTEM_DIRS ${_host_dirs})
  list(REMOVE_ITEM ORX_CXX_SYSTEM_DIRS ${_host_dirs})
endif()
