// Placeholder until the sound subsystem lands: there is no audio device.
#include "platform/host/headless/headless_internal.h"

bool HeadlessOpenAudio(const HostAudioSpec &, HostAudioSpec *, HostAudioPull) { return false; }
void HeadlessLockAudio() {}
void HeadlessUnlockAudio() {}
void HeadlessCloseAudio() { gHeadless.audioOpen = false; }
void HeadlessAudioCatchUp() {}
void HeadlessSetAudioSink(HeadlessAudioSink sink) { gHeadless.audioSink = std::move(sink); }
long long HeadlessAudioFrames() { return gHeadless.audioFrames; }
