#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/<name>_fuzzer.cpp) with clang in their own
# build directory and runs each for SECONDS (default 60), as many at once as
# KORVATH_FUZZ_JOBS (default: the processor count). Fails when any target finds
# a crash, a leak, a time-out over 10 s or more than 2 GB for one input; the
# input is then minimised into tests/data/fuzz-regressions/<name>-<hash>, which
# test_reader replays.
#
#   scripts/fuzz.sh [SECONDS] [NAME...]
#
# Seeds: fuzz/corpus/<name>/ and the directories named in fuzz/<name>.options;
# fuzz/<name>.dict is the dictionary. New inputs go to the working corpus
# <build>/corpus/<name>/, which later runs keep using.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
shift || true
build="${KORVATH_FUZZ_BUILD:-$root/build-fuzz}"
jobs="${KORVATH_FUZZ_JOBS:-$(nproc)}"
build_jobs="${KORVATH_JOBS:-$(nproc)}"
regressions="$root/tests/data/fuzz-regressions"
# Shorter allocation stacks and no fill of new blocks: about twice the executions.
asan_options="detect_leaks=1:allocator_may_return_null=1:malloc_context_size=10:max_malloc_fill_size=0"

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Check -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DKORVATH_FUZZ=ON -DKORVATH_BUILD_TESTS=OFF -DKORVATH_BUILD_SAMPLES=OFF "${launcher[@]}" >/dev/null
cmake --build "$build" -j "$build_jobs" --target korvath_fuzzers

names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for src in "$root"/fuzz/*_fuzzer.cpp; do
    n="$(basename "$src" .cpp)"
    names+=("${n%_fuzzer}")
  done
fi

# Runs one target; its log goes to <build>/logs/<name>.log.
run_one() {
  local name="$1" exe="$build/fuzz/${1}_fuzzer"
  local corpus="$build/corpus/$name" artifacts="$build/artifacts/$name" log="$build/logs/$name.log"
  rm -rf "$artifacts"
  mkdir -p "$corpus" "$artifacts" "$(dirname "$log")"
  local args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=2048
              -detect_leaks=1 -print_final_stats=1 -artifact_prefix="$artifacts/")
  local seeds=()
  [ -d "$root/fuzz/corpus/$name" ] && seeds+=("$root/fuzz/corpus/$name")
  [ -f "$root/fuzz/$name.dict" ] && args+=(-dict="$root/fuzz/$name.dict")
  if [ -f "$root/fuzz/$name.options" ]; then
    while read -r line; do
      case "$line" in
        ''|'#'*) ;;
        -*) args+=("$line") ;;
        *) [ -d "$root/$line" ] && seeds+=("$root/$line") ;;
      esac
    done < "$root/fuzz/$name.options"
  fi
  # An empty working corpus comes first: libFuzzer adds new inputs to the first directory only.
  (cd "$build" && ASAN_OPTIONS="$asan_options" \
     UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" "$exe" "${args[@]}" "$corpus" "${seeds[@]}") \
     >"$log" 2>&1 && return 0

  # A finding: minimise it into the regression folder.
  local artifact
  artifact="$(ls -t "$artifacts"/crash-* "$artifacts"/leak-* "$artifacts"/timeout-* "$artifacts"/oom-* \
    2>/dev/null | head -n1 || true)"
  echo "fuzz: $name failed; log: $log" >&2
  tail -n 40 "$log" >&2
  if [ -n "$artifact" ]; then
    local small="$artifacts/minimised"
    (cd "$build" && ASAN_OPTIONS="$asan_options" "$exe" -minimize_crash=1 -max_total_time=60 -timeout=10 \
       -rss_limit_mb=2048 -malloc_limit_mb=2048 -exact_artifact_path="$small" "$artifact") >/dev/null 2>&1 || true
    [ -s "$small" ] || cp "$artifact" "$small"
    local hash
    hash="$(sha1sum "$small" | cut -c1-12)"
    mkdir -p "$regressions"
    cp "$small" "$regressions/$name-$hash"
    echo "fuzz: input kept as tests/data/fuzz-regressions/$name-$hash" >&2
  fi
  return 1
}

status=0
running=0
pids=()
for name in "${names[@]}"; do
  rm -f "$build/logs/$name.log"
  if [ ! -x "$build/fuzz/${name}_fuzzer" ]; then
    echo "fuzz: no target $name" >&2
    status=1
    continue
  fi
  run_one "$name" &
  pids+=("$!")
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || status=1
    running=$((running - 1))
  fi
done
while [ "$running" -gt 0 ]; do
  wait -n || status=1
  running=$((running - 1))
done

passed=0
failed=0
for name in "${names[@]}"; do
  log="$build/logs/$name.log"
  [ -f "$log" ] || continue
  if grep -q '^Done [0-9]* runs' "$log"; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
  runs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo '?')"
  cov="$(grep -o 'cov: [0-9]*' "$log" | tail -n1 | grep -o '[0-9]*' || echo '?')"
  echo "fuzz: $name: $runs runs, $cov edges covered"
done
echo "fuzz: $passed passed, $failed failed"
exit "$status"
