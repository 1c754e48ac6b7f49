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
  # A relative link, so the installed tree can move.
  install(CODE "file(CREATE_LINK quarry \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/ld.quarry\" SYMBOLIC)")
endif()

# orxfortran's compiler proper where the installed drivers look for their
# programs, and its runtime spec file and libraries where they look for
# their libraries.
if(TARGET orx_fkern1_adapter)
  get_property(_machine GLOBAL PROPERTY ORX_MACHINE_DIR)
  install(TARGETS orx_fkern1_adapter RUNTIME DESTINATION libexec/orx/${_machine})
  get_property(_fortran_files GLOBAL PROPERTY ORX_FORTRAN_INSTALL_FILES)
  foreach(_file ${_fortran_files})
    string(REGEX MATCH "^([^=]+)=(.*)$" _ "${_file}")
    install(FILES "${CMAKE_MATCH_2}" DESTINATION lib/orx/${_machine} RENAME ${CMAKE_MATCH_1})
  endforeach()
endif()
