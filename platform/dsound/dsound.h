// DirectSound of the platform layer ("DSOUND.DLL"): the device, sound buffers, the mixer.
// The device mixes every playing secondary buffer into its own format (44,100 Hz stereo
// 16-bit unless the host obtained another rate), converting rate, channels and sample size
// and saturating at the 16-bit limits. The mixer runs on the host's audio thread (real host)
// or in step with the virtual clock (headless host); every method locks against it.
#pragma once

#include <cstdint>

#include "platform/win32.h"

struct IDirectSound;
struct IDirectSoundBuffer;

INVITRO_DSOUND_RESULTS(INVITRO_RESULT_CONSTANT) // platform/result_codes.h

// Cooperative levels.
constexpr DWORD DSSCL_NORMAL = 1;
constexpr DWORD DSSCL_PRIORITY = 2;
constexpr DWORD DSSCL_EXCLUSIVE = 3;
constexpr DWORD DSSCL_WRITEPRIMARY = 4;

// Buffer capabilities.
constexpr DWORD DSBCAPS_PRIMARYBUFFER = 0x00000001;
constexpr DWORD DSBCAPS_STATIC = 0x00000002;
constexpr DWORD DSBCAPS_LOCHARDWARE = 0x00000004;
constexpr DWORD DSBCAPS_LOCSOFTWARE = 0x00000008;
constexpr DWORD DSBCAPS_CTRL3D = 0x00000010;
constexpr DWORD DSBCAPS_CTRLFREQUENCY = 0x00000020;
constexpr DWORD DSBCAPS_CTRLPAN = 0x00000040;
constexpr DWORD DSBCAPS_CTRLVOLUME = 0x00000080;
constexpr DWORD DSBCAPS_CTRLPOSITIONNOTIFY = 0x00000100;
constexpr DWORD DSBCAPS_STICKYFOCUS = 0x00004000;
constexpr DWORD DSBCAPS_GLOBALFOCUS = 0x00008000;
constexpr DWORD DSBCAPS_GETCURRENTPOSITION2 = 0x00010000;

// Play, lock and status flags.
constexpr DWORD DSBPLAY_LOOPING = 0x00000001;
constexpr DWORD DSBLOCK_FROMWRITECURSOR = 0x00000001;
constexpr DWORD DSBLOCK_ENTIREBUFFER = 0x00000002;
constexpr DWORD DSBSTATUS_PLAYING = 0x00000001;
constexpr DWORD DSBSTATUS_BUFFERLOST = 0x00000002;
constexpr DWORD DSBSTATUS_LOOPING = 0x00000004;

// Limits of a secondary buffer.
constexpr DWORD DSBSIZE_MIN = 4;
constexpr DWORD DSBSIZE_MAX = 0x0FFFFFFF;
constexpr DWORD DSBFREQUENCY_MIN = 100;
constexpr DWORD DSBFREQUENCY_MAX = 200000;

constexpr WORD WAVE_FORMAT_PCM = 0x0001;
constexpr WORD WAVE_FORMAT_EXTENSIBLE = 0xFFFE;

// A sound format. Packed as the platform lays it out (18 bytes), so that it can be read
// where it lies inside a file image. For WAVE_FORMAT_PCM, cbSize is not part of the format
// and is never read; for WAVE_FORMAT_EXTENSIBLE the cbSize bytes after it follow.
#pragma pack(push, 1)
struct WAVEFORMATEX {
  WORD wFormatTag;
  WORD nChannels;
  DWORD nSamplesPerSec;
  DWORD nAvgBytesPerSec;
  WORD nBlockAlign;
  WORD wBitsPerSample;
  WORD cbSize;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18);
using LPWAVEFORMATEX = WAVEFORMATEX *;

// The subformat that makes a WAVE_FORMAT_EXTENSIBLE format integer PCM.
extern const GUID KSDATAFORMAT_SUBTYPE_PCM;

struct DSBUFFERDESC {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwBufferBytes;
  DWORD dwReserved;
  LPWAVEFORMATEX lpwfxFormat;
  GUID guid3DAlgorithm;
};
// Callers set dwSize to sizeof the description, whose size is the platform's for the
// pointer width built for; a description with another dwSize is refused with
// DSERR_INVALIDPARAM.
static_assert(sizeof(DSBUFFERDESC) == (sizeof(void *) == 8 ? 40 : 36));

// Creates the device object of the default playback device (guid null). Exported by
// "DSOUND.DLL" as "DirectSoundCreate". DSERR_NODRIVER when the host has no audio device,
// DSERR_NOAGGREGATION with an outer object, DSERR_INVALIDPARAM without a place to store it.
HRESULT DirectSoundCreate(const GUID *device, IDirectSound **directSound, IUnknown *outer);

struct IDirectSoundBuffer {
  ULONG AddRef();
  // At 0 the buffer stops and is freed.
  ULONG Release();
  // Play and write cursors in bytes; the write cursor runs 10 ms ahead while playing.
  HRESULT GetCurrentPosition(DWORD *playCursor, DWORD *writeCursor);
  // Copies up to size bytes of the format; *written gets the bytes copied (18 + cbSize for
  // the full format). With format null only *written is set.
  HRESULT GetFormat(WAVEFORMATEX *format, DWORD size, DWORD *written);
  // DSBSTATUS_PLAYING, with DSBSTATUS_LOOPING while playing in a loop.
  HRESULT GetStatus(DWORD *status);
  // Lends bytes from offset on, wrapping to the start: the first region up to the end of
  // the buffer, the second (null when the range does not wrap) from offset 0.
  // DSERR_INVALIDPARAM for an offset or size outside the buffer, DSERR_PRIOLEVELNEEDED
  // on the primary buffer. The regions are the buffer's own memory: writing into a buffer
  // that plays races with the mixer, as on the platform (fill it before Play).
  HRESULT Lock(DWORD offset, DWORD bytes, LPVOID *audio1, DWORD *bytes1, LPVOID *audio2,
               DWORD *bytes2, DWORD flags);
  // Plays from the play cursor; once unless DSBPLAY_LOOPING. A playing buffer takes the new
  // flags and goes on from where it is.
  HRESULT Play(DWORD reserved, DWORD priority, DWORD flags);
  // Moves the play cursor (rounded down to a whole sample frame). DSERR_INVALIDPARAM
  // beyond the end.
  HRESULT SetCurrentPosition(DWORD position);
  HRESULT Stop();
  // DSERR_INVALIDPARAM for regions that Lock did not lend.
  HRESULT Unlock(LPVOID audio1, DWORD bytes1, LPVOID audio2, DWORD bytes2);

  // Layer-internal state; the mixer reads it under the device lock.
  ULONG refs;
  IDirectSound *owner;
  DWORD flags;
  bool primary;
  WAVEFORMATEX format; // cbSize 0 for PCM
  BYTE extension[22];  // the WAVE_FORMAT_EXTENSIBLE fields after the format
  int sampleBytes;     // container bytes of one sample of one channel
  BYTE *data;
  DWORD size;
  size_t mappedBytes; // of data in the host's pages, else 0 (data is from calloc)
  DWORD position;     // play cursor in bytes, a whole frame
  uint32_t fraction;  // position between this frame and the next, in 1/2^32
  bool playing;
  bool looping;
  int locks;
  IDirectSoundBuffer *nextBuffer; // the owner's list of its buffers
};

struct IDirectSound {
  ULONG AddRef();
  // At 0 every buffer still made on the device is released with it.
  ULONG Release();
  // The primary buffer (DSBCAPS_PRIMARYBUFFER, no size, no format; the same object each
  // time) or a secondary buffer of dwBufferBytes in a PCM format: 8, 16, 24 or 32 bits,
  // mono or stereo, DSBFREQUENCY_MIN to DSBFREQUENCY_MAX Hz. DSERR_INVALIDPARAM for a
  // wrong dwSize, size or missing format, DSERR_BADFORMAT for a format it cannot play,
  // DSERR_OUTOFMEMORY.
  HRESULT CreateSoundBuffer(const DSBUFFERDESC *desc, IDirectSoundBuffer **buffer, IUnknown *outer);
  // DSERR_INVALIDPARAM for a level other than DSSCL_NORMAL to DSSCL_WRITEPRIMARY or a
  // null window.
  HRESULT SetCooperativeLevel(HWND window, DWORD level);

  // Layer-internal state.
  ULONG refs;
  HWND cooperativeWindow;
  DWORD cooperativeLevel;
  IDirectSoundBuffer *primaryBuffer;
  IDirectSoundBuffer *buffers; // every live buffer of this device, the primary one too
  IDirectSound *nextDevice;
};

// ---- Layer-internal ------------------------------------------------------------------
// The host's pull routine: mixes frames of the device format into out (frames × 2
// samples). Silence when nothing plays. A null out moves every playing buffer on by frames
// as mixing would, and mixes nothing.
void DSoundMix(int16_t *out, int frames);
// Releases every device and buffer and closes the audio device (between runs).
void DSoundResetState();
