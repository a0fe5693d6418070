# Every contestant routine carries an instruction-set label. These helpers make the
# compiler keep to it: portable and IA32 code gets no vector instructions of the
# compiler's own, MMX/SSE code is compiled without SSE2 so MMX intrinsics really
# use MM registers (with SSE2 on, g++ lowers them to XMM code).
function(morvane_instruction_set isa)
  if(isa STREQUAL "IA32" OR isa STREQUAL "PORTABLE")
    set(flags -mgeneral-regs-only)
  elseif(isa STREQUAL "MMX" OR isa STREQUAL "SSE")
    set(flags -mno-sse2)
  elseif(isa STREQUAL "SSE2")
    set(flags)
  else()
    message(FATAL_ERROR "unknown instruction set ${isa}")
  endif()
  set_source_files_properties(${ARGN} DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    PROPERTIES COMPILE_OPTIONS "${flags}")
endfunction()
