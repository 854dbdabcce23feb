// The yuv4mpeg2 stream of the capture tool as a pipeline: the program's thread copies the
// frame the host shows into a buffer of the pipeline's own, band threads convert it while the
// program draws the next one, and a writer thread writes the converted frames in order.
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "tools/capture/capture_output.h"

namespace {

// Frames that may wait for the writer; one more buffer than that is being converted.
constexpr size_t kQueuedFrames = 8;
// A thread that waits for the other side first keeps looking for this long: at full speed
// frames follow each other within a fraction of a millisecond, and waking a sleeping thread
// costs the waker tens of microseconds on some machines.
constexpr auto kSpinTime = std::chrono::microseconds(1000);
// Bands of a frame converted at once: the bands read the frame from memory (its copy went
// around the cache), and four keep up with the program; more gain little.
constexpr unsigned kMaxBands = 4;

void Pause() {
#if defined(__SSE2__)
  _mm_pause();
#endif
}

// Copies a frame for the band threads with stores that go around the cache. The band threads
// hold the lines of the last frame they read; ordinary stores would first fetch each line
// back from their cores, which costs the program's thread several times the copy itself.
void CopyForBands(BYTE *to, const BYTE *from, size_t bytes) {
  size_t done = 0;
#if defined(__SSE2__)
  for (; done + 16 <= bytes; done += 16)
    _mm_stream_si128(reinterpret_cast<__m128i *>(to + done),
                     _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + done)));
  _mm_sfence(); // the frame is whole before the band threads are told of it
#endif
  std::memcpy(to + done, from + done, bytes - done);
}

} // namespace

unsigned UsableCores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

struct Y4mPipeline {
  // The frame being converted, shared with the band threads: its pixels are `source`.
  HostFrame frame{};
  std::vector<BYTE> sourceBlock; // holds `source`, on a 64-byte boundary
  BYTE *source = nullptr;
  std::vector<BYTE> palette; // an 8-bit frame's palette, kept for the conversion
  int screenWidth = 0, screenHeight = 0, scale = 1;
  int converting = -1; // its buffer
  int bandRows = 0;    // output rows per band, even
  std::vector<std::thread> bandThreads;
  std::atomic<unsigned> generation{0}; // counts handed-over frames
  std::atomic<unsigned> done{0};       // the last of them whose conversion is complete
  std::atomic<int> bandsLeft{0};
  std::atomic<bool> stopping{false};
  std::mutex bandLock;
  std::condition_variable bandWake;

  // Converted frames: buffers of frame mark and planes, and the queue of buffer numbers to
  // write (a repeated frame is its buffer queued again). Under queueLock.
  std::vector<std::vector<uint8_t>> buffers;
  std::vector<int> uses;   // queued entries per buffer
  std::vector<char> ready; // the buffer's conversion is complete
  std::deque<int> queue;
  int last = -1; // buffer of the newest frame
  std::mutex queueLock;
  std::condition_variable queued, written, converted;
  bool closing = false;
  int writeError = 0; // errno of the first failed write
  FILE *file = nullptr;
  std::thread writer;
};

namespace {

// Waits until done() holds: a short spin, then on the condition variable, which the other
// side notifies under the lock.
template <typename Done> void Await(std::mutex &lock, std::condition_variable &cv, Done done) {
  // Spinning only pays where every thread has a core of its own.
  static const bool spin = UsableCores() >= 2 + kMaxBands + 1;
  auto until = std::chrono::steady_clock::now() + kSpinTime;
  for (int spins = 0; spin; spins++) {
    if (done()) return;
    if (spins % 64 == 63 && std::chrono::steady_clock::now() > until) break;
    Pause();
  }
  std::unique_lock<std::mutex> hold(lock);
  cv.wait(hold, done);
}

void BandThread(Y4mPipeline &p, int band) {
  unsigned seen = 0;
  for (;;) {
    Await(p.bandLock, p.bandWake, [&] {
      return p.stopping.load(std::memory_order_acquire) ||
             p.generation.load(std::memory_order_acquire) != seen;
    });
    if (p.stopping.load(std::memory_order_acquire)) return;
    seen = p.generation.load(std::memory_order_acquire);
    int buffer = p.converting, first = band * p.bandRows;
    uint8_t *planes = p.buffers[static_cast<size_t>(buffer)].data() + kY4mFrameMarkBytes;
    FrameToY4mBand(p.frame, p.screenWidth, p.screenHeight, p.scale, planes, first,
                   first + p.bandRows);
    if (p.bandsLeft.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      std::lock_guard<std::mutex> hold(p.queueLock);
      p.ready[static_cast<size_t>(buffer)] = 1;
      p.done.store(seen, std::memory_order_release);
      p.converted.notify_all();
      p.queued.notify_one();
    }
  }
}

// The conversion in progress has read the whole frame and written its buffer.
void AwaitConverted(Y4mPipeline &p) {
  Await(p.queueLock, p.converted, [&] {
    return p.done.load(std::memory_order_acquire) == p.generation.load(std::memory_order_relaxed);
  });
}

void WriterThread(Y4mPipeline &p) {
  std::unique_lock<std::mutex> hold(p.queueLock);
  for (;;) {
    // Woken for a few frames at a time: each wake-up costs the thread that wakes it.
    p.queued.wait(hold, [&] { return p.closing || p.queue.size() >= kQueuedFrames / 2; });
    if (p.queue.empty()) return;
    while (!p.queue.empty()) {
      int buffer = p.queue.front();
      p.queued.wait(hold, [&] { return p.ready[static_cast<size_t>(buffer)] != 0; });
      hold.unlock();
      const std::vector<uint8_t> &bytes = p.buffers[static_cast<size_t>(buffer)];
      int error = 0;
      if (std::fwrite(bytes.data(), 1, bytes.size(), p.file) != bytes.size())
        error = errno ? errno : EIO;
      hold.lock();
      if (error && !p.writeError) p.writeError = error;
      p.queue.pop_front();
      p.uses[static_cast<size_t>(buffer)]--;
      p.written.notify_one();
    }
  }
}

Y4mPipeline *StartPipeline(FILE *file, int screenWidth, int screenHeight, int scale) {
  auto *p = new Y4mPipeline;
  p->file = file;
  p->screenWidth = screenWidth;
  p->screenHeight = screenHeight;
  p->scale = scale;
  int rows = screenHeight * scale;
  unsigned cores = UsableCores();
  // Leaves a core to the program and one to the writer where there are enough.
  int bands = static_cast<int>(std::clamp(cores > 2 ? cores - 2 : 1u, 1u, kMaxBands));
  p->bandRows = ((rows + bands - 1) / bands + 1) & ~1;
  bands = (rows + p->bandRows - 1) / p->bandRows;
  size_t bytes = kY4mFrameMarkBytes + Y4mFrameBytes(screenWidth * scale, rows);
  p->buffers.assign(kQueuedFrames + 1, std::vector<uint8_t>(bytes));
  for (std::vector<uint8_t> &b : p->buffers)
    std::memcpy(b.data(), kY4mFrameMark, kY4mFrameMarkBytes);
  p->uses.assign(p->buffers.size(), 0);
  p->ready.assign(p->buffers.size(), 0);
  for (int band = 0; band < bands; band++)
    p->bandThreads.emplace_back(BandThread, std::ref(*p), band);
  p->writer = std::thread(WriterThread, std::ref(*p));
  return p;
}

} // namespace

bool WriteY4mHeader(Y4mWriter &writer, int width, int height, int fps) {
  if (writer.headerWritten) return true;
  writer.headerWritten = true;
  return std::fprintf(writer.file, "YUV4MPEG2 W%d H%d F%d:1 Ip A1:1 C420jpeg\n", width, height,
                      fps) >= 0;
}

bool WriteY4mFrame(Y4mWriter &writer, const HostFrame &frame, int screenWidth, int screenHeight,
                   int scale, int fps, bool frameChanged) {
  if (!writer.pipeline) {
    if (!WriteY4mHeader(writer, screenWidth * scale, screenHeight * scale, fps)) return false;
    writer.pipeline = StartPipeline(writer.file, screenWidth, screenHeight, scale);
    frameChanged = true;
  }
  Y4mPipeline &p = *writer.pipeline;
  int buffer = p.last;
  if (frameChanged) {
    AwaitConverted(p);
    // The oldest buffer, once the writer is done with it.
    buffer = (p.last + 1) % static_cast<int>(p.buffers.size());
    {
      std::unique_lock<std::mutex> hold(p.queueLock);
      p.written.wait(hold, [&] { return p.uses[static_cast<size_t>(buffer)] == 0; });
      p.ready[static_cast<size_t>(buffer)] = 0;
    }
    p.frame = frame;
    // Before the first flip there is no frame: it converts as black.
    size_t bytes = static_cast<size_t>(frame.pitch) * static_cast<size_t>(frame.height);
    if (frame.pixels && bytes) {
      if (p.sourceBlock.size() < bytes + 64) {
        p.sourceBlock.assign(bytes + 64, 0);
        auto at = reinterpret_cast<uintptr_t>(p.sourceBlock.data());
        p.source = p.sourceBlock.data() + (64 - at % 64) % 64;
      }
      CopyForBands(p.source, frame.pixels, bytes);
      p.frame.pixels = p.source;
    }
    if (frame.palette) {
      p.palette.assign(frame.palette, frame.palette + 256 * 3);
      p.frame.palette = p.palette.data();
    }
    p.converting = buffer;
    p.last = buffer;
    p.bandsLeft.store(static_cast<int>(p.bandThreads.size()), std::memory_order_relaxed);
    {
      std::lock_guard<std::mutex> hold(p.bandLock);
      p.generation.fetch_add(1, std::memory_order_release);
    }
    p.bandWake.notify_all();
  }
  std::unique_lock<std::mutex> hold(p.queueLock);
  if (p.writeError) {
    errno = p.writeError;
    return false;
  }
  p.written.wait(hold, [&] { return p.queue.size() < kQueuedFrames; });
  p.queue.push_back(buffer);
  p.uses[static_cast<size_t>(buffer)]++;
  if (p.queue.size() == kQueuedFrames / 2) p.queued.notify_one();
  return true;
}

bool FinishY4m(Y4mWriter &writer) {
  Y4mPipeline *p = writer.pipeline;
  if (!p) return true;
  AwaitConverted(*p);
  {
    std::lock_guard<std::mutex> hold(p->bandLock);
    p->stopping.store(true, std::memory_order_release);
  }
  p->bandWake.notify_all();
  for (std::thread &t : p->bandThreads)
    t.join();
  {
    std::lock_guard<std::mutex> hold(p->queueLock);
    p->closing = true;
  }
  p->queued.notify_one();
  p->writer.join();
  int error = p->writeError;
  delete p;
  writer.pipeline = nullptr;
  if (error) errno = error;
  return error == 0;
}
