#!/usr/bin/env bash
# Builds the libraries the Windows web console needs and Debian ships only for Linux: OpenSSL
# (static libcrypto and libssl) and libpng, from Debian's own source packages, with the MinGW-w64
# cross compiler, into build/mingw-deps/prefix. A later run finds them there and does nothing.
#
#   bash scripts/mingw_deps.sh            (make win64 and make demo run it)
#
# The sources come through apt with a list and state of this script's own (nothing under /etc/apt
# changes): apt checks the signed release files of deb.debian.org against Debian's archive keyring
# and the source index's hashes of each file; the tarballs are then checked once more against the
# SHA-256 sums of their .dsc before dpkg-source unpacks them and applies Debian's patches.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
cache="$root/build/mingw-deps"
prefix="$cache/prefix"
jobs="${ORV_DEPS_JOBS:-8}"
cross=x86_64-w64-mingw32-

if [ -f "$prefix/lib/libssl.a" ] && [ -f "$prefix/lib/libcrypto.a" ] && [ -f "$prefix/lib/libpng.a" ] &&
    [ -f "$prefix/done" ]; then
    exit 0
fi

started=$(date +%s)
mkdir -p "$cache/apt/parts" "$cache/apt/lists/partial" "$cache/apt/cache" "$cache/sources"
cat >"$cache/apt/parts/debian-src.sources" <<'EOF'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
apt=(apt-get -q -o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$cache/apt/parts"
    -o "Dir::State::Lists=$cache/apt/lists" -o "Dir::Cache=$cache/apt/cache"
    -o "APT::Sandbox::User=root")
"${apt[@]}" update >/dev/null

# fetch PACKAGE: the newest source of PACKAGE for Debian 12, checked and unpacked; prints its folder.
fetch() {
    local package=$1 dsc dir
    (cd "$cache/sources" && "${apt[@]}" source --download-only "$package" >/dev/null)
    dsc=$(ls -t "$cache/sources/${package}_"*.dsc | head -n 1)
    # Every file the .dsc names must match its SHA-256 there.
    awk '/^Checksums-Sha256:/ {on = 1; next} /^[^ ]/ {on = 0} on && NF == 3 {print $1 "  " $3}' \
        "$dsc" >"$dsc.sha256"
    [ -s "$dsc.sha256" ] || { echo "mingw_deps: $dsc lists no SHA-256 sums" >&2; exit 1; }
    (cd "$cache/sources" && sha256sum --quiet -c "$(basename "$dsc").sha256") >&2
    dir="$cache/sources/$(basename "$dsc" .dsc)"
    rm -rf "$dir"
    dpkg-source -x "$dsc" "$dir" >/dev/null
    echo "$dir"
}

mkdir -p "$prefix/lib" "$prefix/include"

ssl_src=$(fetch openssl)
# Only the libraries: no programs, tests, engines or modules to load at run time.
(cd "$ssl_src" &&
    ./Configure mingw64 no-shared no-tests no-module no-legacy no-engine no-dso \
        --cross-compile-prefix=$cross --prefix="$prefix" --libdir=lib --openssldir="$prefix/ssl" \
        >"$cache/openssl-configure.log" &&
    make -j"$jobs" build_libs >"$cache/openssl-build.log" 2>&1 &&
    make install_dev >"$cache/openssl-install.log" 2>&1)

png_src=$(fetch libpng1.6)
# libpng's own build would need autotools for the cross target; its library is these files and
# the configuration header it ships ready-made.
(cd "$png_src" &&
    cp scripts/pnglibconf.h.prebuilt pnglibconf.h &&
    mkdir -p mingw && rm -f mingw/*.o &&
    printf '%s\n' png pngerror pngget pngmem pngpread pngread pngrio pngrtran pngrutil pngset \
        pngtrans pngwio pngwrite pngwtran pngwutil |
    xargs -P "$jobs" -I{} ${cross}gcc -O2 -I. -c {}.c -o mingw/{}.o &&
    rm -f "$prefix/lib/libpng.a" && ${cross}ar rcs "$prefix/lib/libpng.a" mingw/*.o &&
    cp png.h pngconf.h pnglibconf.h "$prefix/include/")

echo "openssl $(basename "$ssl_src") libpng $(basename "$png_src")" >"$prefix/done"
echo "mingw_deps: OpenSSL and libpng for MinGW built in $(($(date +%s) - started)) s into $prefix"
