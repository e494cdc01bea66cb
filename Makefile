# The two commands of the README. Both install what is missing on a Debian 12 machine first.
#   make test   build every preset and run every test (native, fuzz corpus replay, Windows under Wine)
#   make demo   show a device screen served by orv_serve and viewed by orv_view, on virtual displays
# Further targets: make bench (benchmarks), make fuzz (each fuzz target for FUZZ_SECONDS).

FUZZ_SECONDS ?= 60
export ORV_WERROR

.PHONY: test demo setup native fuzz-replay win64 bench fuzz clean

test: setup native fuzz-replay win64

setup:
	@bash scripts/setup.sh

native: setup
	cmake --preset native >/dev/null
	cmake --build --preset native
	ctest --preset native

fuzz-replay: setup
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz
	ctest --preset fuzz

win64: setup
	cmake --preset win64 >/dev/null
	cmake --build --preset win64
	testing/wine/with-wine.sh ctest --preset win64

bench: setup
	cmake --preset bench >/dev/null
	cmake --build --preset bench
	bash bench/run.sh

fuzz: setup
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz
	bash fuzz/run.sh $(FUZZ_SECONDS)

demo: setup
	cmake --preset win64 >/dev/null
	cmake --build --preset win64
	bash testing/demo.sh

clean:
	rm -rf build
