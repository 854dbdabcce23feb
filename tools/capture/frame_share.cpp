// The copies of the process that make a shared capture's frames, and how the frames reach the
// stream: written in place by each copy where the stream is a file, or through shared rings
// of converted frames that a writer thread empties in order. Waits are futexes on the rings'
// counters, which live in memory mapped shared before the copies are made.
#include "tools/capture/frame_share.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <thread>
#include <vector>

#include "tools/capture/capture_output.h"

namespace {

// Frames a worker makes in a row, at most: the frames before each block are drawn for
// nothing (so that the buffers hold this worker's drawing again), and a longer block needs
// a longer ring. A ring holds two blocks: a worker makes its next block while the writer
// takes the last. All rings together take at most kRingBudget bytes, with fewer or shorter
// blocks (fewer workers) for larger frames.
constexpr long long kMaxBlockFrames = 12;
constexpr size_t kRingBudget = size_t{256} << 20;
// Blanks drawn before a block, at most.
constexpr long long kMaxWarmFrames = 8;
// Where a slot's planes begin, on a boundary that lets the conversion store them around the
// cache; the frame mark lies just before them.
constexpr size_t kPlanesAt = 64;

enum WorkerState : int32_t { kRunning, kFinished, kGaveUp, kDied };

// The shared memory: one mapping holds the header, a Ring per worker and, in place, each
// block's count of frames written; each ring's slots have a mapping of their own, so that the
// workers filling them for the first time do not all wait on the one lock of a single
// mapping's pages. Where the frames are written in place there are no slots: a Ring only
// counts a worker's frames and names its block.
struct alignas(64) SharedHeader {
  std::atomic<int32_t> ending;     // nothing more is wanted of the workers
  std::atomic<int32_t> stopAt;     // in place: no frame from this one on is wanted
  std::atomic<int32_t> writeError; // in place: the errno of the first failed write, or 0
  std::atomic<int32_t> nextBlock;  // in place: the first block that no worker has taken
};
struct alignas(64) Ring {
  std::atomic<int32_t> produced; // frames put in the ring, or written in place
  std::atomic<int32_t> consumed; // frames the writer has taken from it
  std::atomic<int32_t> state;    // a WorkerState
  std::atomic<int32_t> block;    // in place: the block the worker makes
};

long Futex(std::atomic<int32_t> *word, int op, int32_t value, const timespec *timeout) {
  static_assert(sizeof(std::atomic<int32_t>) == sizeof(int32_t), "a futex word is 32 bits");
  return syscall(SYS_futex, reinterpret_cast<int32_t *>(word), op, value, timeout, nullptr, 0);
}

// Waits until *word may differ from seen, for at most 20 ms (a worker that died is noticed
// by the waits running out).
void AwaitChange(std::atomic<int32_t> *word, int32_t seen) {
  const timespec timeout = {0, 20 * 1000 * 1000};
  Futex(word, FUTEX_WAIT, seen, &timeout);
}

void WakeAll(std::atomic<int32_t> *word) { Futex(word, FUTEX_WAKE, INT_MAX, nullptr); }

} // namespace

struct FrameShare {
  int workers = 0;
  int self = 0;
  long long blockFrames = 0;
  int32_t ringFrames = 0;
  size_t frameBytes = 0; // planes
  size_t slotBytes = 0;  // kPlanesAt and the planes, rounded up to whole pages
  FILE *file = nullptr;
  SharedHeader *header = nullptr;
  std::vector<uint8_t *> slots; // each ring's slots, by worker number
  std::vector<pid_t> pids;      // of the copies, by worker number (0 unused)
  std::thread writer;
  long long written = 0; // by the writer: frames written in order
  int writeError = 0;
  // In place: the stream's descriptor and where its first frame goes; each process's frame
  // is converted into a slot of its own (own) and written from there. A worker takes the
  // next block no one has when it has made its own, so that a faster one makes more; the
  // shared memory counts each block's frames written (done, after the rings).
  bool inPlace = false;
  int fd = -1;
  off_t firstFrameAt = 0;
  uint8_t *own = nullptr;
  int32_t blocks = 0; // blocks the run can have
  int32_t block = 0;  // this worker's

  Ring &RingOf(int worker) const { return reinterpret_cast<Ring *>(header + 1)[worker]; }
  std::atomic<int32_t> *Done() const {
    return reinterpret_cast<std::atomic<int32_t> *>(&RingOf(workers));
  }
  // The planes of a slot; its frame mark is the kY4mFrameMarkBytes before them.
  uint8_t *Planes(int worker, int32_t index) const {
    if (inPlace) return own + kPlanesAt;
    return slots[static_cast<size_t>(worker)] +
           static_cast<size_t>(index % ringFrames) * slotBytes + kPlanesAt;
  }
  // In place: the next frame of a block to be written.
  long long NextOf(int32_t b) const {
    return b * blockFrames + (b < blocks ? Done()[b].load(std::memory_order_acquire) : 0);
  }
  off_t OffsetOf(long long frame) const {
    return firstFrameAt +
           static_cast<off_t>(frame) * static_cast<off_t>(kY4mFrameMarkBytes + frameBytes);
  }
  size_t HeaderBytes() const {
    return sizeof(SharedHeader) + sizeof(Ring) * static_cast<size_t>(workers) +
           sizeof(std::atomic<int32_t>) * static_cast<size_t>(blocks);
  }
  size_t RingBytes() const { return static_cast<size_t>(ringFrames) * slotBytes; }
};

namespace {

int OwnerOf(const FrameShare &share, long long frame) {
  return static_cast<int>((frame / share.blockFrames) % share.workers);
}

void EndAll(FrameShare &share) {
  share.header->ending.store(1, std::memory_order_release);
  for (int w = 0; w < share.workers; w++)
    WakeAll(&share.RingOf(w).consumed);
}

// Whether the copy making a worker's frames has ended without finishing its run; reaps it
// (waiting for it to end with options 0).
bool WorkerDied(FrameShare &share, int worker, int options = WNOHANG) {
  if (worker == 0 || share.pids[static_cast<size_t>(worker)] <= 0) return false;
  int status;
  if (waitpid(share.pids[static_cast<size_t>(worker)], &status, options) <= 0) return false;
  share.pids[static_cast<size_t>(worker)] = 0;
  return share.RingOf(worker).state.load(std::memory_order_acquire) == kRunning;
}

// In place: no frame from `frame` on is wanted any more (the stream will stop before it).
void StopAt(FrameShare &share, long long frame) {
  int32_t at = static_cast<int32_t>(std::min<long long>(frame, INT32_MAX));
  int32_t seen = share.header->stopAt.load(std::memory_order_relaxed);
  while (at < seen && !share.header->stopAt.compare_exchange_weak(seen, at))
    ;
}

// In place, in the first process: a copy that ended before its run did stops the stream at
// the first frame it did not write.
void NoteDeadWorkers(FrameShare &share, int options) {
  for (int w = 1; w < share.workers; w++) {
    if (!WorkerDied(share, w, options)) continue;
    Ring &ring = share.RingOf(w);
    ring.state.store(kDied, std::memory_order_release);
    StopAt(share, share.NextOf(ring.block.load(std::memory_order_acquire)));
  }
}

// In place: the frames written from the start on, without a gap.
long long FramesWrittenInOrder(const FrameShare &share) {
  int32_t b = 0;
  while (b < share.blocks && share.Done()[b].load(std::memory_order_acquire) == share.blockFrames)
    b++;
  return share.NextOf(b);
}

// Writes the whole of a frame's mark and planes at its place in the stream; false (errno
// set) when the system refuses.
bool WriteInPlace(const FrameShare &share, long long frame) {
  const uint8_t *from = share.own + kPlanesAt - kY4mFrameMarkBytes;
  size_t left = kY4mFrameMarkBytes + share.frameBytes;
  off_t at = share.OffsetOf(frame);
  while (left > 0) {
    ssize_t n = pwrite(share.fd, from, left, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    from += n;
    left -= static_cast<size_t>(n);
    at += n;
  }
  return true;
}

// Whether the stream can take each frame at its own offset: a file or a device that is not
// appended to and keeps a position (a pipe or a terminal keeps none); where it can,
// *firstFrameAt is where the next byte goes.
bool WritableInPlace(FILE *file, off_t *firstFrameAt) {
  int fd = fileno(file);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISCHR(st.st_mode))) return false;
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || (flags & O_APPEND)) return false;
  off_t at = lseek(fd, 0, SEEK_CUR);
  if (at < 0) return false;
  *firstFrameAt = at;
  return true;
}

// Writes the frames in order until the run's last frame, a frame that no worker will make,
// or a failed write.
void WriterThread(FrameShare &share) {
  std::vector<int32_t> taken(static_cast<size_t>(share.workers), 0);
  for (long long frame = 0;; frame++) {
    int w = OwnerOf(share, frame);
    Ring &ring = share.RingOf(w);
    for (;;) {
      int32_t produced = ring.produced.load(std::memory_order_acquire);
      if (produced > taken[static_cast<size_t>(w)]) break;
      int32_t state = ring.state.load(std::memory_order_acquire);
      // A finished worker has made every frame it owns: this one is past the run's end.
      // A worker that gave up or died leaves this frame to the caller.
      if (state != kRunning || share.header->ending.load(std::memory_order_acquire)) {
        // Frames it put in the ring just before its state changed are seen first.
        if (ring.produced.load(std::memory_order_acquire) > taken[static_cast<size_t>(w)]) continue;
        share.written = frame;
        EndAll(share);
        return;
      }
      AwaitChange(&ring.produced, produced);
      if (WorkerDied(share, w)) ring.state.store(kDied, std::memory_order_release);
    }
    uint8_t *slot = share.Planes(w, taken[static_cast<size_t>(w)]) - kY4mFrameMarkBytes;
    if (std::fwrite(slot, 1, kY4mFrameMarkBytes + share.frameBytes, share.file) !=
        kY4mFrameMarkBytes + share.frameBytes) {
      share.writeError = errno ? errno : EIO;
      share.written = frame;
      EndAll(share);
      return;
    }
    taken[static_cast<size_t>(w)]++;
    ring.consumed.store(taken[static_cast<size_t>(w)], std::memory_order_release);
    WakeAll(&ring.consumed);
  }
}

// Gives this worker's ring its pages at once, before its first frame, instead of one fault
// a page as the frames arrive. Where the system cannot, the faults stay.
void PrepareRing(const FrameShare &share) {
  if (share.inPlace) return;
  madvise(share.slots[static_cast<size_t>(share.self)], share.RingBytes(), MADV_POPULATE_WRITE);
}

void *MapShared(size_t bytes) {
  void *memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  return memory == MAP_FAILED ? nullptr : memory;
}

void FreeFrameShare(FrameShare *share) {
  for (uint8_t *slots : share->slots)
    if (slots) munmap(slots, share->RingBytes());
  if (share->header) munmap(share->header, share->HeaderBytes());
  std::free(share->own);
  delete share;
}

} // namespace

FrameShare *StartFrameShare(int workers, size_t frameBytes, long long mostFrames, FILE *file,
                            int *self) {
  size_t slotBytes = (kPlanesAt + frameBytes + 4095) & ~static_cast<size_t>(4095);
  off_t firstFrameAt = 0;
  bool inPlace = WritableInPlace(file, &firstFrameAt);
  // Only the rings' memory limits the workers; in place each has one slot.
  if (!inPlace)
    workers = static_cast<int>(std::min<size_t>(workers, kRingBudget / (2 * slotBytes)));
  if (workers < 2) return nullptr;
  auto *share = new FrameShare;
  share->workers = workers;
  share->blockFrames =
      inPlace ? kMaxBlockFrames
              : static_cast<long long>(std::min<size_t>(
                    kMaxBlockFrames, kRingBudget / static_cast<size_t>(workers) / slotBytes / 2));
  share->ringFrames = static_cast<int32_t>(2 * share->blockFrames);
  share->frameBytes = frameBytes;
  share->slotBytes = slotBytes;
  share->file = file;
  share->inPlace = inPlace;
  share->fd = fileno(file);
  share->firstFrameAt = firstFrameAt;
  if (inPlace)
    share->blocks = static_cast<int32_t>(
        std::min<long long>(mostFrames / share->blockFrames + 1, INT32_MAX / share->blockFrames));
  share->header = static_cast<SharedHeader *>(MapShared(share->HeaderBytes()));
  bool slotsMade;
  if (inPlace) {
    share->own = static_cast<uint8_t *>(std::aligned_alloc(64, slotBytes));
    slotsMade = share->own != nullptr;
  } else {
    share->slots.assign(static_cast<size_t>(workers), nullptr);
    for (uint8_t *&slots : share->slots)
      slots = static_cast<uint8_t *>(MapShared(share->RingBytes()));
    slotsMade = std::find(share->slots.begin(), share->slots.end(), nullptr) == share->slots.end();
  }
  if (!share->header || !slotsMade) {
    FreeFrameShare(share);
    return nullptr;
  }
  new (share->header) SharedHeader{};
  share->header->stopAt.store(INT32_MAX, std::memory_order_relaxed);
  share->header->nextBlock.store(workers, std::memory_order_relaxed); // block w is worker w's
  for (int32_t b = 0; b < share->blocks; b++)
    new (&share->Done()[b]) std::atomic<int32_t>(0);
  for (int w = 0; w < workers; w++) {
    new (&share->RingOf(w)) Ring{};
    share->RingOf(w).block.store(w, std::memory_order_relaxed);
    for (int32_t i = 0; i < (inPlace ? 1 : share->ringFrames); i++)
      std::memcpy(share->Planes(w, i) - kY4mFrameMarkBytes, kY4mFrameMark, kY4mFrameMarkBytes);
  }
  share->pids.assign(static_cast<size_t>(workers), 0);

  std::fflush(nullptr); // nothing buffered is written twice
  pid_t parent = getpid();
  for (int w = 1; w < workers; w++) {
    pid_t pid = fork();
    if (pid == 0) {
      // A copy ends with the first process, whatever ends it.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(1);
      share->self = w;
      share->block = w;
      *self = w;
      PrepareRing(*share);
      return share;
    }
    if (pid < 0) {
      // The copies made so far end at once: the run is this process's alone.
      EndAll(*share);
      for (int made = 1; made < w; made++)
        waitpid(share->pids[static_cast<size_t>(made)], nullptr, 0);
      FreeFrameShare(share);
      return nullptr;
    }
    share->pids[static_cast<size_t>(w)] = pid;
  }
  if (!inPlace) share->writer = std::thread(WriterThread, std::ref(*share));
  *self = 0;
  PrepareRing(*share);
  return share;
}

bool OwnsFrame(const FrameShare &share, long long frame) {
  if (share.inPlace) return frame / share.blockFrames == share.block;
  return OwnerOf(share, frame) == share.self;
}

bool DrawsBefore(const FrameShare &share, long long frame, long long blanksPerFrame) {
  // The frame shown at a block's first blank was flipped up to blanksPerFrame − 1 blanks
  // before it, and drawn in the blanks after the flip before that.
  long long warm = std::clamp(2 * blanksPerFrame - 1, 1LL, kMaxWarmFrames);
  for (long long f = frame; f <= frame + warm; f++)
    if (OwnsFrame(share, f)) return true;
  return false;
}

uint8_t *NextFramePlanes(FrameShare &share) {
  Ring &ring = share.RingOf(share.self);
  int32_t produced = ring.produced.load(std::memory_order_relaxed);
  if (share.inPlace) {
    // The first process looks for copies that ended early once a block.
    if (share.self == 0 && produced % share.blockFrames == 0) NoteDeadWorkers(share, WNOHANG);
    return FrameShareEnding(share) ? nullptr : share.Planes(share.self, produced);
  }
  for (;;) {
    if (FrameShareEnding(share)) return nullptr;
    int32_t consumed = ring.consumed.load(std::memory_order_acquire);
    if (produced - consumed < share.ringFrames) return share.Planes(share.self, produced);
    AwaitChange(&ring.consumed, consumed);
  }
}

const uint8_t *LastFramePlanes(FrameShare &share) {
  int32_t produced = share.RingOf(share.self).produced.load(std::memory_order_relaxed);
  return produced > 0 ? share.Planes(share.self, produced - 1) : nullptr;
}

void PublishFrame(FrameShare &share) {
  Ring &ring = share.RingOf(share.self);
  if (share.inPlace) {
    if (!WriteInPlace(share, share.NextOf(share.block))) {
      int32_t none = 0;
      share.header->writeError.compare_exchange_strong(none, errno ? errno : EIO);
      EndAll(share);
      return;
    }
    ring.produced.fetch_add(1, std::memory_order_relaxed);
    // A block made, the worker takes the next one no one has.
    if (share.Done()[share.block].fetch_add(1, std::memory_order_release) + 1 ==
        share.blockFrames) {
      share.block = share.header->nextBlock.fetch_add(1, std::memory_order_relaxed);
      ring.block.store(share.block, std::memory_order_release);
    }
    return;
  }
  ring.produced.fetch_add(1, std::memory_order_release);
  WakeAll(&ring.produced);
}

void GiveUpFrames(FrameShare &share) {
  Ring &ring = share.RingOf(share.self);
  ring.state.store(kGaveUp, std::memory_order_release);
  WakeAll(&ring.produced);
  if (share.inPlace) StopAt(share, share.NextOf(share.block));
}

bool FrameShareEnding(const FrameShare &share) {
  const Ring &ring = share.RingOf(share.self);
  if (share.header->ending.load(std::memory_order_acquire) != 0 ||
      ring.state.load(std::memory_order_relaxed) == kGaveUp)
    return true;
  return share.inPlace &&
         (share.block >= share.blocks ||
          share.NextOf(share.block) >= share.header->stopAt.load(std::memory_order_acquire));
}

void EndWorker(FrameShare *share) {
  Ring &ring = share->RingOf(share->self);
  int32_t running = kRunning;
  ring.state.compare_exchange_strong(running, kFinished, std::memory_order_acq_rel);
  WakeAll(&ring.produced);
  _exit(0); // nothing of the first process's files or buffers is this copy's to close
}

namespace {

// In place, in the first process once its run has ended: the frames after its own last are
// not wanted; waits for the copies and puts the stream's position after the frames written
// in order. Returns them, or −1 (errno set) when a write failed.
long long EndInPlace(FrameShare &share) {
  StopAt(share, share.NextOf(share.block));
  NoteDeadWorkers(share, 0);
  if (int error = share.header->writeError.load(std::memory_order_acquire)) {
    errno = error;
    return -1;
  }
  long long written = FramesWrittenInOrder(share);
  if (fseeko(share.file, share.OffsetOf(written), SEEK_SET) != 0) return -1;
  return written;
}

// Through the rings: waits until the writer is done, then ends the copies. Returns the
// frames written in order, or −1 (errno set) when a write failed.
long long EndRings(FrameShare &share) {
  WakeAll(&share.RingOf(0).produced);
  share.writer.join();
  EndAll(share);
  for (int w = 1; w < share.workers; w++)
    if (share.pids[static_cast<size_t>(w)] > 0)
      waitpid(share.pids[static_cast<size_t>(w)], nullptr, 0);
  if (share.writeError) errno = share.writeError;
  return share.writeError ? -1 : share.written;
}

} // namespace

long long EndFrameShare(FrameShare *share, bool *workerDied) {
  int32_t running = kRunning;
  share->RingOf(0).state.compare_exchange_strong(running, kFinished, std::memory_order_acq_rel);
  long long written = share->inPlace ? EndInPlace(*share) : EndRings(*share);
  int error = errno;
  *workerDied = false;
  for (int w = 1; w < share->workers; w++)
    *workerDied |= share->RingOf(w).state.load(std::memory_order_acquire) == kDied;
  FreeFrameShare(share);
  errno = error;
  return written;
}
