// The frames of one capture shared among processes. The program is deterministic on the
// headless host, so every worker runs it whole, from the same clock and keys, but draws and
// converts only the blocks of frames it owns; the rest of the time its drawing into the
// screen is left out. Where the stream is a file (or a device that keeps a position, such as
// /dev/null), each worker writes its converted frames at their own offsets, independently of
// the others, and takes the next block that no one has whenever it has made one. Otherwise
// (a pipe) block b belongs to worker b mod N, and each worker puts its frames in a ring in
// memory shared with the first process, whose writer thread writes the stream in order. A worker
// whose frames turn out to depend on drawing it left out (a program that draws over its earlier
// frames) gives up; the stream then stops at the first frame it could not make, and the caller
// makes the rest by an ordinary run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct FrameShare;

// Starts a share among up to `workers` processes (fewer for frames too large for the rings'
// memory, at least 2) of at most mostFrames frames of frameBytes each, written with their
// frame marks to file from its present position on: the other workers are copies of this process
// (which must have no other thread) and go on from here, as this one does, and for a ring a writer
// thread starts in this one. *self is this process's worker number: 0 here, 1 … N−1 in the
// copies. Null (and nothing started) when the memory or the processes cannot be had, or the
// frames are too large for two workers.
FrameShare *StartFrameShare(int workers, size_t frameBytes, long long mostFrames, FILE *file,
                            int *self);

// Whether this worker writes frame number `frame` (counted from 0), and whether it draws
// the program's frame before that frame is shown: for its own frames and for the blanks
// before each of its blocks that the program takes to draw and show one frame (it has been
// showing each for blanksPerFrame blanks), so that its buffers hold its own drawing again.
bool OwnsFrame(const FrameShare &share, long long frame);
bool DrawsBefore(const FrameShare &share, long long frame, long long blanksPerFrame);

// Room for this worker's next frame's planes (after its mark), once the writer has taken
// enough; null when the share is ending (a write failed or the stream stops before this
// frame) and nothing more is wanted of this worker.
uint8_t *NextFramePlanes(FrameShare &share);
// The planes of the frame this worker published last (they stay until its ring comes round
// again; written in place, they are where the next frame's go); null before its first.
const uint8_t *LastFramePlanes(FrameShare &share);
// The frame whose planes NextFramePlanes gave is complete: handed to the writer, or
// written in place (a failed write ends the share).
void PublishFrame(FrameShare &share);
// This worker cannot make its frames from here on.
void GiveUpFrames(FrameShare &share);
// True once nothing more is wanted of this worker.
bool FrameShareEnding(const FrameShare &share);

// In a copy, once its run has ended: ends the process.
[[noreturn]] void EndWorker(FrameShare *share);
// In the first process, once its own run has ended: waits until the writer is done and the
// copies have ended, then frees the share. Returns the frames written in order (all of the
// run's, or those before the first frame a worker could not make: *workerDied tells whether
// that was because a copy ended before its run did), with the file's position after them;
// −1 with errno set when writing failed.
long long EndFrameShare(FrameShare *share, bool *workerDied);
