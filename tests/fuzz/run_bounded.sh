#!/usr/bin/env bash
# run_bounded.sh FUZZER SEEDS ARTIFACTS RUNS - a reproducible fuzz run of
# RUNS inputs from the seed corpus, with new inputs kept in a fresh folder
# so the seeds stay as written. An input that fails is saved in ARTIFACTS;
# run FUZZER on that file alone to see the fault again.
set -eu
fuzzer=${1:?usage: run_bounded.sh FUZZER SEEDS ARTIFACTS RUNS}
seeds=${2:?} artifacts=${3:?} runs=${4:?}
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
mkdir -p "$artifacts"
"$fuzzer" -runs="$runs" -seed=1 -max_len=4096 -print_final_stats=1 \
  -artifact_prefix="$artifacts/" "$corpus" "$seeds"
