# Links that depend on the order of archives on the line.
#
# A linker with the traditional archive rule takes a member only for the
# references made before the archive on its command line. ld.lld, which the
# tree links with, takes members in any order, so a library that uses
# another without saying so in CMake still links here and fails for everyone
# who links the tree with another linker (quarry among them). --warn-backrefs
# reports exactly the references that rule cannot resolve; made fatal, a
# missing library edge stops the build here too.
#
#   toolchain_link_order_options(OUT)
#     sets OUT to the link options of the check, or to nothing where the
#     link is not lld's (a linker given with --ld-path or a toolchain file
#     keeps the traditional rule and finds such a fault by itself).

option(TOOLCHAIN_LINK_ORDER_CHECK "Fail a link that needs an archive listed after its use" ON)

function(toolchain_link_order_options out)
  set(_options "")
  if(TOOLCHAIN_LINK_ORDER_CHECK AND NOT TOOLCHAIN_LINKER
     AND NOT "${CMAKE_EXE_LINKER_FLAGS} ${CMAKE_SHARED_LINKER_FLAGS}" MATCHES "--ld-path=")
    set(_options "LINKER:--warn-backrefs" "LINKER:--fatal-warnings")
  endif()
  set(${out} ${_options} PARENT_SCOPE)
endfunction()
