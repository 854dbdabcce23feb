# The entry points of the project. Each installs what it needs first.
#   make play              builds the intro and plays it
#   make build             builds the intro, its tools and the productions INVITRO_PRODUCTIONS names
#   make test              builds everything and runs the whole test suite
#   make web               builds the page: build-web/index.html and the files beside it
#   make windows           cross-builds build-windows/invitro.exe for 64-bit Windows
#   make windows32         the same for 32-bit Windows, into build-windows32/
#   make windows-release   the release zip of the 64-bit program, out/invitro-windows.zip
BUILD ?= build
WEB_BUILD ?= build-web
JOBS ?= $(shell nproc)

.PHONY: play test build configure setup clean web windows windows-deps windows32 windows-release

# The suite also cross-builds the Windows program and runs it under Wine, and builds the
# page and drives it in Chromium: it needs all of those.
test: SETUP_PARTS = windows wine web
setup:
	bash scripts/setup.sh $(SETUP_PARTS)

# INVITRO_PRODUCTIONS, where set, names the productions to build besides the intro; the
# build keeps it.
# Passed to the shell in single quotes, any of its own written as '\'', so that the shell
# takes every character as it stands.
PRODUCTIONS = $(if $(filter-out undefined,$(origin INVITRO_PRODUCTIONS)),-DINVITRO_PRODUCTIONS='$(subst ','\'',$(INVITRO_PRODUCTIONS))')

configure: setup
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(PRODUCTIONS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Only the program: the tests, tools and benchmarks are left for `make build`.
play: configure
	cmake --build $(BUILD) -j $(JOBS) --target invitro
	$(BUILD)/invitro

# The suite's builds go on side by side, each one's output shown together once it is done:
# the regular build, the page, and the libraries of the Windows program (whose own build is
# one of the tests).
test: setup
	$(MAKE) -j 3 -O --no-print-directory SETUP_PARTS="$(SETUP_PARTS)" build web windows-deps
	JOBS=$(JOBS) bash scripts/run-tests.sh $(BUILD)

# The libraries' own makes are not parts of this one (`make test` runs builds side by side).
OWN_MAKE = env -u MAKEFLAGS -u MFLAGS

# The page's libraries come from Debian's source packages, built with emcc.
web:
	bash scripts/setup.sh web
	$(OWN_MAKE) JOBS=$(JOBS) bash scripts/build-web-deps.sh .deps/web >/dev/null
	NODE_PATH=/usr/share/nodejs emcmake cmake -S . -B $(WEB_BUILD) -G Ninja \
	  -DCMAKE_BUILD_TYPE=Release -DINVITRO_WEB_DEPS=$(CURDIR)/.deps/web >/dev/null
	NODE_PATH=/usr/share/nodejs cmake --build $(WEB_BUILD) -j $(JOBS)

windows:
	JOBS=$(JOBS) bash scripts/build-windows.sh x86_64-w64-mingw32 build-windows

windows-deps:
	$(OWN_MAKE) JOBS=$(JOBS) bash scripts/build-windows-deps.sh x86_64-w64-mingw32

windows32:
	JOBS=$(JOBS) bash scripts/build-windows.sh i686-w64-mingw32 build-windows32

windows-release: windows
	bash scripts/release-windows.sh build-windows/invitro.exe out/invitro-windows.zip

clean:
	rm -rf $(BUILD) build-windows build-windows32 $(WEB_BUILD)
