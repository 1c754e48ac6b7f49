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
