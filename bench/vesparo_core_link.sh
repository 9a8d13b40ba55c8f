# Sourced by the bench scripts that link libVesparoCore.a from an existing
# build. The library's one moc object refers to every QObject class, so
# linking any part of it brings in the whole library and everything it links:
# keep this list in step with VesparoCore/CMakeLists.txt.
#   build_core_bench <source.cpp> <output>
core_libs="Qt6Core Qt6Gui Qt6Network Qt6Multimedia Qt6DBus Qt6Concurrent sqlite3 soxr enchant-2
  atspi-2 glib-2.0 gobject-2.0 x11 xtst xi x11-xcb xcb"

build_core_bench() {
  # shellcheck disable=SC2086
  g++ -std=c++20 -O2 -fPIC -I"$root/VesparoCore" $(pkg-config --cflags $core_libs) \
    "$1" "$build/VesparoCore/libVesparoCore.a" "$build/speech-worker/libquilvo_model_header.a" \
    $(pkg-config --libs $core_libs) -lqt6keychain -lpthread -o "$2"
}
