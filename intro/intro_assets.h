// The assets carried inside the program image (see intro_assets.S).
#pragma once

#include <cstdint>

extern "C" const unsigned char IntroMusic[];
extern "C" const unsigned char IntroBackground[];
extern "C" const unsigned char IntroBall[];
extern "C" const char IntroScrollText[]; // NUL-terminated

constexpr uint32_t kIntroMusicSize = 945818;
constexpr uint32_t kIntroBackgroundSize = 96139;
constexpr uint32_t kIntroBallSize = 3101;
constexpr uint32_t kIntroScrollTextLength = 1294;

constexpr const char kIntroTitle[] = "Zorvanta 5000 Invitro";
constexpr const char kIntroFontFace[] = "Century Gothic";
