# cmake --install: every program of the toolchain that this tree builds goes
# to bin/, and ld.quarry beside quarry, so that "clang -fuse-ld=quarry" finds
# the linker on the PATH. Included last, when every program's target exists.
set(toolchain_programs quarry satchel orx orx++ orxfortran prepx hexlens dissect symlist hdrtweak)
foreach(program ${toolchain_programs})
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION bin)
  endif()
endforeach()
if(TARGET quarry)
  # A relative link, so the installed tree can move; listed in the install
  # manifest like every other file installed: by its path under the prefix,
  # without DESTDIR, so that an uninstall by the manifest removes it too.
  install(CODE "set(_ld \"\${CMAKE_INSTALL_PREFIX}/bin/ld.quarry\")
    message(STATUS \"Installing: \$ENV{DESTDIR}\${_ld}\")
    file(CREATE_LINK quarry \"\$ENV{DESTDIR}\${_ld}\" SYMBOLIC)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${_ld}\")")
endif()
# The CMake toolchain file that builds a project with the installed
# drivers, and the Fortran and C rules it reads beside it: from
# P/share/orx/cmake it finds the drivers in P/bin.
install(FILES ${CMAKE_SOURCE_DIR}/cmake/orx-aarch64.cmake ${CMAKE_SOURCE_DIR}/cmake/orx-fortran-rules.cmake
        ${CMAKE_SOURCE_DIR}/cmake/orx-c-rules.cmake DESTINATION share/orx/cmake)

# What the compiler drivers start (the compilers proper, the assembler, the
# link wrapper and the link-time plug-in) and the start files and runtime
# libraries they link, in the places the build tree already gives them
# (libexec/orx/MACHINE/VERSION and lib/orx/MACHINE/VERSION under the prefix),
# where the installed drivers look for them.
set(orx_started_programs orx_ckern1_adapter orx_ckern1plus_adapter orx_fkern1_adapter orx_as_adapter
    orx_gatherer_adapter orx_kelvane_adapter)
foreach(program ${orx_started_programs} orx_ltobeam_plugin)
  if(TARGET ${program})
    if(program STREQUAL orx_ltobeam_plugin)
      get_target_property(_dir ${program} LIBRARY_OUTPUT_DIRECTORY)
    else()
      get_target_property(_dir ${program} RUNTIME_OUTPUT_DIRECTORY)
    endif()
    file(RELATIVE_PATH _libexec ${CMAKE_BINARY_DIR} ${_dir})
    install(TARGETS ${program} RUNTIME DESTINATION ${_libexec} LIBRARY DESTINATION ${_libexec})
  endif()
endforeach()
# orxfortran's runtime spec file and libraries (NAME=FILE) are installed on
# their own below, so the copy of the build tree's runtime directory leaves
# them out.
set(_fortran_files)
set(_fortran_excluded)
if(TARGET orx_fkern1_adapter)
  get_property(_fortran_files GLOBAL PROPERTY ORX_FORTRAN_INSTALL_FILES)
  foreach(_file ${_fortran_files})
    string(REGEX MATCH "^([^=]+)=" _ "${_file}")
    list(APPEND _fortran_excluded PATTERN ${CMAKE_MATCH_1} EXCLUDE)
  endforeach()
endif()
if(DEFINED _libexec)
  string(REGEX REPLACE "^libexec/" "lib/" _runtime ${_libexec})
  if(IS_DIRECTORY ${CMAKE_BINARY_DIR}/${_runtime})
    # The links to the cross files stay links: they name the files of
    # Debian's cross packages, which the machine the install goes to has.
    install(DIRECTORY ${CMAKE_BINARY_DIR}/${_runtime}/ DESTINATION ${_runtime} USE_SOURCE_PERMISSIONS
            ${_fortran_excluded})
  endif()
endif()
# The Fortran runtime libraries are copied whole, wherever the build tree's
# links point (a tree install-deps.sh unpacked, which no package owns): the
# installed orxfortran links without it. A link left at their place by an
# older install looks up to date to install(FILES) and would stay.
if(TARGET orx_fkern1_adapter)
  get_property(_machine GLOBAL PROPERTY ORX_MACHINE_DIR)
  foreach(_file ${_fortran_files})
    string(REGEX MATCH "^([^=]+)=(.*)$" _ "${_file}")
    set(_name ${CMAKE_MATCH_1})
    get_filename_component(_real "${CMAKE_MATCH_2}" REALPATH)
    install(CODE "set(_old \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/orx/${_machine}/${_name}\")
      if(IS_SYMLINK \"\${_old}\")
        file(REMOVE \"\${_old}\")
      endif()")
    install(FILES "${_real}" DESTINATION lib/orx/${_machine} RENAME ${_name})
  endforeach()
endif()
