// The "DSOUND.DLL" module: the device object, buffer creation and the module's reset. The
// host's audio device is opened with the first device object and closed with the last.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/dsound/dsound_internal.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/trace.h"
#include "platform/layer_helpers.h"

// Creates and destroys the device and buffer objects that the mixer walks, and keeps the host's
// audio device open while a device object exists. gDSound is the shared root: devices form a
// linked list, each heads a list of its buffers, and both lists change under the lock because
// DSoundMix walks them under it. Teardown unlinks under the lock, frees memory after releasing it,
// and then closes the audio if no device is left. The host's open and close calls are made with
// the lock released.
DSoundState gDSound;

const GUID KSDATAFORMAT_SUBTYPE_PCM = {
    0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

namespace {

constexpr int kDeviceRate = 44100;
constexpr int kDeviceChannels = 2;
constexpr int kDeviceFrames = 1024; // the longest device buffer: 23 ms of latency

// Closes the host's audio device when no device object is left. Called without the lock:
// the host waits for its audio thread, which may be waiting for the lock.
void CloseAudioIfUnused() {
  // Carries the decision out of the locked scope. Clearing audioOpen under the lock means that of
  // two callers arriving together just one closes the device.
  bool close = false;
  {
    std::lock_guard guard(gDSound.lock);
    if (!gDSound.devices && gDSound.audioOpen) {
      gDSound.audioOpen = false;
      // Rate 0 again makes DSoundMix skip the buffers and write silence if the host calls it
      // before the close.
      gDSound.spec = HostAudioSpec{};
      close = true;
    }
  }
  if (close && gHost && gHost->closeAudio) gHost->closeAudio();
}

// True when the device is open on return. It takes the lock itself, so the caller must not hold
// it. A callback that starts before spec is stored still sees rate 0 and writes silence.
bool OpenAudioIfClosed() {
  {
    std::lock_guard guard(gDSound.lock);
    if (gDSound.audioOpen) return true;
  }
  if (!gHost || !gHost->openAudio) return false;
  HostAudioSpec wanted = {kDeviceRate, kDeviceChannels, kDeviceFrames};
  HostAudioSpec obtained = wanted;
  if (!gHost->openAudio(wanted, &obtained, DSoundMix)) return false;
  // The host may grant another rate, since MixBuffer converts to whatever spec.rate says. The
  // channel count may not differ, because DSoundMix writes two samples for every frame.
  if (obtained.rate <= 0 || obtained.channels != kDeviceChannels) {
    gHost->closeAudio();
    return false;
  }
  std::lock_guard guard(gDSound.lock);
  gDSound.audioOpen = true;
  gDSound.spec = obtained;
  return true;
}

// Returns a buffer with one reference that is in no list yet; the caller links it. The owner
// pointer takes no reference on the device. AllocateSamples and DSoundFreeBuffer count on data
// starting null and mappedBytes zero.
IDirectSoundBuffer *NewBuffer(IDirectSound *owner, DWORD flags) {
  auto *buffer = new IDirectSoundBuffer{};
  buffer->refs = 1;
  buffer->owner = owner;
  buffer->flags = flags;
  return buffer;
}

// Unlinks a buffer from its device's list; the caller holds the lock.
void UnlinkBuffer(IDirectSoundBuffer *buffer) {
  IDirectSound *device = buffer->owner;
  UnlinkObject(device->buffers, buffer, &IDirectSoundBuffer::nextBuffer);
  // Without this the next request for a primary buffer would be handed the freed one.
  if (device->primaryBuffer == buffer) device->primaryBuffer = nullptr;
}

// A new buffer holds silence: 0x80 for unsigned 8-bit samples, 0 otherwise. A long buffer
// (a whole piece of music) comes from the host's pages where it offers them.
bool AllocateSamples(IDirectSoundBuffer *buffer, DWORD bytes) {
  if (gHost && gHost->allocatePages) {
    size_t mapped = 0;
    if (void *p = gHost->allocatePages(bytes, &mapped)) {
      buffer->data = static_cast<BYTE *>(p);
      // A non-zero mappedBytes is what later tells DSoundFreeBuffer to return the memory to the
      // host instead of calling free.
      buffer->mappedBytes = mapped;
    }
  }
  // Reached with null data when the host offers no pages or refused these.
  if (!buffer->data) {
    buffer->data = static_cast<BYTE *>(std::calloc(bytes, 1));
    if (!buffer->data) return false;
  }
  // The mixer computes (0x80 - 128) * 256 = 0 from this byte, whereas a zero byte would give
  // -32768.
  if (buffer->sampleBytes == 1) std::memset(buffer->data, 0x80, bytes);
  buffer->size = bytes;
  return true;
}

} // namespace

// The buffer is written after the last check has passed, so a refused format leaves it unchanged.
// nAvgBytesPerSec is not checked.
bool DSoundAcceptFormat(const WAVEFORMATEX &format, IDirectSoundBuffer *buffer) {
  if (format.nChannels < 1 || format.nChannels > 2) return false;
  if (format.nSamplesPerSec < DSBFREQUENCY_MIN || format.nSamplesPerSec > DSBFREQUENCY_MAX)
    return false;
  // The mixer divides by nBlockAlign, so zero must not get through.
  if (format.nBlockAlign == 0 || format.nBlockAlign % format.nChannels != 0) return false;
  // The bytes a sample occupies, which can exceed its bits: 24-bit stereo PCM with nBlockAlign 8
  // gives 4 bytes, of which the mixer reads the upper two.
  int sampleBytes = format.nBlockAlign / format.nChannels;
  if (sampleBytes < 1 || sampleBytes > 4) return false;
  int bits = format.wBitsPerSample;
  if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
  if (bits > 8 * sampleBytes) return false;
  WAVEFORMATEX kept = format;
  if (format.wFormatTag == WAVE_FORMAT_PCM) {
    kept.cbSize = 0; // not part of a PCM format
  } else if (format.wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
    // The extension follows the format: valid bits, channel mask, subformat.
    if (format.cbSize < 22 || bits != 8 * sampleBytes) return false;
    BYTE extension[22];
    // Reads directly behind the caller's structure, so format must refer to the original memory
    // and not to a copy of the WAVEFORMATEX alone.
    std::memcpy(extension, reinterpret_cast<const BYTE *>(&format) + sizeof(WAVEFORMATEX), 22);
    WORD validBits = static_cast<WORD>(extension[0] | extension[1] << 8);
    GUID subFormat;
    // Offset 6 skips the 2 bytes of valid bits and 4 of channel mask; the 16-byte GUID then ends
    // at 22.
    std::memcpy(&subFormat, extension + 6, sizeof subFormat);
    if (validBits > bits || !IsEqualGUID(subFormat, KSDATAFORMAT_SUBTYPE_PCM)) return false;
    kept.cbSize = 22;
    std::memcpy(buffer->extension, extension, 22);
  } else {
    return false;
  }
  buffer->format = kept;
  buffer->sampleBytes = sampleBytes;
  return true;
}

void DSoundFreeBuffer(IDirectSoundBuffer *buffer) {
  // A primary buffer has null data and no mapped bytes, and takes the free branch, where null is
  // harmless.
  if (buffer->mappedBytes)
    gHost->freePages(buffer->data, buffer->mappedBytes);
  else
    std::free(buffer->data);
  delete buffer;
}

HRESULT DirectSoundCreate(const GUID *device, IDirectSound **directSound, IUnknown *outer) {
  // Cleared first so that every failure below leaves the caller with null.
  if (directSound) *directSound = nullptr;
  HRESULT injected;
  if (PlatformEntry("DirectSoundCreate", &injected, "%s", device ? "guid" : "default"))
    return injected;
  if (!directSound) return DSERR_INVALIDPARAM;
  if (outer) return DSERR_NOAGGREGATION;
  // A null pointer and GUID_NULL both mean the default device, the one there is.
  if (device && !IsEqualGUID(*device, GUID_NULL)) return DSERR_NODRIVER;
  // Must come before the lock is taken below, since it locks the same non-recursive mutex.
  if (!OpenAudioIfClosed()) return DSERR_NODRIVER;
  auto *object = new IDirectSound{};
  object->refs = 1;
  std::lock_guard guard(gDSound.lock);
  object->nextDevice = gDSound.devices;
  gDSound.devices = object;
  *directSound = object;
  return DS_OK;
}

ULONG IDirectSound::AddRef() {
  std::lock_guard guard(gDSound.lock);
  return ++refs;
}

ULONG IDirectSound::Release() {
  PlatformLogCall("IDirectSound::Release");
  std::vector<IDirectSoundBuffer *> orphans;
  {
    std::lock_guard guard(gDSound.lock);
    if (--refs > 0) return refs;
    UnlinkObject(gDSound.devices, this, &IDirectSound::nextDevice);
    // The buffers go with their device whatever their own reference counts, so pointers to them
    // are dead after the last Release.
    for (IDirectSoundBuffer *b = buffers; b; b = b->nextBuffer)
      orphans.push_back(b);
    buffers = nullptr;
    primaryBuffer = nullptr;
  }
  for (IDirectSoundBuffer *b : orphans)
    DSoundFreeBuffer(b);
  delete this;
  // Uses globals alone, so it may follow the delete. The device has to be unlinked by now for the
  // list to read as empty.
  CloseAudioIfUnused();
  return 0;
}

HRESULT IDirectSound::SetCooperativeLevel(HWND window, DWORD level) {
  HRESULT injected;
  if (PlatformEntry("IDirectSound::SetCooperativeLevel", &injected, "%p,%u",
                    static_cast<void *>(window), level))
    return injected;
  if (!window || level < DSSCL_NORMAL || level > DSSCL_WRITEPRIMARY) return DSERR_INVALIDPARAM;
  std::lock_guard guard(gDSound.lock);
  cooperativeWindow = window;
  cooperativeLevel = level;
  return DS_OK;
}

HRESULT IDirectSound::CreateSoundBuffer(const DSBUFFERDESC *desc, IDirectSoundBuffer **buffer,
                                        IUnknown *outer) {
  // The format is logged when there is one.
  char format[96] = "";
  if (desc && desc->lpwfxFormat && PlatformCallLogEnabled()) {
    const WAVEFORMATEX &f = *desc->lpwfxFormat;
    std::snprintf(format, sizeof format, ",tag=%u,ch=%u,rate=%u,bits=%u", f.wFormatTag, f.nChannels,
                  static_cast<unsigned>(f.nSamplesPerSec), f.wBitsPerSample);
  }
  if (buffer) *buffer = nullptr;
  HRESULT injected;
  if (PlatformEntry("IDirectSound::CreateSoundBuffer", &injected, "flags=0x%x,bytes=%u%s",
                    desc ? desc->dwFlags : 0u, desc ? desc->dwBufferBytes : 0u, format))
    return injected;
  if (!buffer) return DSERR_INVALIDPARAM;
  if (outer) return DSERR_NOAGGREGATION;
  if (!desc || desc->dwSize != sizeof(DSBUFFERDESC)) return DSERR_INVALIDPARAM;

  if (desc->dwFlags & DSBCAPS_PRIMARYBUFFER) {
    if (desc->dwBufferBytes != 0 || desc->lpwfxFormat) return DSERR_INVALIDPARAM;
    std::lock_guard guard(gDSound.lock);
    // A device has one primary buffer, and later requests share it by reference count, their flags
    // ignored. It owns no sample memory and the mixer skips it. Its format mirrors the device: at
    // 44100 Hz that is 4 bytes a frame and 176400 bytes a second.
    if (!primaryBuffer) {
      IDirectSoundBuffer *made = NewBuffer(this, desc->dwFlags);
      made->primary = true;
      int rate = gDSound.spec.rate;
      made->format = {
          WAVE_FORMAT_PCM, 2, static_cast<DWORD>(rate), static_cast<DWORD>(rate) * 4, 4, 16, 0};
      made->sampleBytes = 2;
      made->nextBuffer = buffers;
      buffers = made;
      primaryBuffer = made;
    } else {
      primaryBuffer->refs++;
    }
    *buffer = primaryBuffer;
    return DS_OK;
  }

  if (desc->dwBufferBytes < DSBSIZE_MIN || desc->dwBufferBytes > DSBSIZE_MAX || !desc->lpwfxFormat)
    return DSERR_INVALIDPARAM;
  // Until it is linked below, no other thread can reach the buffer, so it is filled in without the
  // lock.
  IDirectSoundBuffer *made = NewBuffer(this, desc->dwFlags);
  if (!DSoundAcceptFormat(*desc->lpwfxFormat, made)) {
    // Plain delete is enough here and after a failed allocation, as the buffer owns no sample
    // memory yet.
    delete made;
    return DSERR_BADFORMAT;
  }
  if (!AllocateSamples(made, desc->dwBufferBytes)) {
    delete made;
    return DSERR_OUTOFMEMORY;
  }
  std::lock_guard guard(gDSound.lock);
  made->nextBuffer = buffers;
  buffers = made;
  *buffer = made;
  return DS_OK;
}

ULONG IDirectSoundBuffer::AddRef() {
  std::lock_guard guard(gDSound.lock);
  return ++refs;
}

ULONG IDirectSoundBuffer::Release() {
  PlatformLogCall("IDirectSoundBuffer::Release", "%s", primary ? "primary" : "secondary");
  {
    std::lock_guard guard(gDSound.lock);
    if (--refs > 0) return refs;
    playing = false; // the mixer no longer sees it once it is unlinked
    // DSoundMix holds the lock for its whole pass, so once this has run under the lock no pass
    // still uses the samples freed below.
    UnlinkBuffer(this);
  }
  DSoundFreeBuffer(this);
  return 0;
}

// Destroys all devices and buffers regardless of reference counts, so pointers still held from
// before the reset are dead. Both lists are gathered before anything is freed, because the walk
// reads the next links.
void DSoundResetState() {
  std::vector<IDirectSound *> devices;
  std::vector<IDirectSoundBuffer *> buffers;
  {
    std::lock_guard guard(gDSound.lock);
    for (IDirectSound *d = gDSound.devices; d; d = d->nextDevice) {
      devices.push_back(d);
      for (IDirectSoundBuffer *b = d->buffers; b; b = b->nextBuffer)
        buffers.push_back(b);
    }
    gDSound.devices = nullptr;
  }
  for (IDirectSoundBuffer *b : buffers)
    DSoundFreeBuffer(b);
  for (IDirectSound *d : devices)
    delete d;
  CloseAudioIfUnused();
}

namespace {
const ModuleExport kDSoundExports[] = {
    {"DirectSoundCreate", reinterpret_cast<FARPROC>(&DirectSoundCreate)},
};
} // namespace

const ModuleImage kDSoundModule = {"DSOUND.DLL", kDSoundExports, 1, DSoundResetState};
