# The folders of src/ are layers, each using only those below it:
#   platform <- contestants, sysinfo <- harness <- count <- records <- history <- ui <- app,
#   and harness <- fuzz <- app.
# The harness is itself in rooms, layered the same way:
#   harness/core <- validate <- measure <- loaded <- workbench.
# Each layer's target puts on its include path a folder that holds a link to
# that layer alone, so "layer/file.h" (or "harness/room/file.h") resolves only
# for code that links the layer's target: an include that reaches up or
# sideways fails to compile.
function(morvane_layer_include_root target layer)
  string(REPLACE "/" "_" root_name ${layer})
  set(root ${PROJECT_BINARY_DIR}/include_roots/${root_name})
  get_filename_component(link_folder ${root}/${layer} DIRECTORY)
  file(MAKE_DIRECTORY ${link_folder})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${layer} ${root}/${layer} SYMBOLIC)
  get_target_property(kind ${target} TYPE)
  if(kind STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()
