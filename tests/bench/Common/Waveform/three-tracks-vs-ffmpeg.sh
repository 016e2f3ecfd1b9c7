#!/usr/bin/env bash
# The waveforms of a two-hour movie's three audio tracks (stereo 48 kHz AAC), decoded at once as
# a media import does, against three parallel runs of
#   ffmpeg -i file -map 0:a:N -ac 1 -ar 8000 -f s8 -
# alternately, three times each. Target: our speed >= 0.8x theirs; the main loop never stalls
# over 16.7 ms. Prints wall times, peak memory, the main loop's worst stall (beside an idle loop's
# on the same machine just after) and the ratio.
#   tests/bench/Common/Waveform/three-tracks-vs-ffmpeg.sh [build dir] [media cache dir]
set -euo pipefail
build=${1:-build}
cache=${2:-${TMPDIR:-/tmp}/zarnel-bench-media}
tool="$build/tests/bench/Common/Waveform/zn_extract_waveform"
[ -x "$tool" ] || { echo "build $tool first" >&2; exit 1; }
mkdir -p "$cache"
media="$cache/two-hours-three-tracks.mp4"
if [ ! -s "$media" ]; then
    echo "making $media (two hours, three stereo AAC tracks; takes a few minutes)" >&2
    args=(-f lavfi -i "color=c=black:s=64x36:r=1:d=7200")
    for seed in 1 2 3; do
        args+=(-f lavfi -i "anoisesrc=d=7200:c=pink:r=48000:a=0.25:seed=$seed")
    done
    ffmpeg -v error -nostdin -y "${args[@]}" \
        -filter_complex "[1:a][1:a]amerge=inputs=2[a1];[2:a][2:a]amerge=inputs=2[a2];[3:a][3:a]amerge=inputs=2[a3]" \
        -map 0:v -map "[a1]" -map "[a2]" -map "[a3]" -c:v libx264 -preset ultrafast -c:a aac -b:a 192k \
        "$media.part.mp4"
    mv "$media.part.mp4" "$media"
fi

theirs_once() {
    ffmpeg -v error -nostdin -i "$media" -map 0:a:0 -ac 1 -ar 8000 -f s8 - >/dev/null &
    ffmpeg -v error -nostdin -i "$media" -map 0:a:1 -ac 1 -ar 8000 -f s8 - >/dev/null &
    ffmpeg -v error -nostdin -i "$media" -map 0:a:2 -ac 1 -ar 8000 -f s8 - >/dev/null &
    wait
}
export -f theirs_once
export media

ours=() theirs=() gaps=()
for run in 1 2 3; do
    /usr/bin/time -f "%e %M" -o "$cache/time.txt" bash -c theirs_once
    theirs+=("$(cat "$cache/time.txt")")
    line=$("$tool" --all-audio "$media")
    ours+=("$(echo "$line" | awk '{print $6, $8}')")
    gaps+=("$(echo "$line" | awk '{printf "%s/%s(idle %s/%s, own cpu %s)", $10, $12, $14, $16, $18}')")
done
median() { printf '%s\n' "$@" | awk '{print $1}' | sort -n | sed -n 2p; }
t_theirs=$(median "${theirs[@]}"); t_ours=$(median "${ours[@]}")
echo "3 x ffmpeg: ${theirs[*]}  (seconds maxrss_kb of the shell running them)"
echo "extractor:  ${ours[*]}  (seconds maxrss_kb)"
echo "main loop's worst stall (ms)/turns over 16.7 ms per run, the same of the idle loop right after, and the most main-thread processor time between two turns: ${gaps[*]}"
awk -v a="$t_theirs" -v b="$t_ours" 'BEGIN { printf "extractor speed = %.0f%% of three parallel ffmpeg runs\n", 100 * a / b }'
