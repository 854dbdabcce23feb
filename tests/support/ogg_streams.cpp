/*
 * Counts open Ogg Vorbis streams by standing between the callers and libvorbisfile: an open that
 * succeeds adds one, a clear takes one away, and both pass on to the library.
 */
#include "support/ogg_streams.h"

#include <vorbis/vorbisfile.h>

namespace {
long gOpen;
}

long OggStreamsOpen() { return gOpen; }

extern "C" {
// The linker binds the __real_ names to the library's functions under --wrap.
int __real_ov_open_callbacks(void *source, OggVorbis_File *file, const char *initial,
                             long initialBytes, ov_callbacks callbacks);
int __real_ov_clear(OggVorbis_File *file);

// A failed open leaves nothing to clear.
int __wrap_ov_open_callbacks(void *source, OggVorbis_File *file, const char *initial,
                             long initialBytes, ov_callbacks callbacks) {
  int result = __real_ov_open_callbacks(source, file, initial, initialBytes, callbacks);
  if (result == 0) gOpen++;
  return result;
}

int __wrap_ov_clear(OggVorbis_File *file) {
  gOpen--;
  return __real_ov_clear(file);
}
}
