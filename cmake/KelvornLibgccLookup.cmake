# A start-up without a search for a shared libgcc.
#
#   kelvorn_answer_libgcc_lookup(TARGET)
#
# links base/libgcc_lookup.cpp into TARGET (an executable or a DLL that links libgcc
# statically, as all of ours do) and routes the GetModuleHandleA of TARGET's own code
# through it: the C runtime's start-up asks whether a shared libgcc is loaded before it
# registers the unwind tables, and the answer is always no. Every other name reaches the
# real function. ld puts the target's leading underscore in front of the __wrap_ and
# __real_ names, hence the symbol's spelling here and in the source.
function(kelvorn_answer_libgcc_lookup target)
  target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/base/libgcc_lookup.cpp)
  target_link_options(${target} PRIVATE "-Wl,--wrap=_imp__GetModuleHandleA@4")
endfunction()
