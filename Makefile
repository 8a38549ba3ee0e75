# Entry points for people and CI. Each target installs what is missing first.
#   make demo      install, build, run the demo
#   make test      install, build, run every test (default preset)
#   make sanitize  all tests under ASan+UBSan, the threaded suites under TSan
JOBS ?= $(shell nproc)
CTEST_ARGS ?=

.PHONY: all deps configure build test demo bench fuzz sanitize asan tsan clean

all: build

deps:
	@scripts/deps.sh

configure: deps
	@test -f build/default/build.ninja || cmake --preset default

build: configure
	cmake --build --preset default -j $(JOBS)

test: build
	ctest --preset default -j $(JOBS) $(CTEST_ARGS)

demo: build
	@scripts/demo.sh

bench: deps
	@test -f build/release/build.ninja || cmake --preset release
	cmake --build --preset release -j $(JOBS)
	@scripts/bench.sh build/release/bin

fuzz: deps
	@test -f build/fuzz/build.ninja || cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)
	@scripts/fuzz.sh build/fuzz/bin $(FUZZ_SECONDS)

asan: deps
	@test -f build/asan/build.ninja || cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS) $(CTEST_ARGS)

# Thread-heavy suites only: the rest has no threads for TSan to look at.
TSAN_SUITES ?= engine|netlib|io|net|sdk|services|protect|script|lua
tsan: deps
	@test -f build/tsan/build.ninja || cmake --preset tsan
	cmake --build --preset tsan -j $(JOBS)
	ctest --preset tsan -j $(JOBS) -L '^($(TSAN_SUITES))$$' $(CTEST_ARGS)

sanitize: asan tsan

clean:
	rm -rf build
