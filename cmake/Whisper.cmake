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

# The libraries Scripts/setup_whisper built beside whisper-cli are linked as
# they are (-O3, CPU only, no debug info), so every build folder of ours,
# the checked one included, shares one copy instead of compiling its own.
set(QUILVO_WHISPER_BUILD "${QUILVO_WHISPER_ROOT}/build")
# OpenMP is the compute threads' runtime: linked, never compiled into our code.
find_package(OpenMP REQUIRED COMPONENTS CXX)
function(quilvo_whisper_library name file)
  add_library(${name} STATIC IMPORTED GLOBAL)
  set_target_properties(${name} PROPERTIES IMPORTED_LOCATION "${QUILVO_WHISPER_BUILD}/${file}")
  if(NOT EXISTS "${QUILVO_WHISPER_BUILD}/${file}")
    message(FATAL_ERROR "${file} is missing: run Scripts/setup_whisper")
  endif()
endfunction()
quilvo_whisper_library(quilvo_ggml_base ggml/src/libggml-base.a)
quilvo_whisper_library(quilvo_ggml_cpu ggml/src/libggml-cpu.a)
quilvo_whisper_library(quilvo_ggml ggml/src/libggml.a)
quilvo_whisper_library(whisper src/libwhisper.a)
set_target_properties(quilvo_ggml_base PROPERTIES
  INTERFACE_LINK_LIBRARIES "Threads::Threads;m;${CMAKE_DL_LIBS}")
set_target_properties(quilvo_ggml_cpu PROPERTIES
  INTERFACE_LINK_LIBRARIES "quilvo_ggml_base;$<LINK_ONLY:OpenMP::OpenMP_CXX>")
set_target_properties(quilvo_ggml PROPERTIES INTERFACE_LINK_LIBRARIES "quilvo_ggml_cpu;quilvo_ggml_base")
set_target_properties(whisper PROPERTIES
  INTERFACE_LINK_LIBRARIES "quilvo_ggml;quilvo_ggml_base"
  INTERFACE_INCLUDE_DIRECTORIES "${QUILVO_WHISPER_SOURCE}/include;${QUILVO_WHISPER_SOURCE}/ggml/include")
# Linked (and built into whisper-cli) from the source's own licence.
quilvo_notice(whisper.cpp LICENSE_FILE "${QUILVO_WHISPER_SOURCE}/LICENSE")
set_target_properties(whisper quilvo_ggml quilvo_ggml_base quilvo_ggml_cpu PROPERTIES QUILVO_NOTICE whisper.cpp)
# Their headers are not ours to warn about.
set_target_properties(whisper PROPERTIES
  INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${QUILVO_WHISPER_SOURCE}/include;${QUILVO_WHISPER_SOURCE}/ggml/include")

# The app runs whisper-cli from beside its own binary.
add_custom_command(
  OUTPUT "${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/whisper-cli"
  COMMAND ${CMAKE_COMMAND} -E copy_if_different "${QUILVO_WHISPER_CLI_BUILT}" "${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/whisper-cli"
  DEPENDS "${QUILVO_WHISPER_CLI_BUILT}"
  COMMENT "Placing whisper-cli beside Quilvo")
add_custom_target(whisper_cli_beside_app ALL DEPENDS "${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/whisper-cli")
