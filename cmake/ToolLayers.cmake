# The ELF tools' libraries, one tier per entry from the bottom up
# (docs/tools.md). A tier names its folders, each with the libraries and
# programs built there ("folder:library,library"). A folder may include and
# link only what its own folder holds, the tiers before its own, libtrove
# (utility/) and the system's: never a folder of its own tier, never one
# above. A new folder of the tools joins its tier here.
set(TOOL_LAYERS
  "platform/elf-tool-common:elftool_common"
  "platform/object-files:object_files tools/common:dwarf_display"
  "platform/disassembler:disassembler tools/object-file-common:objfile_common"
  "tools/debug-info:debug_info"
  "tools/viewer:hexlens_core,hexlens tools/header-editor:hdrtweak_core,hdrtweak tools/symbols:symlist tools/dumper:dumper_core,dissect")

# Called once every folder is added: a link from a folder to another of its
# tier or to one above it, or a library the list names that no folder
# builds, stops the configuration.
function(check_tool_layers)
  set(_all "")
  foreach(_tier ${TOOL_LAYERS})
    string(REGEX REPLACE "[^ ]*:" "" _libraries "${_tier}")
    string(REGEX REPLACE "[ ,]" ";" _libraries "${_libraries}")
    list(APPEND _all ${_libraries})
  endforeach()
  set(_below "")
  foreach(_tier ${TOOL_LAYERS})
    string(REPLACE " " ";" _folders "${_tier}")
    set(_tier_libraries "")
    foreach(_folder ${_folders})
      string(REGEX REPLACE "^[^:]*:" "" _own "${_folder}")
      string(REPLACE "," ";" _own "${_own}")
      foreach(_library ${_own})
        if(NOT TARGET ${_library})
          message(FATAL_ERROR "no folder of the tools builds ${_library}, which cmake/ToolLayers.cmake names")
        endif()
        get_target_property(_links ${_library} LINK_LIBRARIES)
        if(_links)
          foreach(_link ${_links})
            list(FIND _all "${_link}" _is_layer)
            list(FIND _below "${_link}" _is_below)
            list(FIND _own "${_link}" _is_own)
            if(_is_layer GREATER -1 AND _is_below EQUAL -1 AND _is_own EQUAL -1)
              message(FATAL_ERROR "${_library} links ${_link}, a library not below it in the tools' layers")
            endif()
          endforeach()
        endif()
      endforeach()
      list(APPEND _tier_libraries ${_own})
    endforeach()
    list(APPEND _below ${_tier_libraries})
  endforeach()
endfunction()

if(TOOLCHAIN_TESTS)
  string(REGEX REPLACE ":[^ ;]*" "" _tool_tiers "${TOOL_LAYERS}")
  # The same order for the includes: a file of a tier, tests, probes and
  # fuzz entries aside, includes headers of its own folder and of the tiers
  # below only.
  add_test(NAME ToolLayers.IncludesFollowOrder
           COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/include-layers.sh "the tools' layers" ${PROJECT_SOURCE_DIR}
                   ${_tool_tiers})
  # The check itself fails on a tree with an include that runs up a tier or
  # across one, and passes the same tree without it.
  add_test(NAME ToolLayers.CheckFindsUpwardIncludes
           COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/include-layers-test.sh tiers)
endif()
