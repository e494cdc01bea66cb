# The two commands of the README. Both install what is missing on a Debian 12 machine first.
#   make test   build every preset and run every test (native, fuzz corpus replay, Windows under Wine)
#   make demo   show a device screen served by orv_serve and viewed by orv_view, on virtual displays
# Further targets: make bench (benchmarks), make fuzz (each fuzz target for FUZZ_SECONDS),
# make format-check (clang-format 14 over scripts/format_scope.txt; --fix through the script),
# make nosimd (the codec tests built with the portable fallbacks instead of the SIMD paths).

FUZZ_SECONDS ?= 60
export ORV_WERROR

.PHONY: test demo setup mingw-deps format-check native nosimd fuzz-replay win64 bench fuzz clean

test: setup format-check native nosimd fuzz-replay win64

setup:
	@bash scripts/setup.sh

# OpenSSL and libpng for the Windows web console, from Debian's sources (once; cached in build/).
mingw-deps: setup
	@bash scripts/mingw_deps.sh

native: setup
	cmake --preset native >/dev/null
	cmake --build --preset native
	ctest --preset native

format-check: setup
	bash scripts/check_format.sh

nosimd: setup
	cmake --preset native-nosimd >/dev/null
	cmake --build --preset native-nosimd
	ctest --preset native-nosimd

fuzz-replay: setup
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz
	ctest --preset fuzz

win64: mingw-deps
	cmake --preset win64 >/dev/null
	cmake --build --preset win64
	# Tests that fail get a second run, and are named: one that needs it has found a race.
	testing/wine/with-wine.sh testing/wine/ctest-twice.sh win64

bench: setup
	cmake --preset bench >/dev/null
	cmake --build --preset bench
	bash bench/run.sh

fuzz: setup
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz
	bash fuzz/run.sh $(FUZZ_SECONDS)

demo: mingw-deps
	cmake --preset win64 >/dev/null
	cmake --build --preset win64
	bash testing/demo.sh

clean:
	rm -rf build
