// Result codes by name in test failures: EXPECT_RESULT(surface->Flip(nullptr, 0),
// DDERR_SURFACELOST) prints both sides as "DDERR_SURFACELOST (0x887601c2)".
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "platform/win32.h"

// "NAME (0x…)", or the bare number for a code in no table. family as PlatformFindResult.
std::string ResultName(HRESULT result, const char *family = nullptr);
// The predicate of EXPECT_RESULT; the family comes from the expected code's name.
testing::AssertionResult ResultsEqual(const char *actualText, const char *expectedText,
                                      HRESULT actual, HRESULT expected);

#define EXPECT_RESULT(actual, expected) EXPECT_PRED_FORMAT2(ResultsEqual, actual, expected)
#define ASSERT_RESULT(actual, expected) ASSERT_PRED_FORMAT2(ResultsEqual, actual, expected)
