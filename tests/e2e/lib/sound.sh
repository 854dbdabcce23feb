# Helpers of the end-to-end tests for raw 16-bit stereo sound.

# BYTES bytes of a file from its first sample frame that is not silent, after OFFSET bytes.
from_first_sound() {
  local file=$1 offset=$2 bytes=$3 n
  n=$(od -An -v -tx1 -w4 -j "$offset" -N 4000000 "$file" | awk '$0 != " 00 00 00 00" { print NR - 1; exit }' || true)
  dd if="$file" iflag=skip_bytes,count_bytes skip=$((offset + ${n:-0} * 4)) count="$bytes" status=none
}
