// Ogg Vorbis streams that libvorbisfile holds open: the test program's references to
// ov_open_callbacks and ov_clear are wrapped (-Wl,--wrap) to count them. The leak checker
// cannot tell a stream never cleared from libvorbisfile's own losses, which it is told to
// pass over; this count can.
#pragma once

// Streams opened and not cleared since the program began.
long OggStreamsOpen();
