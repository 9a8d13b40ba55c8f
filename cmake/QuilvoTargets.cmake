# Warnings for Quilvo's own targets only; dependencies keep their own flags.
# A checked build (QUILVO_SANITIZE, e.g. "address,undefined") instruments the
# same targets: whisper.cpp stays plain so its compute runs at normal speed.
# UNCHECKED leaves a target out of an address-checked build's instrumentation
# (it is compiled as the rest, at the same optimisation level).
function(quilvo_warnings target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "UNCHECKED" "" "")
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(QUILVO_WERROR)
    # A target whose flags differ from its precompiled header's parses the
    # headers itself: slower, not wrong.
    target_compile_options(${target} PRIVATE -Werror -Wno-error=invalid-pch)
  endif()
  if(arg_UNCHECKED AND QUILVO_SANITIZE MATCHES "address")
    target_compile_options(${target} PRIVATE -fno-omit-frame-pointer -O1 -g1)
  elseif(QUILVO_SANITIZE)
    # -O1 -g1: the checks need line numbers, not full debug info, and the
    # checked build must stay quick enough to run on every change.
    target_compile_options(${target} PRIVATE -fsanitize=${QUILVO_SANITIZE} -fno-sanitize-recover=all
                                             -fno-omit-frame-pointer -O1 -g1
                                             # The instrumentation makes this warning fire where nothing is uninitialised.
                                             -Wno-maybe-uninitialized)
    if(QUILVO_SANITIZE MATCHES "address")
      # The generated meta-object code is Qt's, not ours to check: instrumented,
      # it took twice as long to compile. (The precompiled header, made with
      # the instrumentation, would not fit it.) The thread checker keeps it:
      # it must see every access.
      get_target_property(binary_dir ${target} BINARY_DIR)
      set_source_files_properties(${binary_dir}/${target}_autogen/mocs_compilation.cpp TARGET_DIRECTORY ${target}
        PROPERTIES COMPILE_OPTIONS -fno-sanitize=all SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endif()
endfunction()

# Test programs and their helper programs. Their own code is compiled without
# optimisation and, in an address and undefined-behaviour checked build,
# without instrumentation: the sanitizers watch the product code the tests
# drive (the runtime is linked in all the same), and optimising and
# instrumenting the test framework's templates made the tests' own code most
# of either build.
function(quilvo_test_code target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -O0)
  if(QUILVO_WERROR)
    target_compile_options(${target} PRIVATE -Werror -Wno-error=invalid-pch)
  endif()
  if(QUILVO_SANITIZE)
    # What the tests measure of the product's speed, they measure against instrumented code.
    target_compile_definitions(${target} PRIVATE QUILVO_CHECKED_BUILD)
  endif()
  if(QUILVO_SANITIZE MATCHES "thread")
    # The thread checker has to see every access and atomic of both sides to
    # judge a race.
    target_compile_options(${target} PRIVATE -fsanitize=${QUILVO_SANITIZE} -fno-omit-frame-pointer -O1 -g1)
  endif()
endfunction()

# Nearly every file of ours includes the same few hundred Qt and standard
# headers; parsing them once per target instead of once per file is most of
# the build's time.
set(QUILVO_CORE_PRECOMPILED
  <algorithm> <functional> <memory> <optional> <utility> <vector>
  <QByteArray> <QDateTime> <QDir> <QFile> <QFileInfo> <QHash> <QJsonArray> <QJsonDocument>
  <QJsonObject> <QList> <QMap> <QObject> <QPointer> <QSet> <QString> <QStringList> <QTimer> <QUrl>
  <QUuid> <QVariant>)
set(QUILVO_WIDGETS_PRECOMPILED ${QUILVO_CORE_PRECOMPILED}
  <QColor> <QFont> <QHBoxLayout> <QLabel> <QPainter> <QPushButton> <QVBoxLayout> <QWidget>)
set(QUILVO_TESTS_PRECOMPILED ${QUILVO_WIDGETS_PRECOMPILED} <gmock/gmock.h> <gtest/gtest.h>)
function(quilvo_precompile target headers)
  target_precompile_headers(${target} PRIVATE ${${headers}})
endfunction()

# The product libraries compile each folder's files as one: the folder
# parses the shared headers once, and the inline code they hold is generated
# once. By folder, so a file-local name only has to be unique among its
# neighbours. Files that include Xlib stay on their own, since its macros
# (None, Bool, Status) break the Qt headers of any file after them.
function(quilvo_unity target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  # Merged, GCC warns when a lambda or local type captures a file's
  # anonymous-namespace type; each file alone is fine.
  target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  get_target_property(sources ${target} SOURCES)
  foreach(source ${sources})
    if(NOT source MATCHES "\\.cpp$")
      continue()
    endif()
    file(STRINGS ${source} xlib REGEX "^#include <X11/")
    if(NOT xlib)
      get_filename_component(folder ${source} DIRECTORY)
      file(RELATIVE_PATH folder ${CMAKE_CURRENT_SOURCE_DIR} ${folder})
      string(MAKE_C_IDENTIFIER "${folder}" group)
      set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP ${group})
    endif()
  endforeach()
endfunction()

# moc reads every header a class's header includes, the standard library's
# too: that was two thirds of its time, and moc about a seventh of a build's.
# Nothing it writes comes from them (the generated code was the same for
# every class of ours with and without them), so the product libraries run it
# without the compiler's own include folders; Qt's and ours stay.
function(quilvo_moc_without_compiler_headers target)
  get_target_property(moc Qt6::moc LOCATION)
  set(QUILVO_MOC "${moc}")
  set(left_out "")
  foreach(folder ${CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES})
    list(APPEND left_out "\"-I${folder}\"")
  endforeach()
  list(JOIN left_out "|" QUILVO_MOC_LEFT_OUT)
  set(wrapper ${CMAKE_BINARY_DIR}/moc-without-compiler-headers)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/moc-without-compiler-headers.in ${wrapper}
    @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set_target_properties(${target} PROPERTIES AUTOMOC_EXECUTABLE ${wrapper})
endfunction()
