# The drivers' libraries, one per folder, from the bottom up. Each library
# is named for its folder ('/' and '-' become '_') and may link and include
# only the libraries before it, libtrove (utility/) and the system's. A new
# folder of the drivers joins the list at its place; the driver programs
# (bin/) sit on top of the language hooks.
set(COMPILER_LAYERS
  utility/drivers
  utility/drivers-common
  preprocessor
  diagnostics/backtrace
  diagnostics
  driver/options
  driver/core
  driver/lang)

function(compiler_layer_library folder out)
  string(REGEX REPLACE "[/-]" "_" _name "${folder}")
  set(${out} ${_name} PARENT_SCOPE)
endfunction()

# Called once every folder is added: a link from a layer to one above it (a
# cycle in the making) or a library not named for its folder stops the
# configuration.
function(check_compiler_layers)
  set(_all_layers "")
  foreach(_folder ${COMPILER_LAYERS})
    compiler_layer_library(${_folder} _library)
    list(APPEND _all_layers ${_library})
  endforeach()
  set(_below "")
  foreach(_folder ${COMPILER_LAYERS})
    compiler_layer_library(${_folder} _library)
    if(NOT TARGET ${_library})
      message(FATAL_ERROR "${_folder}/ defines no library ${_library}: a library is named for its folder")
    endif()
    get_target_property(_links ${_library} LINK_LIBRARIES)
    if(_links)
      foreach(_link ${_links})
        list(FIND _all_layers "${_link}" _is_layer)
        list(FIND _below "${_link}" _is_below)
        if(_is_layer GREATER -1 AND _is_below EQUAL -1)
          message(FATAL_ERROR "${_library} links ${_link}, a library not below it in the drivers' layers")
        endif()
      endforeach()
    endif()
    list(APPEND _below ${_library})
  endforeach()
endfunction()

if(TOOLCHAIN_TESTS)
  # The same order for the includes: a file of a layer, tests and probes
  # aside, includes headers of its own layer and those below only.
  add_test(NAME CompilerLayers.IncludesFollowOrder
           COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/include-layers.sh "the drivers' libraries" ${PROJECT_SOURCE_DIR}
                   ${COMPILER_LAYERS})
  # The check itself fails on a tree with an include that runs up a layer,
  # and passes the same tree without it.
  add_test(NAME CompilerLayers.CheckFindsUpwardIncludes
           COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/include-layers-test.sh layers)
endif()
