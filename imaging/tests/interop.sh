#!/usr/bin/env bash
# interop.sh ORV_IMGCONV: checks the imaging library against decoders and encoders written
# elsewhere (ImageMagick, which reads through libjpeg and its own GIF/BMP/PCX/TGA/TIFF code).
#  - every file orv_imgconv writes is read back by ImageMagick: BMP and GIF pixels exactly,
#    JPEG within a PSNR bound;
#  - pictures ImageMagick writes in every format the library reads are read by orv_imgconv
#    with the pixels ImageMagick itself reads from them.
set -uo pipefail
conv=$1
for tool in convert compare identify; do
    command -v $tool >/dev/null || { echo "SKIP: ImageMagick's $tool is not installed"; exit 77; }
done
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

echo "== pictures written by ImageMagick, read by orv_imgconv"
# read_check NAME EXPECT SOURCE OUTPUT-FILE [CONVERT OPTIONS...]: ImageMagick writes OUTPUT-FILE
# from SOURCE; orv_imgconv reads it into a 24-bit BMP, which must match ImageMagick's own reading
# of the file exactly (EXPECT "exact") or within EXPECT dB.
read_check() {
    local name=$1 expect=$2 src=$3 file=$work/${4#*:} prefix=
    [[ "$4" == *:* ]] && prefix=${4%%:*}:
    shift 4
    convert "$src" "$@" "$prefix$file" 2>/dev/null || { fail "$name: ImageMagick could not write it"; return; }
    # ImageMagick keeps a Targa's bottom-left origin as metadata: auto-orient gives the picture
    # the file holds by the format's definition (see the bottom-left Targa checks below).
    convert "$file" -auto-orient "$work/ref.bmp"
    run --format "${FORMAT:-bmp24}" "$file" "$work/got.bmp" || return
    if [ "$expect" = exact ]; then expect_same "$name" "$work/ref.bmp" "$work/got.bmp"
    else expect_psnr "$name" "$work/ref.bmp" "$work/got.bmp" "$expect"; fi
}
ui24=$work/ui24.bmp ui8=$work/ui8.bmp ui4=$work/ui4.bmp ui1=$work/ui1.bmp
# 16-bit pictures are compared at their own depth (written back as 5-5-5): channel widening to
# 8 bits differs by design (low bits zero here, replicated there).
FORMAT=bmp read_check "bmp 16-bit" exact "$ui24" b16.bmp -define bmp:subtype=RGB555
FORMAT=bmp read_check "bmp 16-bit 565" 40 "$ui24" b565.bmp -define bmp:subtype=RGB565
read_check "bmp 32-bit" exact "$ui24" b32.bmp -define bmp:subtype=ARGB8888
read_check "bmp rle8" exact "$ui8" BMP3:rle8.bmp -compress RLE
read_check "bmp v5 header" exact "$ui24" BMP:v5.bmp -type TrueColor
read_check "bmp os/2" exact "$ui8" BMP2:os2.bmp
read_check "bmp 4-bit" exact "$ui4" BMP3:b4.bmp
read_check "bmp 1-bit" exact "$ui1" BMP3:b1.bmp
for f in 24 8 4 1; do read_check "gif from depth $f" exact "$work/ui$f.bmp" "im$f.gif"; done
read_check "gif interlaced" exact "$ui8" inter.gif -interlace GIF
read_check "jpeg 1x1" 45 "$ui24" s11.jpg -sampling-factor 1x1 -quality 90
read_check "jpeg 2x1" 33 "$ui24" s21.jpg -sampling-factor 2x1 -quality 90
read_check "jpeg 2x2" 28 "$ui24" s22.jpg -sampling-factor 2x2 -quality 90
read_check "jpeg grey" 45 "$ui24" grey.jpg -colorspace gray -quality 90
read_check "jpeg restarts" 28 "$ui24" rst.jpg -define jpeg:restart-interval=3
read_check "pcx 24-bit" exact "$ui24" p24.pcx -type TrueColor
read_check "pcx 8-bit" exact "$ui8" p8.pcx
read_check "pcx 4-bit" exact "$ui4" p4.pcx
read_check "dcx" exact "$ui8" p8.dcx
read_check "targa 24-bit" exact "$ui24" t24.tga
read_check "targa 24-bit rle" exact "$ui24" t24r.tga -compress RLE
read_check "targa 32-bit rle" exact "$ui24" t32.tga -alpha on -compress RLE
read_check "targa colour-mapped" exact "$ui8" t8.tga
read_check "targa colour-mapped rle" exact "$ui8" t8r.tga -compress RLE
read_check "targa grey" exact "$ui24" tg.tga -colorspace gray
read_check "targa top-down" exact "$ui24" ttd.tga -orient TopLeft
# The usual origin, bottom left, stores the bottom row first, and such a file must read as the
# picture it was made from. ImageMagick writes its rows top row first whatever origin it marks,
# so its own files marked bottom-left hold the picture upside down (as its auto-orient shows);
# a picture turned over before writing gives a file stored the format's way.
for f in 24 8; do
    convert "$work/ui$f.bmp" -flip "$work/bl$f.tga"
    [ "$(od -An -tu1 -j17 -N1 "$work/bl$f.tga" | tr -d ' ')" = 0 ] || fail "targa bl$f: origin not bottom left"
    run --format bmp24 "$work/bl$f.tga" "$work/bl$f.bmp" &&
        expect_same "targa bottom-left from depth $f" "$work/ui$f.bmp" "$work/bl$f.bmp"
done
for c in None LZW RLE; do
    read_check "tiff 24-bit $c" exact "$ui24" "t24$c.tif" -compress $c
    read_check "tiff 8-bit $c" exact "$ui8" "t8$c.tif" -compress $c
    read_check "tiff 4-bit $c" exact "$ui4" "t4$c.tif" -compress $c
    read_check "tiff 1-bit $c" exact "$ui1" "t1$c.tif" -compress $c
done
read_check "tiff grey" exact "$ui24" tgrey.tif -colorspace gray -compress LZW
read_check "tiff 16-bit grey" 45 "$ui24" tg16.tif -colorspace gray -depth 16
read_check "tiff rgba" exact "$ui24" trgba.tif -alpha on -compress LZW
read_check "tiff predictor" exact "$ui24" tpred.tif -define tiff:predictor=2 -compress LZW
read_check "tiff big-endian" exact "$ui24" tmm.tif -endian MSB -compress LZW
read_check "tiff strips of 7 rows" exact "$ui24" tstrip.tif -define tiff:rows-per-strip=7 -compress LZW
# Not checked: 1-bit PCX. ImageMagick ignores the header palette of 1-bit PCX files and treats
# set bits as black; this reader follows the header palette (entry 0 is the colour of 0 bits).

echo "== failures are reported"
printf 'not a picture at all, just some text that is long enough to be looked at\n' >"$work/text.bin"
"$conv" "$work/text.bin" "$work/x.bmp" 2>"$work/err" && fail "text file accepted"
grep -q "unrecognised format" "$work/err" || fail "text file: $(cat "$work/err")"
head -c 300 "$work/ui24.bmp" >"$work/cut.bmp"
"$conv" "$work/cut.bmp" "$work/x.bmp" 2>"$work/err" && fail "truncated bmp accepted"
[ "$(wc -l <"$work/err")" = 1 ] || fail "truncated bmp: no one-line reason"
convert "$ui24" -compress Zip "$work/zip.tif"
"$conv" "$work/zip.tif" "$work/x.bmp" 2>"$work/err" && fail "deflate tiff accepted"
grep -q "unsupported variant" "$work/err" || fail "deflate tiff: $(cat "$work/err")"
"$conv" --format png "$ui24" "$work/x.png" 2>/dev/null && fail "unknown format accepted"
"$conv" "$ui24" "$work/x.png" 2>/dev/null && fail "unknown extension accepted"

if [ $failures -ne 0 ]; then
    echo "$failures interoperability checks failed"
    exit 1
fi
echo "all interoperability checks passed"
