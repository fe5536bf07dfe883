# Our own code builds warning-free; third-party headers come in as system
# includes (see QmrDeps.cmake) so their warnings do not drown ours.
function(qmr_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
endfunction()
