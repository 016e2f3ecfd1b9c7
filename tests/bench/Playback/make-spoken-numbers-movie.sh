#!/usr/bin/env bash
# The movie of the playback trial: N seconds (default 60) of 1280x720 at 25 fps showing its frame
# number and its second, with espeak-ng saying each second's number at the start of that second
# ("zero" at 0 s, "one" at 1 s, ...). Played from 0 for five seconds, the sound holds five numbers.
#   tests/bench/Playback/make-spoken-numbers-movie.sh out.mp4 [seconds]
set -euo pipefail
out=${1:?output file}
seconds=${2:-60}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
font=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
list="$work/list.txt"
: > "$list"
for ((i = 0; i < seconds; i++)); do
    espeak-ng -s 220 -w "$work/say.wav" "$i"
    # Each second: the number, padded with silence to exactly one second of 48 kHz stereo.
    sox -V1 "$work/say.wav" -r 48000 -c 2 "$work/s$i.wav" pad 0 1 trim 0 1
    echo "file 's$i.wav'" >> "$list"
done
ffmpeg -v error -nostdin -y -f concat -safe 0 -i "$list" -c:a pcm_s16le "$work/speech.wav"
ffmpeg -v error -nostdin -y \
    -f lavfi -i "color=c=0x203040:s=1280x720:r=25:d=$seconds" -i "$work/speech.wav" \
    -vf "drawtext=fontfile=$font:fontsize=120:fontcolor=white:x=(w-tw)/2:y=(h-th)/2-80:text='frame %{n}',drawtext=fontfile=$font:fontsize=90:fontcolor=yellow:x=(w-tw)/2:y=(h-th)/2+90:text='%{eif\:floor(t)\:d} s'" \
    -c:v libx264 -preset veryfast -g 50 -pix_fmt yuv420p -c:a aac -b:a 160k -shortest "$out"
