# The linker's libraries, one tier per entry from the bottom up
# (docs/design.md): the base; the subsystems whose classes use each other,
# which so may include and link each other ("peers:"); the relocation
# passes, over all of them; what every back end shares; the families of
# several back ends; the back ends, each on its own; and the schedule with
# the run that starts it, under the programs. A
# tier names its folders, each with the libraries and programs built there
# ("folder:library,library"). A folder may include and link only what its
# own folder (or, among peers, its tier) holds, the tiers before its own,
# libtrove (utility/) and the system's. A new folder of the linker joins its
# tier here; a new back end joins linker_back_ends (linker/CMakeLists.txt)
# and the back ends' tier.
set(LINKER_LAYERS
  "linker/base:linker_base"
  "peers: linker/options:linker_options linker/input:linker_input linker/symbols:linker_symbols linker/output:linker_output linker/debug:linker_debug linker/script:linker_script linker/incremental:linker_incremental"
  "linker/relocs:linker_relocs"
  "linker/targets:linker_targets"
  "linker/targets/x86-common:linker_target_x86_common"
  "linker/targets/aarch64:linker_target_aarch64 linker/targets/x86-64:linker_target_x86_64 linker/targets/i386:linker_target_i386 linker/targets/arm:linker_target_arm linker/targets/tilegx:linker_target_tilegx linker/targets/sparc:linker_target_sparc linker/targets/s390:linker_target_s390 linker/targets/mips:linker_target_mips linker/targets/powerpc:linker_target_powerpc linker/targets/test:linker_target_test"
  "linker:linker_driver,quarry,quarry-test-target")

# Called once every folder is added: a link from a library to one of a tier
# above its own, or across its tier where the tier is not of peers, a
# library the list names that no folder builds, or a back end the list
# leaves out, stops the configuration.
function(check_linker_layers)
  set(_all "")
  foreach(_tier ${LINKER_LAYERS})
    string(REGEX REPLACE "^peers: " "" _tier "${_tier}")
    string(REGEX REPLACE "[^ ]*:" "" _libraries "${_tier}")
    string(REGEX REPLACE "[ ,]" ";" _libraries "${_libraries}")
    list(APPEND _all ${_libraries})
  endforeach()
  foreach(_back_end ${linker_back_ends})
    string(REPLACE "-" "_" _name ${_back_end})
    list(FIND _all linker_target_${_name} _listed)
    if(_listed EQUAL -1)
      message(FATAL_ERROR "the back end ${_back_end} has no place in cmake/LinkerLayers.cmake")
    endif()
  endforeach()
  set(_below "")
  foreach(_tier ${LINKER_LAYERS})
    set(_peers FALSE)
    if(_tier MATCHES "^peers: ")
      set(_peers TRUE)
      string(REGEX REPLACE "^peers: " "" _tier "${_tier}")
    endif()
    string(REGEX REPLACE "[^ ]*:" "" _tier_libraries "${_tier}")
    string(REGEX REPLACE "[ ,]" ";" _tier_libraries "${_tier_libraries}")
    string(REPLACE " " ";" _folders "${_tier}")
    foreach(_folder ${_folders})
      string(REGEX REPLACE "^[^:]*:" "" _own "${_folder}")
      string(REPLACE "," ";" _own "${_own}")
      set(_allowed ${_below} ${_own})
      if(_peers)
        list(APPEND _allowed ${_tier_libraries})
      endif()
      foreach(_library ${_own})
        if(NOT TARGET ${_library})
          message(FATAL_ERROR "no folder of the linker builds ${_library}, which cmake/LinkerLayers.cmake names")
        endif()
        get_target_property(_links ${_library} LINK_LIBRARIES)
        if(_links)
          foreach(_link ${_links})
            list(FIND _all "${_link}" _is_layer)
            list(FIND _allowed "${_link}" _is_allowed)
            if(_is_layer GREATER -1 AND _is_allowed EQUAL -1)
              message(FATAL_ERROR "${_library} links ${_link}, a library not below it in the linker's layers")
            endif()
          endforeach()
        endif()
      endforeach()
    endforeach()
    list(APPEND _below ${_tier_libraries})
  endforeach()
endfunction()

if(TOOLCHAIN_TESTS)
  set(_linker_tiers "")
  foreach(_tier ${LINKER_LAYERS})
    string(REGEX MATCH "^peers: " _peers "${_tier}")
    string(REGEX REPLACE "^peers: " "" _tier "${_tier}")
    string(REGEX REPLACE ":[^ ]*" "" _folders "${_tier}")
    list(APPEND _linker_tiers "${_peers}${_folders}")
  endforeach()
  # The same order for the includes: a file of a folder, tests, probes and
  # fuzz entries aside, includes headers of its own folder (among peers, of
  # its tier) and of the tiers below only, and no source file.
  add_test(NAME LinkerLayers.IncludesFollowOrder
           COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/include-layers.sh "the linker's layers" ${PROJECT_SOURCE_DIR}
                   ${_linker_tiers} linker/fuzz)
  # The check fails on a tree with an include up a tier, across a tier of
  # single folders or of a source file, and passes the same tree without.
  add_test(NAME LinkerLayers.CheckFindsUpwardIncludes
           COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/include-layers-test.sh peers)
endif()
