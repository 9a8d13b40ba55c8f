# whisper.cpp comes from Scripts/setup_whisper, which fetches and verifies the
# pinned source into the cache folder and builds whisper-cli there.
set(QUILVO_WHISPER_VERSION 1.9.1)
set(QUILVO_CACHE_DIR "${CMAKE_SOURCE_DIR}/.cache" CACHE PATH "Where Scripts/setup_whisper keeps whisper.cpp")
if(DEFINED ENV{QUILVO_CACHE_DIR})
  set(QUILVO_CACHE_DIR "$ENV{QUILVO_CACHE_DIR}")
endif()
set(QUILVO_WHISPER_ROOT "${QUILVO_CACHE_DIR}/whisper.cpp-${QUILVO_WHISPER_VERSION}")
set(QUILVO_WHISPER_SOURCE "${QUILVO_WHISPER_ROOT}/src")
set(QUILVO_WHISPER_CLI_BUILT "${QUILVO_WHISPER_ROOT}/build/bin/whisper-cli")

if(NOT EXISTS "${QUILVO_WHISPER_SOURCE}/CMakeLists.txt" OR NOT EXISTS "${QUILVO_WHISPER_CLI_BUILT}")
  message(FATAL_ERROR "whisper.cpp ${QUILVO_WHISPER_VERSION} is not set up: run Scripts/setup_whisper")
endif()

set(BUILD_SHARED_LIBS OFF CACHE BOOL "" FORCE)
set(WHISPER_BUILD_TESTS OFF CACHE BOOL "" FORCE)
set(WHISPER_BUILD_EXAMPLES OFF CACHE BOOL "" FORCE)
set(WHISPER_BUILD_SERVER OFF CACHE BOOL "" FORCE)
set(WHISPER_SDL2 OFF CACHE BOOL "" FORCE)
set(WHISPER_CURL OFF CACHE BOOL "" FORCE)
set(GGML_NATIVE OFF CACHE BOOL "" FORCE)
set(GGML_CCACHE OFF CACHE BOOL "" FORCE)
# The library is always optimised as whisper-cli is (-O3, no debug info),
# whatever our own build type: at -O2 its matrix kernels run slower, and the
# worker is measured against whisper-cli.
block()
  foreach(lang C CXX)
    foreach(config RELWITHDEBINFO MINSIZEREL)
      set(CMAKE_${lang}_FLAGS_${config} "-O3 -DNDEBUG")
    endforeach()
  endforeach()
  add_subdirectory("${QUILVO_WHISPER_SOURCE}" "${CMAKE_BINARY_DIR}/whisper.cpp" EXCLUDE_FROM_ALL SYSTEM)
endblock()

# The app runs whisper-cli from beside its own binary.
add_custom_command(
  OUTPUT "${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/whisper-cli"
  COMMAND ${CMAKE_COMMAND} -E copy_if_different "${QUILVO_WHISPER_CLI_BUILT}" "${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/whisper-cli"
  DEPENDS "${QUILVO_WHISPER_CLI_BUILT}"
  COMMENT "Placing whisper-cli beside Quilvo")
add_custom_target(whisper_cli_beside_app ALL DEPENDS "${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/whisper-cli")
