// Sound buffers: locking their memory, playing, stopping, cursors and status.
#include <algorithm>
#include <cstring>

#include "platform/dsound/dsound_internal.h"
#include "platform/kernel/trace.h"

namespace {

// The write cursor runs this far ahead of the play cursor while a buffer plays.
DWORD WriteLead(const IDirectSoundBuffer &buffer) {
  // A hundredth of a second in whole frames, rounded down: 44,100 Hz gives 441 frames, or 1,764
  // bytes at 4 bytes per frame, and 22,050 Hz gives 220 frames. Whole frames keep the write
  // cursor's lead aligned.
  DWORD frames = buffer.format.nSamplesPerSec / 100;
  return frames * buffer.format.nBlockAlign;
}

// The pointer range is tested before the subtraction, which would otherwise wrap to a huge DWORD.
// A pointer exactly at the end passes only with 0 bytes.
bool InsideBuffer(const IDirectSoundBuffer &buffer, LPVOID audio, DWORD bytes) {
  auto *p = static_cast<BYTE *>(audio);
  return p >= buffer.data && p <= buffer.data + buffer.size &&
         bytes <= static_cast<DWORD>(buffer.data + buffer.size - p);
}

} // namespace

HRESULT IDirectSoundBuffer::GetCurrentPosition(DWORD *playCursor, DWORD *writeCursor) {
  std::lock_guard guard(gDSound.lock);
  if (primary) {
    if (playCursor) *playCursor = 0;
    if (writeCursor) *writeCursor = 0;
    return DS_OK;
  }
  if (playCursor) *playCursor = position;
  // The lead can exceed a short buffer, so it is reduced first. With size 1000, position 900 and a
  // lead of 1764, this gives 900 + 764 = 1664, which wraps to 664.
  if (writeCursor) *writeCursor = playing ? (position + WriteLead(*this) % size) % size : position;
  return DS_OK;
}

HRESULT IDirectSoundBuffer::GetFormat(WAVEFORMATEX *out, DWORD bytes, DWORD *written) {
  std::lock_guard guard(gDSound.lock);
  // The two parts are joined here so that one bounded copy can cross from the format into its
  // extension. The size reported is 18 bytes with cbSize 0 and 40 with cbSize 22.
  BYTE full[sizeof(WAVEFORMATEX) + 22];
  std::memcpy(full, &format, sizeof format);
  std::memcpy(full + sizeof format, extension, sizeof extension);
  DWORD fullSize = static_cast<DWORD>(sizeof(WAVEFORMATEX)) + format.cbSize;
  if (!out) {
    if (!written) return DSERR_INVALIDPARAM;
    *written = fullSize;
    return DS_OK;
  }
  // A short destination is not an error: it gets the leading bytes, and *written tells how many.
  DWORD copied = std::min(bytes, fullSize);
  std::memcpy(out, full, copied);
  if (written) *written = copied;
  return DS_OK;
}

// Stop leaves looping set, so the looping bit is reported only together with playing.
HRESULT IDirectSoundBuffer::GetStatus(DWORD *status) {
  if (!status) return DSERR_INVALIDPARAM;
  std::lock_guard guard(gDSound.lock);
  *status = (playing ? DSBSTATUS_PLAYING : 0) | (playing && looping ? DSBSTATUS_LOOPING : 0);
  return DS_OK;
}

HRESULT IDirectSoundBuffer::Lock(DWORD offset, DWORD bytes, LPVOID *audio1, DWORD *bytes1,
                                 LPVOID *audio2, DWORD *bytes2, DWORD lockFlags) {
  if (audio1) *audio1 = nullptr;
  if (bytes1) *bytes1 = 0;
  if (audio2) *audio2 = nullptr;
  if (bytes2) *bytes2 = 0;
  HRESULT injected;
  if (PlatformEntry("IDirectSoundBuffer::Lock", &injected, "%u,%u,0x%x", offset, bytes, lockFlags))
    return injected;
  if (!audio1 || !bytes1) return DSERR_INVALIDPARAM;
  std::lock_guard guard(gDSound.lock);
  if (primary) return DSERR_PRIOLEVELNEEDED;
  // The caller's offset is ignored in this case. Combined with DSBLOCK_ENTIREBUFFER, the loan
  // covers the whole buffer starting at the write cursor and usually wraps.
  if (lockFlags & DSBLOCK_FROMWRITECURSOR)
    offset = playing ? (position + WriteLead(*this) % size) % size : position;
  if (lockFlags & DSBLOCK_ENTIREBUFFER) bytes = size;
  if (offset >= size || bytes == 0 || bytes > size) return DSERR_INVALIDPARAM;
  // For size 1000, offset 900 and 300 bytes, the first region holds 100 bytes and the second 200
  // from the start.
  DWORD first = std::min(bytes, size - offset);
  // A wrapping range needs somewhere to return the second pointer; its byte count remains
  // optional.
  if (bytes > first && !audio2) return DSERR_INVALIDPARAM;
  *audio1 = data + offset;
  *bytes1 = first;
  if (bytes > first) {
    *audio2 = data;
    if (bytes2) *bytes2 = bytes - first;
  }
  // Loans are counted, so several may be open at once, each ended by its own Unlock.
  locks++;
  return DS_OK;
}

HRESULT IDirectSoundBuffer::Play(DWORD, DWORD, DWORD playFlags) {
  HRESULT injected;
  if (PlatformEntry("IDirectSoundBuffer::Play", &injected, "0x%x", playFlags)) return injected;
  std::lock_guard guard(gDSound.lock);
  // The position and fraction are untouched, so playing after Stop resumes where the buffer
  // halted; SetCurrentPosition rewinds it.
  playing = true;
  looping = (playFlags & DSBPLAY_LOOPING) != 0;
  return DS_OK;
}

HRESULT IDirectSoundBuffer::SetCurrentPosition(DWORD newPosition) {
  PlatformLogCall("IDirectSoundBuffer::SetCurrentPosition", "%u", newPosition);
  std::lock_guard guard(gDSound.lock);
  if (primary) return DSERR_INVALIDCALL;
  if (newPosition >= size) return DSERR_INVALIDPARAM;
  // With 4-byte frames, 1003 becomes 1000. Starting inside a frame would mix up channels or sample
  // bytes, and a leftover fraction would start the sound between two frames.
  position = newPosition - newPosition % format.nBlockAlign;
  fraction = 0;
  return DS_OK;
}

HRESULT IDirectSoundBuffer::Stop() {
  PlatformLogCall("IDirectSoundBuffer::Stop");
  std::lock_guard guard(gDSound.lock);
  playing = false;
  return DS_OK;
}

HRESULT IDirectSoundBuffer::Unlock(LPVOID audio1, DWORD bytes1, LPVOID audio2, DWORD bytes2) {
  PlatformLogCall("IDirectSoundBuffer::Unlock", "%u,%u", bytes1, bytes2);
  std::lock_guard guard(gDSound.lock);
  // Checks come before the count changes, so a refused call leaves the loan open. One successful
  // call ends one loan, both regions together.
  if (locks == 0 || !audio1 || !InsideBuffer(*this, audio1, bytes1) ||
      (audio2 && !InsideBuffer(*this, audio2, bytes2)))
    return DSERR_INVALIDPARAM;
  locks--;
  return DS_OK;
}
