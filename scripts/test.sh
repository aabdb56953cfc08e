#!/usr/bin/env bash
# Installs what is missing, checks the include graph against the layering,
# builds the sanitizer build and runs every test.
# Usage: scripts/test.sh [extra ctest arguments]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
kes_install_deps
python3 scripts/check_includes.py

build=${KES_BUILD_DIR:-build/asan}
jobs=${KES_JOBS:-$(nproc)}
# Line tables are all a sanitizer's report needs to name the file and line of each
# frame; full debug information would make the build a quarter slower on two cores.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKES_SANITIZE=ON \
      -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" >/dev/null
cmake --build "$build" -j "$jobs"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
set +e
(cd "$build" && ctest -j "$jobs" --output-on-failure --timeout 600 "$@") > "$build/ctest.log" 2>&1
rc=$?
set -e

# The fuzz targets, built with clang's libFuzzer in a tree of their own, each run a
# fixed number of times from a fixed seed over its corpus (tests/fuzz/CMakeLists.txt),
# the same runs every time. Without clang there is nothing to run them with.
if command -v clang++ >/dev/null 2>&1 && [ "${KES_NO_FUZZ:-0}" != 1 ]; then
  fuzz=${KES_FUZZ_BUILD_DIR:-build/fuzz}
  set +e
  {
    CC=clang CXX=clang++ cmake -S . -B "$fuzz" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKES_FUZZ=ON \
        -DKES_SANITIZE=ON -DKES_BUILD_TESTS=OFF -DKES_BUILD_BENCH=OFF \
        -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" >/dev/null &&
      cmake --build "$fuzz" -j "$jobs" --target fuzz_all &&
      (cd "$fuzz" && ctest -j "$jobs" --output-on-failure -R '^fuzz\.')
  } >> "$build/ctest.log" 2>&1
  frc=$?
  set -e
  if [ $frc -ne 0 ]; then
    echo "fuzz runs failed (see $build/ctest.log)" >> "$build/ctest.log"
    rc=1
  fi
fi

# The tests that start threads, and every test of the XA proxy's worker threads, again
# under ThreadSanitizer in a tree of their own that builds only those
# (-DKES_THREADED_TESTS=ON): a data race they hit fails them. The real clients' runs
# stay out, since the sanitizer's runtime cannot be preloaded into a shell or an
# interpreter. KES_TSAN=0 leaves this part out.
if [ "${KES_TSAN:-1}" = 1 ]; then
  tsan=${KES_TSAN_BUILD_DIR:-build/tsan}
  set +e
  {
    cmake -S . -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKES_SANITIZE=thread \
        -DKES_THREADED_TESTS=ON -DKES_BUILD_BENCH=OFF \
        -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" >/dev/null &&
      cmake --build "$tsan" -j "$jobs" &&
      (cd "$tsan" && TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1} \
         ctest -j "$jobs" --output-on-failure --timeout 600 -E '^e2e\.(pyodbc|clients|readme)\.')
  } >> "$build/ctest.log" 2>&1
  trc=$?
  set -e
  if [ $trc -ne 0 ]; then
    echo "ThreadSanitizer runs failed (see $build/ctest.log)" >> "$build/ctest.log"
    rc=1
  fi
fi

# Failures in full, then ctest's own summary as the last lines.
grep -v -E '^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed' "$build/ctest.log" | tail -n 200
exit $rc
