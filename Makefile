# The two entry points of the project. Both install what the project needs first.
#   make play   builds the intro and plays it
#   make test   builds everything and runs the whole test suite
#   make web    builds the page: build-web/index.html and the files beside it
BUILD ?= build
WEB_BUILD ?= build-web
JOBS ?= $(shell nproc)

.PHONY: play test build setup clean web

# The page's libraries come from Debian's source packages, built with emcc.
web:
	bash scripts/setup.sh web
	JOBS=$(JOBS) bash scripts/build-web-deps.sh .deps/web >/dev/null
	NODE_PATH=/usr/share/nodejs emcmake cmake -S . -B $(WEB_BUILD) -G Ninja \
	  -DCMAKE_BUILD_TYPE=Release -DINVITRO_WEB_DEPS=$(CURDIR)/.deps/web >/dev/null
	NODE_PATH=/usr/share/nodejs cmake --build $(WEB_BUILD) -j $(JOBS)

setup:
	bash scripts/setup.sh

build: setup
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

play: build
	./$(BUILD)/invitro

test: build web
	JOBS=$(JOBS) bash scripts/run-tests.sh $(BUILD)

clean:
	rm -rf $(BUILD)
