#!/usr/bin/env bash
# make_seeds.sh TRQ DIR - writes the fuzz target's seed corpus into DIR with
# `trq make`: valid requests (defaults, each text field at its longest,
# all at once, the listing flag, odd bytes) and one file per rejection.
set -eu
trq=${1:?usage: make_seeds.sh TRQ DIR}
dir=${2:?usage: make_seeds.sh TRQ DIR}
rm -rf "$dir"
mkdir -p "$dir"

# name | trq make options
while IFS='|' read -r name options; do
  # shellcheck disable=SC2086  # the options are words on purpose
  "$trq" make $options "$dir/$name.trq" >/dev/null
done <<'EOF_SEEDS'
valid|
show-data|--show-data 1 --format 255 --system-type -1 --operating-mode -2147483648
max-command|--max command
max-dir|--max dir
max-processor|--max processor
max-trq-file|--max trq-file
max-batch|--max batch
max-output|--max output
max-all|--max command --max dir --max processor --max trq-file --max batch --max output --header-tail-byte 0xFF
empty-texts|--command= --dir= --processor= --trq-file= --batch= --output=
odd-bytes|--escapes --command \x1a\r\n%s%d --dir C:\\\xff\\ --header-tail-byte 0x80
error-int-min|--header-tail-byte 0 --set 16=0x80
size-0|--size 0
size-76|--size 76
size-77|--size 77
size-1648|--size 1648
size-1650|--size 1650
data-length-1573|--data-length 1573
data-length-high|--data-length 67108
signature|--signature 54615220436da7b1
fill-command|--fill command
fill-dir|--fill dir
fill-processor|--fill processor
fill-trq-file|--fill trq-file
fill-batch|--fill batch
fill-output|--fill output
EOF_SEEDS
