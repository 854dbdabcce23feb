// The intro's music, composed and synthesised in code: the score, the instruments, the
// effects and the master chain. Shared by make_music and nothing else.
#pragma once

#include <cstdint>
#include <vector>

constexpr int kMusicRate = 44100;
constexpr int64_t kMusicFrames = 6049329; // 137.17 s; the intro cuts the music at 135 s

struct StereoTrack {
  std::vector<float> left, right;
};

// Renders the whole piece, mastered: integrated loudness about -13.5 LUFS, sample peaks at or
// below -3.7 dBFS, never silent before 135.3 s. Deterministic.
StereoTrack RenderMusic();
