#!/bin/sh
# Sanitized tests and fuzzing:
#   1. the test suite built with AddressSanitizer and UndefinedBehaviorSanitizer
#      (gcc) in its own build folder, and run;
#   2. the test of eight devices served at once, built with ThreadSanitizer
#      (only the device layer, the simulators and that test) and run;
#   3. the libFuzzer targets built with clang, every corpus replayed;
#   4. each target fuzzed for a short, bounded time.
# Fails when a test fails, a sanitizer reports, or a fuzz target crashes.
#
# Environment (all optional):
#   KORVANA_FUZZ_SECONDS   time per fuzz target in step 4 (default 60; 0 skips it)
#   KORVANA_BUILD_ASAN     build folder of step 1 (default build-asan)
#   KORVANA_BUILD_TSAN     build folder of step 2 (default build-tsan)
#   KORVANA_BUILD_FUZZ     build folder of steps 3 and 4 (default build-fuzz)
#   KORVANA_SKIP_SANITIZED_TESTS=1   skip step 1
#   KORVANA_SKIP_TSAN=1    skip step 2
set -eu
cd "$(dirname "$0")/.."
ROOT=$(pwd)

FUZZ_SECONDS=${KORVANA_FUZZ_SECONDS:-60}
BUILD_ASAN=${KORVANA_BUILD_ASAN:-build-asan}
BUILD_TSAN=${KORVANA_BUILD_TSAN:-build-tsan}
BUILD_FUZZ=${KORVANA_BUILD_FUZZ:-build-fuzz}
TARGETS="fuzz_document fuzz_logicexpr fuzz_confxml fuzz_decode fuzz_serial fuzz_hid"

say() { printf '\n=== %s\n' "$*"; }

# ---------------------------------------------------------------------------
# Tools: the project's own packages, then clang with its sanitizer and
# libFuzzer runtimes.
sh tools/deps.sh
missing=""
for p in clang-14 libclang-rt-14-dev; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing
fi

WORK=$(mktemp -d "${TMPDIR:-/tmp}/korvana-fuzz-ci.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

# Leaks that belong to system libraries loaded by the widget code (font
# configuration is cached for the life of the process).
cat > "$WORK/lsan.supp" <<'EOF'
leak:libfontconfig
leak:libdbus-1
EOF
export LSAN_OPTIONS="suppressions=$WORK/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

# ---------------------------------------------------------------------------
# 1. Sanitized test suite.
if [ "${KORVANA_SKIP_SANITIZED_TESTS:-0}" != 1 ]; then
  say "Test suite with AddressSanitizer and UndefinedBehaviorSanitizer ($BUILD_ASAN)"
  cmake -S . -B "$BUILD_ASAN" -DKORVANA_SANITIZE=ON -DKORVANA_TESTS=ON
  cmake --build "$BUILD_ASAN" -j2
  ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=1" \
    ctest --test-dir "$BUILD_ASAN" --output-on-failure -j2
fi

# ---------------------------------------------------------------------------
# 2. Eight devices at once under ThreadSanitizer. Qt is not instrumented, so
# the suppressions name Qt internals only; a report in our code fails.
if [ "${KORVANA_SKIP_TSAN:-0}" != 1 ]; then
  say "Eight devices at once with ThreadSanitizer ($BUILD_TSAN)"
  cmake -S . -B "$BUILD_TSAN" -DKORVANA_TSAN=ON -DKORVANA_TESTS=ON
  cmake --build "$BUILD_TSAN" -j2 --target tst_manydevices
  TSAN_OPTIONS="suppressions=$ROOT/.ci/tsan.supp:halt_on_error=0:second_deadlock_stack=1" \
    ctest --test-dir "$BUILD_TSAN" -R '^tst_manydevices$' --output-on-failure
fi

# ---------------------------------------------------------------------------
# 3. Fuzz targets, every corpus replayed.
say "Fuzz targets ($BUILD_FUZZ, clang-14)"
cmake -S . -B "$BUILD_FUZZ" -DCMAKE_CXX_COMPILER=clang++-14 -DKORVANA_FUZZ=ON -DKORVANA_TESTS=OFF
cmake --build "$BUILD_FUZZ" -j2 --target fuzzers

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
failed=""
for t in $TARGETS; do
  say "Replaying fuzz/corpus/$t"
  # -runs=0: run the corpus once, mutate nothing.
  if ! "$BUILD_FUZZ/fuzz/$t" -runs=0 -rss_limit_mb=2048 -timeout=10 -close_fd_mask=3 \
       "fuzz/corpus/$t" 2>"$WORK/$t.replay.log"; then
    tail -n 60 "$WORK/$t.replay.log"
    failed="$failed $t(replay)"
  else
    grep -E "INITED|DONE" "$WORK/$t.replay.log" | tail -n 1 || true
  fi
  # Regression inputs that take seconds under the sanitizers (documents at
  # the size bounds) are replayed here only, with room for their time.
  if [ -d "fuzz/corpus-slow/$t" ]; then
    say "Replaying fuzz/corpus-slow/$t"
    if ! "$BUILD_FUZZ/fuzz/$t" -runs=0 -rss_limit_mb=4096 -timeout=300 -close_fd_mask=3 \
         "fuzz/corpus-slow/$t" 2>"$WORK/$t.slow.log"; then
      tail -n 60 "$WORK/$t.slow.log"
      failed="$failed $t(slow replay)"
    else
      grep -E "INITED|DONE" "$WORK/$t.slow.log" | tail -n 1 || true
    fi
  fi
done

# ---------------------------------------------------------------------------
# 4. Short fuzzing. New inputs go to a scratch corpus; the repository's
# corpus is read only. A crashing input is shown in Base64 and kept under
# the scratch folder's artifacts only for this run.
if [ "$FUZZ_SECONDS" -gt 0 ]; then
  for t in $TARGETS; do
    say "Fuzzing $t for $FUZZ_SECONDS s"
    mkdir -p "$WORK/corpus/$t" "$WORK/artifacts"
    dict=""
    [ -f "fuzz/$t.dict" ] && dict="-dict=fuzz/$t.dict"
    if ! "$BUILD_FUZZ/fuzz/$t" -max_total_time="$FUZZ_SECONDS" -rss_limit_mb=2048 -timeout=10 \
         -close_fd_mask=3 -print_final_stats=1 $dict -artifact_prefix="$WORK/artifacts/$t-" \
         "$WORK/corpus/$t" "fuzz/corpus/$t" 2>"$WORK/$t.fuzz.log"; then
      tail -n 80 "$WORK/$t.fuzz.log"
      failed="$failed $t"
    else
      grep -E "^(stat::number_of_executed_units|stat::peak_rss_mb)|DONE" "$WORK/$t.fuzz.log" || true
    fi
  done
fi

if [ -n "$failed" ]; then
  say "FAILED:$failed"
  exit 1
fi
say "Sanitized tests and fuzzing passed"
