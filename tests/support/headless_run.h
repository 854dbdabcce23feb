// Running the intro, or parts of the runtime, on the headless host from a test.
#pragma once

#include <gtest/gtest.h>

#include "platform/host/headless/headless.h"
#include "platform/kernel/kernel.h"

// Resets the runtime and the platform layer and configures the headless host.
void StartHeadless(const HeadlessConfig &config = HeadlessConfig{});
// Runs the whole intro from its entry; returns the exit code (−1: it never exited).
int RunIntroHeadless();

// A fixture per subsystem: the headless host with the call log on, a main heap and the
// object-list heap for the runtime, and a check that nothing of the heaps or global
// memory is left behind once the test's own teardown ran.
class HeadlessTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;
  // Settings applied by SetUp; a test may change them and call Restart().
  HeadlessConfig config;
  void Restart();
  HeapStatistics baseline{};
  long streamsOpen = 0; // Ogg streams open at the start
};
