# Warnings for Quilvo's own targets only; dependencies keep their own flags.
# A checked build (QUILVO_SANITIZE, e.g. "address,undefined") instruments the
# same targets: whisper.cpp stays plain so its compute runs at normal speed.
function(quilvo_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(QUILVO_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  if(QUILVO_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=${QUILVO_SANITIZE} -fno-sanitize-recover=all
                                             -fno-omit-frame-pointer
                                             # The instrumentation makes this warning fire where nothing is uninitialised.
                                             -Wno-maybe-uninitialized)
  endif()
endfunction()
