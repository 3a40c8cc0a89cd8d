# The two commands of the README. Each does all set-up it needs first.
.PHONY: run test build build-test setup screenshot bench clean

BUILD_RELEASE := build/release
BUILD_TEST := build/test

setup:
	@scripts/setup.sh

build: setup
	@cmake -S . -B $(BUILD_RELEASE) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNIRAB_TESTING=OFF >/dev/null
	@cmake --build $(BUILD_RELEASE)

build-test: setup
	@cmake -S . -B $(BUILD_TEST) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNIRAB_TESTING=ON >/dev/null
	@cmake --build $(BUILD_TEST)

run: build
	$(BUILD_RELEASE)/nirab

test: build-test
	@scripts/test.sh $(BUILD_TEST)

# make screenshot DIR=/some/folder
screenshot: build-test
	@scripts/screenshot.sh $(BUILD_TEST) "$(DIR)"

bench: build build-test
	@scripts/bench.sh $(BUILD_TEST)

clean:
	rm -rf build dist
