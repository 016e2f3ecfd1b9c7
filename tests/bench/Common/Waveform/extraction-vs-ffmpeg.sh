#!/usr/bin/env bash
# Waveform extraction of a two-hour stereo 48 kHz AAC track: our extractor against
#   ffmpeg -i file -ac 1 -ar 8000 -f s8 -
# run side by side, alternately, three times each. Prints wall times, peak memory and the ratio.
#   tests/bench/Common/Waveform/extraction-vs-ffmpeg.sh [build dir] [media cache dir]
set -euo pipefail
build=${1:-build}
cache=${2:-${TMPDIR:-/tmp}/zarnel-bench-media}
tool="$build/tests/bench/Common/Waveform/zn_extract_waveform"
[ -x "$tool" ] || { echo "build $tool first" >&2; exit 1; }
mkdir -p "$cache"
media="$cache/two-hours-stereo-48k.m4a"
if [ ! -s "$media" ]; then
    echo "making $media (two hours of stereo AAC; takes a minute or two)" >&2
    ffmpeg -v error -nostdin -y \
        -f lavfi -i "anoisesrc=d=7200:c=pink:r=48000:a=0.25:seed=1" \
        -f lavfi -i "anoisesrc=d=7200:c=pink:r=48000:a=0.25:seed=2" \
        -filter_complex "[0:a][1:a]amerge=inputs=2[a]" -map "[a]" -c:a aac -b:a 192k "$media.part.m4a"
    mv "$media.part.m4a" "$media"
fi

measure() { # prints "seconds maxrss_kb"
    /usr/bin/time -f "%e %M" -o "$cache/time.txt" "$@" >/dev/null
    cat "$cache/time.txt"
}

ours=() theirs=()
for run in 1 2 3; do
    theirs+=("$(measure ffmpeg -v error -nostdin -i "$media" -ac 1 -ar 8000 -f s8 -)")
    ours+=("$(measure "$tool" "$media")")
done
median() { printf '%s\n' "$@" | awk '{print $1}' | sort -n | sed -n 2p; }
rss() { printf '%s\n' "$@" | awk '{print $2}' | sort -n | tail -1; }
t_theirs=$(median "${theirs[@]}"); t_ours=$(median "${ours[@]}")
echo "ffmpeg:    ${theirs[*]}  (seconds maxrss_kb per run)"
echo "extractor: ${ours[*]}"
echo "median seconds: ffmpeg $t_theirs, extractor $t_ours"
echo "peak memory kB: ffmpeg $(rss "${theirs[@]}"), extractor $(rss "${ours[@]}") (output 57600 kB)"
awk -v a="$t_theirs" -v b="$t_ours" 'BEGIN { printf "extractor speed = %.0f%% of ffmpeg\n", 100 * a / b }'
