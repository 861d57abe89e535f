# Sourced by run.sh and test.sh: configure BUILD_FOLDER [CMAKE_OPTIONS...]
# configures a build with Ninja and ccache when the machine has them. A
# folder first configured with another generator is configured afresh.
configure() {
  local build=$1
  shift
  local extra=()
  if command -v ninja >/dev/null; then
    if [[ -f "$build/CMakeCache.txt" ]] && ! grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja$' "$build/CMakeCache.txt"; then
      rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
    fi
    extra+=(-G Ninja)
  fi
  if command -v ccache >/dev/null; then
    extra+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  cmake -S . -B "$build" "${extra[@]}" "$@" >/dev/null
}
