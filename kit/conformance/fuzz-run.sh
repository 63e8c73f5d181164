#!/bin/sh
# A short libFuzzer run of one plug-in (its NAME_fuzz target, see
# conformance.cmake), built with clang: in this build when the project's
# compiler is clang, else in a clang build of the project of its own
# (BINARY_DIR/plugkit-fuzz, kept for the next run).
#   fuzz-run.sh NAME SOURCE_DIR BINARY_DIR GENERATOR COMPILER_ID [PLUGKIT_DIR]
# PLUGKIT_FUZZ_SECONDS: how long the run lasts (default 10).
# Exit 77: skipped (no clang, or no libFuzzer run-time), with the reason.
set -u
name=$1 src=$2 bin=$3 generator=$4 compiler=$5 kit=${6:-}
seconds=${PLUGKIT_FUZZ_SECONDS:-10}
case $compiler in
  *Clang*) build=$bin ;;
  *)
    command -v clang++ >/dev/null 2>&1 ||
      { echo "SKIPPED: clang is not installed, so no libFuzzer run (Debian: clang and its libclang-rt-NN-dev)"; exit 77; }
    build=$bin/plugkit-fuzz ;;
esac
mkdir -p "$build/plugkit-fuzz-work"
work=$build/plugkit-fuzz-work
printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' >"$work/probe.cpp"
cxx=clang++
[ "$build" = "$bin" ] && cxx=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$bin/CMakeCache.txt")
"$cxx" -fsanitize=fuzzer "$work/probe.cpp" -o "$work/probe" >"$work/probe.log" 2>&1 ||
  { echo "SKIPPED: $cxx cannot link libFuzzer programs (Debian: libclang-rt-NN-dev):"; cat "$work/probe.log"; exit 77; }
if [ "$build" != "$bin" ]; then
  set -- -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo
  [ -n "$kit" ] && set -- "$@" "-Dplugkit_DIR=$kit"
  cmake -S "$src" -B "$build" -G "$generator" "$@" >"$work/configure.log" 2>&1 ||
    { cat "$work/configure.log"; echo "FAILED: the clang build for the fuzz run does not configure"; exit 1; }
fi
cmake --build "$build" --target "${name}_fuzz" >"$work/build.log" 2>&1 ||
  { cat "$work/build.log"; echo "FAILED: ${name}_fuzz does not build"; exit 1; }
mkdir -p "$work/corpus"
cd "$work" && exec "$build/${name}_fuzz" -max_total_time="$seconds" -max_len=4096 corpus
