# The two entry points of the project. Both install what the project needs first.
#   make play   builds the intro and plays it
#   make test   builds everything and runs the whole test suite
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: play test build setup clean

setup:
	bash scripts/setup.sh

build: setup
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

play: build
	./$(BUILD)/invitro

test: build
	JOBS=$(JOBS) bash scripts/run-tests.sh $(BUILD)

clean:
	rm -rf $(BUILD)
