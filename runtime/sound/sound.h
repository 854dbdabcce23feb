// Sound: the audio device, sounds decoded whole at load time, playback.
#pragma once

#include <cstdint>

// Nonzero when the device, its cooperative level, its primary buffer and the sound table
// are ready; 0 otherwise.
int32_t InitAudio();
// Registers the Ogg Vorbis decoder once.
void RegisterOggDecoder();
// Makes a sound from a WAVE or decodable image of size bytes. 0 on failure (the table is
// then unchanged); the identity for AutoNumber; otherwise nonzero.
int32_t LoadSoundFromMemory(int32_t number, const void *image, uint32_t size);
// Plays the sound once from its start; does nothing for a number without a sound.
void StartSound(int32_t number);
// Frees every sound and closes the device.
void ShutdownAudio();
