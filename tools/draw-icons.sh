#!/usr/bin/env bash
# Redraws the application icons in icons/: a rounded square in the splash card's blue gradient
# carrying a white ring, open at the upper right, with an arrow rising from its centre out through
# the opening.
#
#   tools/draw-icons.sh [OUTPUT_DIR]      (needs ImageMagick and icnsutils)
#
# Writes 32x32.png, 128x128.png, 128x128@2x.png (256 x 256), icon.icns and icon.ico. The output
# carries no dates or tool comments, so a second run gives the same bytes and git sees no change.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/icons}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

master=1024
# No timestamps, no tool comment; 8-bit RGBA always, even where an image has no translucency.
png_opts=(-strip +set date:create +set date:modify -define png:exclude-chunks=date,time,tIME
          -define png:bit-depth=8 -define png:color-type=6)

# The card's gradient: 168 degrees, #22A5EF -> #0085D0 at 52% -> #006FB4. Drawn as a column,
# stretched past the corners and turned by the 12 degrees the CSS angle leans off vertical.
span=1500
upper=$((span * 52 / 100))
convert -size "1x${upper}" gradient:'#22A5EF-#0085D0' \
  \( -size "1x$((span - upper))" gradient:'#0085D0-#006FB4' \) -append \
  -scale "${span}x${span}!" -background '#0085D0' -rotate -12 \
  -gravity center -crop "${master}x${master}+0+0" +repage "$work/gradient.png"

# Rounded-square mask: corner radius 22% of the side.
radius=$((master * 22 / 100))
convert -size "${master}x${master}" xc:black -fill white \
  -draw "roundrectangle 0,0 $((master - 1)),$((master - 1)) $radius,$radius" "$work/tile-mask.png"

# The mark, white on black as a coverage mask, centred on the tile. Ring: radius 270 about
# (512,512), open from -105 to 15 degrees (screen angles, clockwise from the +x axis). Arrow: from the
# centre up and to the right at 45 degrees, its head standing in the opening clear of the ring's ends.
# The ring is a full circle with a wedge cut away and discs for round ends: ImageMagick strokes the
# closing chord of an open arc path, so an arc cannot be drawn directly.
convert -size "${master}x${master}" xc:black \
  -fill none -stroke white -strokewidth 124 -draw "circle 512,512 782,512" \
  -stroke none -fill black -draw "polygon 512,512 356.7,-67.6 1148,-124 1091.6,667.3" \
  -fill white -draw "circle 442.1,251.2 504.1,251.2" -draw "circle 772.8,581.9 834.8,581.9" \
  -stroke white -fill none \
  -strokewidth 112 -draw "stroke-linecap round line 512,512 738,286" \
  -stroke none -fill white -draw "polygon 851,173 823,413 611,201" \
  "$work/mark-mask.png"

# Tile = gradient inside the rounded square; mark painted white through its mask.
convert "$work/gradient.png" \( "$work/tile-mask.png" -alpha off \) -compose CopyOpacity -composite \
  \( -size "${master}x${master}" xc:white \( "$work/mark-mask.png" -alpha off \) -compose CopyOpacity -composite \) \
  -compose Over -composite "${png_opts[@]}" PNG32:"$work/master.png"

# One PNG per size, downscaled from the master.
sizes=(16 24 32 48 64 128 256 512 1024)
for size in "${sizes[@]}"; do
  convert "$work/master.png" -filter Lanczos -resize "${size}x${size}" "${png_opts[@]}" PNG32:"$work/$size.png"
done

cp "$work/32.png" "$out/32x32.png"
cp "$work/128.png" "$out/128x128.png"
cp "$work/256.png" "$out/128x128@2x.png"

# Apple icon container: the sizes its reader picks from, 16 to 1024.
png2icns "$work/icon.icns" "$work/16.png" "$work/32.png" "$work/48.png" "$work/128.png" \
  "$work/256.png" "$work/512.png" "$work/1024.png" >/dev/null
mv "$work/icon.icns" "$out/icon.icns"

# Windows icon: the sizes the shell asks for, 16 to 256.
convert "$work/16.png" "$work/24.png" "$work/32.png" "$work/48.png" "$work/64.png" "$work/128.png" \
  "$work/256.png" "${png_opts[@]}" ICO:"$work/icon.ico"
mv "$work/icon.ico" "$out/icon.ico"

echo "wrote $out: 32x32.png 128x128.png 128x128@2x.png icon.icns icon.ico"
