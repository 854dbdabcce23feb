// The assets carried inside the program image (see intro_assets.S).
#pragma once

#include <cstdint>

#include "intro/asset_facts.h"

// Links the embedded asset bytes to C++ and gives their sizes as constants, since sizeof cannot
// measure arrays declared without a bound.
extern "C" const unsigned char IntroMusic[];
extern "C" const unsigned char IntroBackground[];
extern "C" const unsigned char IntroBall[];
extern "C" const char IntroScrollText[]; // NUL-terminated

constexpr uint32_t kIntroMusicSize = INVITRO_MUSIC_BYTES;
constexpr uint32_t kIntroBackgroundSize = INVITRO_BACKGROUND_BYTES;
constexpr uint32_t kIntroBallSize = INVITRO_BALL_BYTES;
// Leaves out the terminating NUL, which follows the 1294 characters in IntroScrollText.
constexpr uint32_t kIntroScrollTextLength = INVITRO_SCROLL_TEXT_LENGTH;

constexpr const char kIntroTitle[] = "Zorvanta 5000 Invitro";
constexpr const char kIntroFontFace[] = "Century Gothic";
