#!/usr/bin/env bash
# Renders the icon sources in resources/icons/src/ into the files the program
# loads at run time:
#   resources/icons/NAME.png        64 x 64, one per action icon
#   resources/icons/app_icon.png    256 x 256 (about box logo)
#   resources/icons/app_icon.ico    16, 24, 32, 48, 64, 128 and 256 px
#
# A developer tool: the build does not run it, the rendered files are kept in
# the repository. Run it again after editing an SVG.
#
# Needs rsvg-convert (Debian: librsvg2-bin) and ImageMagick's convert
# (Debian: imagemagick).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
src="$root/resources/icons/src"
out="$root/resources/icons"

for tool in rsvg-convert convert; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "render_icons.sh: '$tool' is missing (install librsvg2-bin and imagemagick)" >&2
    exit 1
  fi
done

# 64 px is large enough for the 20 px toolbar and menu icons on high-DPI
# screens and still small on disk.
action_size=64
ico_sizes=(16 24 32 48 64 128 256)

shopt -s nullglob
svgs=("$src"/*.svg)
if [ ${#svgs[@]} -eq 0 ]; then
  echo "render_icons.sh: no SVG files in $src" >&2
  exit 1
fi

for svg in "${svgs[@]}"; do
  name="$(basename "$svg" .svg)"
  [ "$name" = "app_icon" ] && continue
  # The User menu shows its title rather than an icon (a menu-bar entry with an icon
  # loses its text and mnemonic), so user.png is not shipped.
  [ "$name" = "user" ] && continue
  rsvg-convert --width "$action_size" --height "$action_size" \
    --keep-aspect-ratio "$svg" --output "$out/$name.png"
  echo "  $name.png"
done

app_svg="$src/app_icon.svg"
if [ ! -f "$app_svg" ]; then
  echo "render_icons.sh: $app_svg is missing" >&2
  exit 1
fi

rsvg-convert --width 256 --height 256 "$app_svg" --output "$out/app_icon.png"
echo "  app_icon.png"

# Each ICO size is rendered from the vector source rather than scaled down
# from the 256 px bitmap, so the small sizes stay sharp.
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
frames=()
for s in "${ico_sizes[@]}"; do
  rsvg-convert --width "$s" --height "$s" "$app_svg" --output "$tmp/app_$s.png"
  frames+=("$tmp/app_$s.png")
done
# ImageMagick stores the frames in the given order; 32-bit colour keeps the
# alpha channel of every size.
convert "${frames[@]}" -depth 8 "$out/app_icon.ico"
echo "  app_icon.ico (${ico_sizes[*]})"
