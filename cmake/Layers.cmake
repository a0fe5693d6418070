# The folders of src/ are layers: platform <- contestants, sysinfo <- harness <- records <- history <- ui
# <- app. Each layer's target puts on its include path a folder that holds a link
# to that layer alone, so "layer/file.h" resolves only for code that links the
# layer's target: an include that reaches up or sideways fails to compile.
function(morvane_layer_include_root target layer)
  set(root ${PROJECT_BINARY_DIR}/include_roots/${layer})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${layer} ${root}/${layer} SYMBOLIC)
  get_target_property(kind ${target} TYPE)
  if(kind STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()
