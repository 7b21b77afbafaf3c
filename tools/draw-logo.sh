#!/usr/bin/env bash
# Redraws ui/logo-white.png: the "Ordavo" wordmark over a line of Chinese text, white on transparent.
# The splash card shows it over its blue gradient, so every pixel is pure white and only alpha
# varies. Fixed frame: 643 x 349, 8-bit RGBA, not interlaced, 300 dpi; the artwork fills the full
# width and rows 0-280, rows 281-348 stay clear.
#   tools/draw-logo.sh [OUTPUT]      (needs ImageMagick and fonts-noto-cjk)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/ui/logo-white.png}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

width=643 height=349 art_rows=281
word_font=Noto-Sans-CJK-SC-Bold
line_font=Noto-Sans-CJK-SC
line_text="智能升学 · 让每一步更从容"

# Both pieces are drawn as coverage masks (white ink on black), trimmed to their ink and scaled to
# the full width; the mask becomes the alpha channel at the end.
convert -background black -fill white -font "$word_font" -pointsize 320 -kerning 6 label:Ordavo \
  -trim +repage -resize "${width}x" "$work/word.png"
convert -background black -fill white -font "$line_font" -pointsize 120 -kerning 30 label:"$line_text" \
  -trim +repage -resize "${width}x" "$work/line.png"

word_h=$(identify -format %h "$work/word.png")
line_h=$(identify -format %h "$work/line.png")
if [ $((word_h + line_h + 20)) -gt "$art_rows" ]; then
  echo "draw-logo: the artwork does not fit in $art_rows rows ($word_h + $line_h)" >&2
  exit 1
fi

# Wordmark at the top edge, text line ending on the last artwork row.
convert -size "${width}x${height}" xc:black \
  "$work/word.png" -geometry +0+0 -composite \
  "$work/line.png" -geometry +0+$((art_rows - line_h)) -composite \
  -colorspace gray "$work/mask.png"

convert -size "${width}x${height}" xc:white \
  \( "$work/mask.png" -alpha off \) -compose CopyOpacity -composite \
  -define png:exclude-chunks=date,time -set comment "tools/draw-logo.sh" \
  -interlace none -units PixelsPerCentimeter -density 118.11 \
  -define png:bit-depth=8 -define png:color-type=6 PNG32:"$out"
echo "wrote $out"
