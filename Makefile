# The entry points of the project. Each installs what it needs first.
#   make play              builds the intro and plays it
#   make test              builds everything and runs the whole test suite
#   make windows           cross-builds build-windows/invitro.exe for 64-bit Windows
#   make windows32         the same for 32-bit Windows, into build-windows32/
#   make windows-release   the release zip of the 64-bit program, out/invitro-windows.zip
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: play test build setup clean windows windows32 windows-release

# The suite also cross-builds the Windows program and runs it under Wine: it needs both.
test: SETUP_PARTS = windows wine
setup:
	bash scripts/setup.sh $(SETUP_PARTS)

build: setup
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

play: build
	./$(BUILD)/invitro

test: build
	JOBS=$(JOBS) bash scripts/run-tests.sh $(BUILD)

windows:
	JOBS=$(JOBS) bash scripts/build-windows.sh x86_64-w64-mingw32 build-windows

windows32:
	JOBS=$(JOBS) bash scripts/build-windows.sh i686-w64-mingw32 build-windows32

windows-release: windows
	bash scripts/release-windows.sh build-windows/invitro.exe out/invitro-windows.zip

clean:
	rm -rf $(BUILD) build-windows build-windows32
