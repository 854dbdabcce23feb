// Sound: the audio device, sounds decoded whole at load time, playback.
#pragma once

#include <cstdint>

// Nonzero when the device, its cooperative level, its primary buffer and the sound table
// are ready; 0 otherwise (a device made before a later step failed is kept and used).
int32_t InitAudio();
// Registers the Ogg Vorbis decoder once; later calls do nothing.
void RegisterOggDecoder();
// Makes a sound from a RIFF WAVE image or an image a registered decoder accepts, of size
// bytes. 0 on failure (the table is then unchanged); the identity for AutoNumber;
// otherwise nonzero.
int32_t LoadSoundFromMemory(int32_t number, const void *image, uint32_t size);
// Releases the sound of a number or identity (a playing one ends); does nothing for a
// number without a sound.
void FreeSound(int32_t number);
// Plays the sound once from its start; does nothing for a number without a sound.
void StartSound(int32_t number);
// Frees every sound, releases the device and unloads DirectSound.
void ShutdownAudio();

// One sound decoder: a static record owned by the decoder, registered by address.
struct SoundDecoder {
  // Nonzero when the decoder accepts the image; its stream is then open. 0 otherwise.
  int32_t (*openSound)(const void *image, uint32_t size);
  // Writes the open stream's next whole frames as interleaved signed 16-bit PCM, never at or
  // beyond destination + capacity, and returns the bytes written; called again, it goes on
  // where it stopped. 0 once the stream has ended (it is then closed), or when capacity
  // holds no whole frame.
  uint32_t (*decodeSound)(void *destination, uint32_t capacity);
  int32_t (*soundChannels)();
  int32_t (*soundFrames)();
  int32_t (*soundRate)();
  // Closes an open stream that will not be decoded; may be null.
  void (*closeSound)();
};

// Appends a decoder; a registration beyond the 100th is refused (returns 0), else 1.
int32_t RegisterSoundDecoder(SoundDecoder *decoder);
// 1 when a registered decoder (the first in registration order) accepted the image, else 0.
int32_t OpenSound(const void *image, uint32_t size);
// The format of the stream opened last; 0 when no decoder accepted an image.
int32_t SoundChannels();
int32_t SoundFrames();
int32_t SoundRate();
// Decodes the next part of the stream opened last into destination, as the decoder's
// decodeSound does; 0 without an open stream.
uint32_t DecodeSound(void *destination, uint32_t capacity);
// Closes the stream opened last without decoding it.
void CloseSound();
