# Warnings for Quilvo's own targets only; dependencies keep their own flags.
function(quilvo_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(QUILVO_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
