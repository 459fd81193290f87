#!/usr/bin/env bash
# Runs every fuzz target of a VORSEND_FUZZ build for a bounded time each.
#   fuzz/run_fuzzers.sh BUILD_DIR SECONDS [TARGET...]
# New inputs go to BUILD_DIR/fuzz-corpus/<target> (the seeds in fuzz/corpus/<target> are only
# read); a crashing input is saved in BUILD_DIR/fuzz-artifacts/<target>/. Exits 1 when any target
# found a crash.
set -uo pipefail
cd "$(dirname "$0")/.."
build=$1
seconds=$2
shift 2
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(fuzz_line_cutter fuzz_command fuzz_resolve_path fuzz_port_argument fuzz_eprt_argument
           fuzz_hive fuzz_hive_round_trip fuzz_list_line fuzz_codepage fuzz_machine_facts
           fuzz_ctl_command_line fuzz_tls_command)
fi
failed=()
for t in "${targets[@]}"; do
  name=${t#fuzz_}
  corpus=$build/fuzz-corpus/$name
  artifacts=$build/fuzz-artifacts/$name
  mkdir -p "$corpus" "$artifacts"
  dict=()
  [ -f "fuzz/dictionaries/$name.dict" ] && dict=(-dict="fuzz/dictionaries/$name.dict")
  echo "== $t: ${seconds}s" >&2
  if ! "$build/fuzz/$t" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$artifacts/" "${dict[@]}" \
      "$corpus" "fuzz/corpus/$name" 2>"$build/fuzz-$name.log"; then
    failed+=("$t")
    tail -n 40 "$build/fuzz-$name.log" >&2
  else
    grep -E '^(stat::number_of_executed_units|stat::new_units_added)' "$build/fuzz-$name.log" >&2
  fi
done
if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz: crashes in ${failed[*]} (inputs under $build/fuzz-artifacts/)" >&2
  exit 1
fi
