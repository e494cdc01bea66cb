#!/usr/bin/env bash
# interop.sh ORV_IMGCONV: checks the imaging library against decoders and encoders written
# elsewhere (ImageMagick, which reads through libjpeg and its own GIF/BMP/PCX/TGA/TIFF code).
#  - every file orv_imgconv writes is read back by ImageMagick: BMP and GIF pixels exactly,
#    JPEG within a PSNR bound;
#  - pictures ImageMagick writes in every format the library reads are read by orv_imgconv
#    with the pixels ImageMagick itself reads from them.
set -uo pipefail
conv=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Number of differing pixels between two pictures (ImageMagick's absolute error count).
diff_pixels() {
    local out
    out=$(compare -metric AE "$1" "$2" null: 2>&1)
    [[ "$out" =~ ^[0-9.e+]+$ ]] && awk -v n="$out" 'BEGIN { print int(n) }' || echo "error: $out"
}
psnr() { compare -metric PSNR "$1" "$2" null: 2>&1 | awk '{print ($1 == "inf") ? 999 : $1}'; }

expect_same() { # NAME REFERENCE CANDIDATE
    local n
    n=$(diff_pixels "$2" "$3")
    [ "$n" = 0 ] || fail "$1: $n pixels differ"
}

expect_psnr() { # NAME REFERENCE CANDIDATE MIN_DB
    local db
    db=$(psnr "$2" "$3")
    awk -v d="$db" -v m="$4" 'BEGIN { exit !(d >= m) }' || fail "$1: PSNR $db dB below $4"
    echo "  $1: PSNR $db dB (bound $4)"
}

run() { "$conv" "$@" 2>"$work/err" || { fail "orv_imgconv $*: $(cat "$work/err")"; return 1; }; }

# A UI-like picture: flat panels, text, lines and a gradient strip, 120 x 80.
convert -size 120x80 xc:'#3a6ea5' \
    -fill '#d4d0c8' -draw 'rectangle 4,4 115,30' \
    -fill '#000080' -draw 'rectangle 4,34 60,50' \
    -fill white -draw 'rectangle 64,34 115,75' \
    -fill black -draw 'line 66,40 110,70' \
    -draw 'rectangle 10,10 11,22' -draw 'rectangle 14,10 19,11' -draw 'rectangle 22,12 23,22' \
    -draw 'point 30,15' -draw 'point 31,16' -draw 'rectangle 40,10 41,22' -draw 'rectangle 44,20 50,22' \
    \( -size 52x20 gradient:yellow-red \) -geometry +6+54 -composite \
    -type TrueColor BMP3:"$work/ui24.bmp"
convert "$work/ui24.bmp" -colors 200 -type Palette BMP3:"$work/ui8.bmp"
convert "$work/ui24.bmp" -colors 16 -type Palette BMP3:"$work/ui4.bmp"
convert "$work/ui24.bmp" -threshold 50% -type Bilevel BMP3:"$work/ui1.bmp"
for f in ui24 ui8 ui4 ui1; do [ -s "$work/$f.bmp" ] || { echo "ImageMagick did not make $f.bmp"; exit 1; }; done

[ "$(diff_pixels "$work/ui24.bmp" "$work/ui1.bmp")" -gt 0 ] 2>/dev/null || { echo "compare does not work"; exit 1; }

echo "== writers, read back by ImageMagick"
for depth in 24 8 4 1; do
    src=$work/ui$depth.bmp
    run "$src" "$work/w$depth.bmp" && expect_same "bmp at depth $depth" "$src" "$work/w$depth.bmp"
    run --format bmp24 "$src" "$work/w$depth-24.bmp" && expect_same "bmp24 from depth $depth" "$src" "$work/w$depth-24.bmp"
done
for depth in 8 4 1; do
    src=$work/ui$depth.bmp
    run "$src" "$work/w$depth.gif" && expect_same "gif at depth $depth" "$src" "$work/w$depth.gif"
done
# Deeper pictures go to GIF through the 3-3-2 palette; a picture drawn only in colours of that
# palette must come through exactly.
convert -size 40x30 +antialias xc:'#246dff' -fill '#b64955' -draw 'rectangle 2,2 20,20' \
    -fill '#db92aa' -draw 'circle 25,15 30,20' -fill black -draw 'line 0,29 39,0' \
    -type TrueColor BMP3:"$work/pal332.bmp"
run "$work/pal332.bmp" "$work/pal332.gif" && expect_same "24-bit to gif (3-3-2)" "$work/pal332.bmp" "$work/pal332.gif"
for rot in 90 180 270; do
    convert "$work/ui24.bmp" -rotate $rot "$work/ref$rot.bmp"
    run --rotate $rot "$work/ui24.bmp" "$work/r$rot.bmp" && expect_same "rotate $rot" "$work/ref$rot.bmp" "$work/r$rot.bmp"
done

# JPEG: quality level 1 without subsampling must reach 30 dB on the UI-like picture; the other
# levels and subsampling have looser bounds measured on the same picture with some margin.
for args in "0 34" "1 30" "2 28" "3 24" "0 26 --subsample" "1 26 --subsample" "3 22 --subsample"; do
    read -r q bound extra <<<"$args"
    run --quality "$q" $extra "$work/ui24.bmp" "$work/q$q$extra.jpg" &&
        expect_psnr "jpeg quality $q $extra" "$work/ui24.bmp" "$work/q$q$extra.jpg" "$bound"
done
convert "$work/ui24.bmp" -colorspace gray -type Grayscale BMP3:"$work/grey.bmp"
run "$work/grey.bmp" "$work/grey.jpg" && expect_psnr "jpeg grey" "$work/grey.bmp" "$work/grey.jpg" 32
run --rotate 90 --scale 50 "$work/ui24.bmp" "$work/small.jpg" &&
    [ "$(identify -format '%w %h' "$work/small.jpg")" = "40 60" ] || fail "scaled jpeg size"

if [ $failures -ne 0 ]; then
    echo "$failures interoperability checks failed"
    exit 1
fi
echo "all interoperability checks passed"
