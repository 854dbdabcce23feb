// The capture tool's front end: its options, the run of the program on the headless host
// with the sinks it asked for, and the files those sinks write.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/capture/capture_tool.h"

#include "platform/dinput/dinput.h"
#include "platform/host/headless/headless.h"
#include "runtime/runtime.h"
#include "tools/capture/capture_output.h"
#include "tools/capture/frame_share.h"

namespace {

constexpr double kKeyHoldMs = 50.0;
constexpr int kMaxJobs = 64;
constexpr int kDefaultMaxJobs = 16;

const CaptureProgram *program; // the program this run of the tool captures

struct KeyPress {
  double atMs; // program time
  int code;    // DirectInput scan code
};

enum class VideoKind { None, PngSequence, Y4mFile, Y4mStdout, Ffmpeg };

struct Options {
  int fps = 60;
  int scale = 1;
  int jobs = 0; // processes that make the video; 0: as many as suit the machine
  double untilMs = -1;
  std::vector<KeyPress> keys;
  std::string wavPath;
  std::string tracePath;
  std::vector<double> screenshots;
  std::string screenshotDir = ".";
  std::string output;
  VideoKind video = VideoKind::None;
};

// Key names of --keys and their DirectInput scan codes.
struct KeyName {
  const char *name;
  int code;
};
constexpr KeyName kKeyNames[] = {
    {"Escape", DIK_ESCAPE}, {"0", DIK_0},       {"1", DIK_1},           {"2", DIK_2},
    {"3", DIK_3},           {"4", DIK_4},       {"5", DIK_5},           {"6", DIK_6},
    {"7", DIK_7},           {"8", DIK_8},       {"9", DIK_9},           {"Tab", DIK_TAB},
    {"Q", DIK_Q},           {"W", DIK_W},       {"E", DIK_E},           {"R", DIK_R},
    {"T", DIK_T},           {"Y", DIK_Y},       {"U", DIK_U},           {"I", DIK_I},
    {"O", DIK_O},           {"P", DIK_P},       {"A", DIK_A},           {"S", DIK_S},
    {"D", DIK_D},           {"F", DIK_F},       {"G", DIK_G},           {"H", DIK_H},
    {"J", DIK_J},           {"K", DIK_K},       {"L", DIK_L},           {"Z", DIK_Z},
    {"X", DIK_X},           {"C", DIK_C},       {"V", DIK_V},           {"B", DIK_B},
    {"N", DIK_N},           {"M", DIK_M},       {"Return", DIK_RETURN}, {"Enter", DIK_RETURN},
    {"Space", DIK_SPACE},   {"F1", DIK_F1},     {"F2", DIK_F2},         {"F3", DIK_F3},
    {"F4", DIK_F4},         {"F5", DIK_F5},     {"F6", DIK_F6},         {"F7", DIK_F7},
    {"F8", DIK_F8},         {"F9", DIK_F9},     {"F10", DIK_F10},       {"F11", DIK_F11},
    {"F12", DIK_F12},       {"Alt", DIK_LMENU}, {"Up", DIK_UP},         {"Left", DIK_LEFT},
    {"Right", DIK_RIGHT},   {"Down", DIK_DOWN},
};

void PrintUsage() {
  const char *tool = program->tool, *noun = program->noun;
  std::printf("usage: %s [--fps N] [--scale K] [--jobs N] [--until MS] [--keys MS:KEY,...]\n"
              "%*s[--wav FILE] "
              "%s[--screenshot MS[,MS...] --screenshot-dir DIR] [OUTPUT]\n"
              "\n"
              "Runs the %s on the headless host and writes what a viewer would see and hear.\n"
              "  OUTPUT          a directory (PNG sequence), a .y4m, .mp4 or .webm file, or - for\n"
              "                  yuv4mpeg2 on standard output; without OUTPUT no video is written\n"
              "  --fps N         vertical blanks per second of the simulated display (default 60)\n"
              "  --scale K       scale the video by a whole number, nearest neighbour (default 1)\n"
              "  --jobs N        processes that draw and convert the video's frames, each running\n"
              "                  the %s and making its share (default: one per core but one, up\n"
              "                  to 16; 1: one process draws every frame)\n"
              "  --until MS      stop at this %s time\n"
              "  --keys MS:KEY   press KEY at %s time MS, held for %.0f ms\n"
              "  --wav FILE      the sound as 44.1 kHz stereo 16-bit WAV\n",
              tool, static_cast<int>(std::strlen(tool)) + 8, "",
              program->traceFrame ? "[--trace FILE] " : "", noun, noun, noun, noun, kKeyHoldMs);
  if (program->traceFrame)
    std::printf("  --trace FILE    one CSV line per drawn frame, with the columns\n"
                "                  %s\n",
                program->traceHeader);
  std::printf("  --screenshot MS single PNG frames at %s times, named frame-MS.png\n"
              "  --screenshot-dir DIR  where screenshots go (default .)\n"
              "  --help          this text\n",
              noun);
}

// Files this run has made or emptied that hold nothing complete until the run succeeds.
std::vector<std::string> unfinishedFiles;

void KeepUnlessFinished(const std::string &path) { unfinishedFiles.push_back(path); }
void Finished(const std::string &path) {
  unfinishedFiles.erase(std::remove(unfinishedFiles.begin(), unfinishedFiles.end(), path),
                        unfinishedFiles.end());
}

// Ends the run with a message and exit code 2, removing the files it had not completed
// (only regular files: a device such as /dev/null stays).
[[noreturn]] void Fail(const std::string &message) {
  for (const std::string &path : unfinishedFiles) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) std::remove(path.c_str());
  }
  std::fprintf(stderr, "%s: %s\n", program->tool, message.c_str());
  std::exit(2);
}

// Decimal digits with at most one decimal point between them; nothing else (no sign, no
// exponent, no hexadecimal "0x").
bool ParseNumber(const std::string &text, double *value) {
  size_t point = text.find('.');
  bool digitsOnly = std::all_of(text.begin(), text.end(), [](char c) {
    return c == '.' || std::isdigit(static_cast<unsigned char>(c));
  });
  if (!digitsOnly || text.empty() || point == 0 || point + 1 == text.size() ||
      (point != std::string::npos && text.find('.', point + 1) != std::string::npos))
    return false;
  *value = std::strtod(text.c_str(), nullptr);
  return std::isfinite(*value);
}

int ParseWhole(const std::string &text, const char *what, int low, int high) {
  double v;
  if (!ParseNumber(text, &v) || v != std::floor(v) || v < low || v > high)
    Fail(std::string("bad ") + what + " '" + text + "' (a whole decimal number from " +
         std::to_string(low) + " to " + std::to_string(high) + ")");
  return static_cast<int>(v);
}

// A time as the shortest decimal that is exactly it: 12000 or 29999.5.
std::string Decimal(double ms) {
  char text[32];
  return {text, std::to_chars(text, text + sizeof text, ms, std::chars_format::fixed).ptr};
}

// Times past this (about 31 years) are refused: every time stays exact in the headless
// host's nanoseconds.
constexpr double kLatestMs = 1e12;

double ParseTime(const std::string &text, const char *what) {
  double v;
  if (!ParseNumber(text, &v) || v < 0 || v > kLatestMs)
    Fail(std::string("bad ") + what + " '" + text +
         "' (decimal milliseconds, from 0 to 1000000000000)");
  return v;
}

// The parts of text between separators; an empty text is one empty part.
std::vector<std::string> Split(const std::string &text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t at = text.find(separator, start);
    parts.push_back(text.substr(start, at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

int KeyCode(const std::string &name) {
  for (const KeyName &k : kKeyNames)
    if (strcasecmp(k.name, name.c_str()) == 0) return k.code;
  Fail("unknown key '" + name + "' (use names such as Escape, Space, Return, A, F1, Left)");
}

bool EndsWith(const std::string &s, const char *suffix) {
  size_t n = std::strlen(suffix);
  return s.size() >= n && strcasecmp(s.c_str() + s.size() - n, suffix) == 0;
}

bool IsDirectory(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FfmpegInstalled() {
  const char *path = std::getenv("PATH");
  if (!path) return false;
  for (const std::string &dir : Split(path, ':')) {
    std::string candidate = (dir.empty() ? "." : dir) + "/ffmpeg";
    if (access(candidate.c_str(), X_OK) == 0) return true;
  }
  return false;
}

// A file that the capture will write: refused at once when it cannot be created. One that
// this check creates is removed again if the run fails before writing it.
void CheckWritable(const std::string &path) {
  struct stat st;
  bool existed = stat(path.c_str(), &st) == 0;
  FILE *f = std::fopen(path.c_str(), "ab");
  if (!f) Fail("cannot write " + path + ": " + std::strerror(errno));
  std::fclose(f);
  if (!existed) KeepUnlessFinished(path);
}

Options ParseArguments(int argc, char **argv) {
  Options o;
  bool haveOutput = false;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) Fail("option " + a + " needs a value");
      return argv[++i];
    };
    if (a == "--help" || a == "-h") {
      PrintUsage();
      std::exit(0);
    } else if (a == "--fps") {
      o.fps = ParseWhole(value(), "frame rate", 1, 1000);
    } else if (a == "--scale") {
      o.scale = ParseWhole(value(), "scale", 1, 8);
    } else if (a == "--jobs") {
      o.jobs = ParseWhole(value(), "number of jobs", 1, kMaxJobs);
    } else if (a == "--until") {
      o.untilMs = ParseTime(value(), "--until time");
    } else if (a == "--keys") {
      for (const std::string &item : Split(value(), ',')) {
        size_t colon = item.find(':');
        if (colon == std::string::npos) Fail("bad key press '" + item + "' (MS:KEY)");
        o.keys.push_back(
            {ParseTime(item.substr(0, colon), "key time"), KeyCode(item.substr(colon + 1))});
      }
    } else if (a == "--wav") {
      o.wavPath = value();
    } else if (a == "--trace") {
      if (!program->traceFrame)
        Fail(std::string("this ") + program->noun + " has no trace (see --help)");
      o.tracePath = value();
    } else if (a == "--screenshot") {
      for (const std::string &item : Split(value(), ','))
        o.screenshots.push_back(ParseTime(item, "screenshot time"));
    } else if (a == "--screenshot-dir") {
      o.screenshotDir = value();
    } else if (a == "-" || a.rfind("--", 0) != 0) {
      if (haveOutput) Fail("only one OUTPUT may be given");
      o.output = a;
      haveOutput = true;
    } else {
      Fail("unknown option " + a + " (see --help)");
    }
  }
  if (haveOutput) {
    if (o.output == "-")
      o.video = VideoKind::Y4mStdout;
    else if (EndsWith(o.output, ".y4m"))
      o.video = VideoKind::Y4mFile;
    else if (EndsWith(o.output, ".mp4") || EndsWith(o.output, ".webm"))
      o.video = VideoKind::Ffmpeg;
    else
      o.video = VideoKind::PngSequence;
  }
  if (o.video == VideoKind::Ffmpeg && !FfmpegInstalled())
    Fail("ffmpeg is not installed; it is needed to write " + o.output +
         " (install the ffmpeg package, or write .y4m)");
  if (o.video == VideoKind::PngSequence) {
    if (!IsDirectory(o.output) && mkdir(o.output.c_str(), 0777) != 0)
      Fail("cannot create directory " + o.output + ": " + std::strerror(errno));
  }
  if (!o.screenshots.empty() && !IsDirectory(o.screenshotDir))
    Fail("screenshot directory " + o.screenshotDir + " does not exist");
  for (const std::string *path : {&o.wavPath, &o.tracePath})
    if (!path->empty()) CheckWritable(*path);
  if (o.video == VideoKind::Y4mFile || o.video == VideoKind::Ffmpeg) CheckWritable(o.output);
  return o;
}

// What one run of the program writes.
struct Sinks {
  Y4mWriter *y4m = nullptr;
  long long firstFrame = 0; // frames of the video before this one are written already
  std::string pngDir;
  WavWriter *wav = nullptr;
  FILE *trace = nullptr;
  bool screenshots = false;
};

struct Capture {
  const Options *options;
  Sinks sinks;
  bool started = false;
  double zeroMs = 0; // virtual time from which the program counts its time
  long long frames = 0;
  long long convertedAtFlip = -1;
  long long y4mAtFlip = -1;
  std::vector<bool> shotTaken;
  double endMs = 0; // program time at which the run ended
  std::string error;
  RgbImage image;
  std::chrono::steady_clock::time_point wallStart;
  // A video made by several processes: the share, this process's worker number in it, and
  // the frames written in order by its end.
  int jobs = 1;
  FrameShare *share = nullptr;
  int worker = 0;
  long long sharedAt = -1;     // the frame this process last made
  long long lastFlipAt = 0;    // the blank at which the program last flipped
  long long blanksPerFlip = 1; // blanks between its last two flips
  long long sharedFrames = 0;
  bool workerDied = false; // a process of the share ended before the run did
};
Capture capture;

double ProgramTimeMs(int64_t atNs) {
  return std::floor(static_cast<double>(atNs) / 1.0e6) - capture.zeroMs;
}

// A bar redrawn in place on a terminal; elsewhere only the closing line.
void ShowProgress(double programMs, bool last) {
  if (capture.worker > 0 || (!last && !isatty(STDERR_FILENO))) return;
  double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - capture.wallStart).count();
  double shown = programMs < 0 ? 0 : programMs / 1000.0;
  double fraction = std::min(1.0, shown * 1000.0 / program->lengthMs);
  int filled = static_cast<int>(fraction * 30);
  std::fprintf(stderr, "\r[%.*s%.*s] %6lld frames  %s %6.1f s  %5.1fx real time%s", filled,
               "##############################", 30 - filled, "                              ",
               capture.frames, program->noun, shown, wall > 0 ? shown / wall : 0.0,
               last ? "\n" : "");
  std::fflush(stderr);
}

// The blanks that a run can have before its time runs out.
long long MostFrames() {
  return static_cast<long long>(HeadlessSettings().timeLimitMs * capture.options->fps / 1000.0) + 1;
}

// At the first blank: the stream's header, then the other processes of a shared video. A
// copy writes nothing but its frames. Without the memory or the processes the run goes on
// alone.
void StartShare() {
  const Options &o = *capture.options;
  Y4mWriter &y4m = *capture.sinks.y4m;
  int width = program->width * o.scale, height = program->height * o.scale;
  if (!WriteY4mHeader(y4m, width, height, o.fps) || std::fflush(y4m.file) != 0) {
    capture.error = "cannot write the video: " + std::string(std::strerror(errno));
    return;
  }
  capture.share = StartFrameShare(capture.jobs, Y4mFrameBytes(width, height), MostFrames(),
                                  y4m.file, &capture.worker);
  if (!capture.share) capture.jobs = 1; // this process writes the whole video as it goes
  if (capture.worker > 0) {
    capture.sinks = Sinks{};
    HeadlessSetAudioSink(nullptr);
  }
}

// A blank of a shared video: this process converts the frame shown when it is one of its
// own and draws the program's next frame only when one of its own frames needs it. A frame
// of its own that lacks drawing it left out ends its share; the frames from there on are
// made by a run of its own (see RunProgram).
void ShareFrame() {
  FrameShare &share = *capture.share;
  const Options &o = *capture.options;
  long long frame = capture.frames;
  if (!FrameShareEnding(share) && OwnsFrame(share, frame)) {
    if (!HeadlessFramesWhole())
      GiveUpFrames(share);
    else if (uint8_t *planes = NextFramePlanes(share)) {
      // A frame shown again after its blank (nothing flipped) is copied, not converted.
      const uint8_t *last = LastFramePlanes(share);
      if (last && capture.y4mAtFlip == HeadlessFlipCount() && capture.sharedAt == frame - 1) {
        if (last != planes) // a frame written in place leaves its planes where the next goes
          std::memcpy(planes, last,
                      Y4mFrameBytes(program->width * o.scale, program->height * o.scale));
      } else // nobody reads the planes soon: the writer or the system copies them once
        FrameToY4mPlanes(HeadlessFrontBuffer(), program->width, program->height, o.scale, planes, 0,
                         true);
      PublishFrame(share);
      capture.sharedAt = frame;
    }
  }
  bool ending = FrameShareEnding(share);
  // A copy is done when nothing more is wanted of it; the first process's run goes on for
  // its trace and sound.
  if (ending && capture.worker > 0) HeadlessRequestStop();
  // The program's pace: blanks between its last two flips.
  if (HeadlessFlipCount() != capture.y4mAtFlip) {
    capture.blanksPerFlip = frame - capture.lastFlipAt;
    capture.lastFlipAt = frame;
  }
  HeadlessSkipDrawing(ending || !DrawsBefore(share, frame + 1, capture.blanksPerFlip));
}

void OnVblank(int64_t atNs) {
  const Options &o = *capture.options;
  double zeroMs = program->timeZeroMs ? program->timeZeroMs() : 0.0;
  if (!capture.started && zeroMs >= 0) {
    capture.started = true;
    capture.zeroMs = zeroMs;
    for (const KeyPress &k : o.keys) {
      HeadlessScheduleEvent({zeroMs + k.atMs, HeadlessEventKind::KeyDown, k.code});
      HeadlessScheduleEvent({zeroMs + k.atMs + kKeyHoldMs, HeadlessEventKind::KeyUp, k.code});
    }
  }
  bool needImage = !capture.sinks.pngDir.empty();
  double programMs = ProgramTimeMs(atNs);
  double nextProgramMs = ProgramTimeMs(HeadlessNextVblankNs(atNs));
  std::vector<double> shots;
  if (capture.sinks.screenshots && capture.started) {
    for (size_t i = 0; i < o.screenshots.size(); i++) {
      if (capture.shotTaken[i] || o.screenshots[i] >= nextProgramMs) continue;
      shots.push_back(o.screenshots[i]);
      capture.shotTaken[i] = true;
    }
  }
  if (capture.frames == 0 && capture.jobs > 1) StartShare();
  // The front buffer changes only at a flip: between flips the last conversion stands.
  bool changed = HeadlessFlipCount() != capture.convertedAtFlip;
  if ((needImage || !shots.empty()) && changed) {
    FrameToRgb(HeadlessFrontBuffer(), program->width, program->height, o.scale, &capture.image);
    capture.convertedAtFlip = HeadlessFlipCount();
  }
  if (capture.share)
    ShareFrame();
  else if (capture.sinks.y4m && capture.frames >= capture.sinks.firstFrame &&
           !WriteY4mFrame(*capture.sinks.y4m, HeadlessFrontBuffer(), program->width,
                          program->height, o.scale, o.fps,
                          capture.frames == capture.sinks.firstFrame ||
                              HeadlessFlipCount() != capture.y4mAtFlip) &&
           capture.error.empty())
    capture.error = "cannot write the video: " + std::string(std::strerror(errno));
  capture.y4mAtFlip = HeadlessFlipCount();
  if (!capture.sinks.pngDir.empty()) {
    char name[64];
    std::snprintf(name, sizeof name, "/frame-%06lld.png", capture.frames);
    std::string error;
    if (!WritePng(capture.sinks.pngDir + name, capture.image, 1, &error) && capture.error.empty())
      capture.error = error;
  }
  for (double ms : shots) {
    std::string error;
    if (!WritePng(o.screenshotDir + "/frame-" + Decimal(ms) + ".png", capture.image, 6, &error) &&
        capture.error.empty())
      capture.error = error;
  }
  capture.frames++;
  if (capture.frames % 60 == 0) ShowProgress(programMs, false);
  if (!capture.error.empty() || (o.untilMs >= 0 && capture.started && programMs >= o.untilMs))
    HeadlessRequestStop();
}

void OnFlip(const HostFrame &, int64_t) {
  if (!capture.sinks.trace) return;
  program->traceFrame(capture.sinks.trace);
  std::fputc('\n', capture.sinks.trace);
}

void OnAudio(const int16_t *samples, int frames) {
  if (capture.sinks.wav && !AppendWav(*capture.sinks.wav, samples, frames) && capture.error.empty())
    capture.error = "cannot write the sound: " + std::string(std::strerror(errno));
}

// Processes that make the video of a run with these sinks: one where the frames are also
// wanted as pictures.
int VideoJobs(const Options &o, const Sinks &sinks) {
  if (!sinks.y4m || !sinks.pngDir.empty() || sinks.screenshots) return 1;
  if (o.jobs) return o.jobs;
  unsigned cores = UsableCores();
  return static_cast<int>(std::min<unsigned>(cores > 1 ? cores - 1 : 1, kDefaultMaxJobs));
}

// Runs the program once with the given sinks, its video made by `jobs` processes; returns
// false (with capture.error) on failure.
bool RunOnce(const Options &o, const Sinks &sinks, int jobs) {
  capture = Capture{};
  capture.options = &o;
  capture.sinks = sinks;
  capture.jobs = jobs;
  capture.shotTaken.assign(o.screenshots.size(), false);
  capture.wallStart = std::chrono::steady_clock::now();
  HeadlessConfig config;
  config.refreshHz = o.fps;
  config.timeLimitMs = program->lengthMs + 60000.0;
  config.copyFrontBuffer = false; // the video copies each frame at the blank after its flip
  config.faultPoints = false;
  ResetRuntimeState();
  HeadlessConfigure(config);
  HeadlessSetVblankSink(OnVblank);
  HeadlessSetFrameSink(OnFlip);
  HeadlessSetAudioSink(sinks.wav ? OnAudio : nullptr); // without it nothing is mixed
  if (sinks.trace) std::fprintf(sinks.trace, "%s\n", program->traceHeader);
  int code = HeadlessRunProgram(program->entry);
  if (capture.share) {
    if (capture.worker > 0) EndWorker(capture.share);
    capture.sharedFrames = EndFrameShare(capture.share, &capture.workerDied);
    capture.share = nullptr;
    if (capture.sharedFrames < 0 && capture.error.empty())
      capture.error = "cannot write the video: " + std::string(std::strerror(errno));
  }
  capture.endMs = ProgramTimeMs(HeadlessNowNs());
  ShowProgress(capture.endMs, true);
  HeadlessSetVblankSink(nullptr);
  HeadlessSetFrameSink(nullptr);
  HeadlessSetAudioSink(nullptr);
  if (!capture.error.empty()) return false;
  if (code == -1) {
    capture.error = std::string("the ") + program->noun + " did not end within its time";
    return false;
  }
  return true;
}

// Runs the program with the given sinks. Where a shared video stopped short of the run's
// end (its program drew over earlier frames, which a process skipping some cannot know),
// the program runs again, drawing every frame, and the video goes on from there.
bool RunProgram(const Options &o, const Sinks &sinks) {
  if (!RunOnce(o, sinks, VideoJobs(o, sinks))) return false;
  if (capture.jobs <= 1 || capture.sharedFrames >= capture.frames) return true;
  std::string why = capture.workerDied
                        ? "a process of the capture ended before the run did"
                        : std::string("the ") + program->noun +
                              " draws over its earlier frames or reads the screen back";
  std::fprintf(stderr, "%s: %s: one process makes the video from frame %lld on\n", program->tool,
               why.c_str(), capture.sharedFrames);
  Sinks rest;
  rest.y4m = sinks.y4m;
  rest.firstFrame = capture.sharedFrames;
  return RunOnce(o, rest, 1);
}

// A pipe as large as the system allows: a frame's planes (460,800 bytes at 640×480) then
// go in with one or two wake-ups of the reader instead of eight. Nothing changes for files.
void EnlargePipe(FILE *file) {
  struct stat st;
  int fd = fileno(file);
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) return;
  int size = 1 << 20;
  if (FILE *limit = std::fopen("/proc/sys/fs/pipe-max-size", "r")) {
    if (std::fscanf(limit, "%d", &size) != 1) size = 1 << 20;
    std::fclose(limit);
  }
  fcntl(fd, F_SETPIPE_SZ, size); // best effort: a smaller pipe is only slower
}

// The temporary sound file of a muxed video, while there is one: a signal that ends the tool
// removes it first (it is the tool's own, and nobody else would know to).
char gTemporaryPath[4096];

void RemoveTemporaryAndEnd(int signal) {
  if (gTemporaryPath[0]) unlink(gTemporaryPath);
  std::signal(signal, SIG_DFL);
  raise(signal);
}

void RemoveOnSignals(const std::string &path) {
  if (path.size() >= sizeof gTemporaryPath) return;
  std::memcpy(gTemporaryPath, path.c_str(), path.size() + 1);
  // A signal ignored when the tool began (as Ctrl+C is for a job in the background) stays so.
  for (int signal : {SIGINT, SIGTERM, SIGHUP})
    if (std::signal(signal, RemoveTemporaryAndEnd) == SIG_IGN) std::signal(signal, SIG_IGN);
}

// A new file in TMPDIR (or /tmp when it is not set), removed by a signal that ends the tool.
std::string TemporaryWav() {
  const char *dir = std::getenv("TMPDIR");
  std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/invitro-capture-XXXXXX";
  int fd = mkstemp(pattern.data());
  if (fd < 0) Fail("cannot make a temporary file like " + pattern + ": " + std::strerror(errno));
  close(fd);
  RemoveOnSignals(pattern);
  return pattern;
}

// Screenshot times the run ended before; the message names them and the end.
std::string ShotsNotTaken(const Options &o) {
  std::string missed;
  for (size_t i = 0; i < o.screenshots.size(); i++) {
    if (capture.shotTaken[i]) continue;
    missed += (missed.empty() ? "" : ", ") + Decimal(o.screenshots[i]);
  }
  if (missed.empty()) return missed;
  char end[32];
  std::snprintf(end, sizeof end, "%.0f", capture.endMs);
  return "no screenshot at " + missed + " ms: the run ended at " + program->noun + " time " + end +
         " ms";
}

std::string ShellQuote(const std::string &s) {
  std::string q = "'";
  for (char c : s)
    q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

} // namespace

int CaptureMain(int argc, char **argv, const CaptureProgram &captured) {
  program = &captured;
  // A reader that goes away (ffmpeg failing, a closed pipe) makes writes fail instead.
  std::signal(SIGPIPE, SIG_IGN);
  Options o = ParseArguments(argc, argv);

  FILE *trace = nullptr;
  if (!o.tracePath.empty() && !(trace = std::fopen(o.tracePath.c_str(), "w")))
    Fail("cannot write " + o.tracePath + ": " + std::strerror(errno));
  if (trace) KeepUnlessFinished(o.tracePath);
  WavWriter wav;
  std::string error;
  std::string wavPath = o.wavPath;
  bool temporaryWav = false;
  if (o.video == VideoKind::Ffmpeg && wavPath.empty()) {
    wavPath = TemporaryWav();
    temporaryWav = true;
  }
  if (!wavPath.empty()) KeepUnlessFinished(wavPath);
  if (!wavPath.empty() && !OpenWav(wav, wavPath, 44100, &error)) Fail(error);

  Sinks first;
  first.wav = wav.file ? &wav : nullptr;
  first.trace = trace;
  first.screenshots = !o.screenshots.empty();
  Y4mWriter y4m;
  if (o.video == VideoKind::Y4mStdout || o.video == VideoKind::Y4mFile) {
    y4m.file = o.video == VideoKind::Y4mStdout ? stdout : std::fopen(o.output.c_str(), "wb");
    if (!y4m.file) Fail("cannot write " + o.output + ": " + std::strerror(errno));
    if (y4m.file != stdout) KeepUnlessFinished(o.output);
    EnlargePipe(y4m.file);
    first.y4m = &y4m;
  }
  if (o.video == VideoKind::PngSequence) first.pngDir = o.output;

  bool ok = RunProgram(o, first);
  std::string missedShots = ok ? ShotsNotTaken(o) : std::string();
  if (trace && std::fclose(trace) != 0 && ok) {
    ok = false;
    capture.error = "cannot write " + o.tracePath;
  }
  if (!CloseWav(wav) && ok) {
    ok = false;
    capture.error = "cannot write " + wavPath;
  }
  if (y4m.file &&
      (!FinishY4m(y4m) || std::fflush(y4m.file) != 0 ||
       (y4m.file != stdout && std::fclose(y4m.file) != 0)) &&
      ok) {
    ok = false;
    capture.error = "cannot write " + o.output;
  }

  // What the first run wrote is complete now, whatever becomes of the muxed file.
  if (ok) {
    Finished(o.tracePath);
    if (!temporaryWav) Finished(wavPath);
  }
  // A muxed file: the program runs again (on the headless host it sees the same clock, keys
  // and devices every time) with its video piped to ffmpeg, and the sound of the first run
  // beside it. The files are named to ffmpeg as files ("file:"), so that no name is taken for
  // another protocol or an option, and -xerror makes a failed write fail ffmpeg (it would
  // end with 0 after a trailer it could not write).
  if (ok && o.video == VideoKind::Ffmpeg) {
    bool webm = EndsWith(o.output, ".webm");
    std::string command =
        "ffmpeg -hide_banner -loglevel error -xerror -y -f yuv4mpegpipe -i - -i " +
        ShellQuote("file:" + wavPath) +
        (webm ? " -c:v libvpx-vp9 -b:v 0 -crf 30 -row-mt 1 -c:a libopus -b:a 160k"
              : " -c:v libx264 -preset medium -crf 18 -pix_fmt yuv420p -c:a aac -b:a 192k") +
        " -fflags +bitexact -map_metadata -1 -shortest " + ShellQuote("file:" + o.output);
    KeepUnlessFinished(o.output);
    FILE *pipe = popen(command.c_str(), "w");
    if (!pipe) Fail("cannot start ffmpeg");
    EnlargePipe(pipe);
    Y4mWriter piped;
    piped.file = pipe;
    Sinks second;
    second.y4m = &piped;
    ok = RunProgram(o, second);
    if (!FinishY4m(piped) && ok) {
      ok = false;
      capture.error = "cannot write the video to ffmpeg: " + std::string(std::strerror(errno));
    }
    int status = pclose(pipe);
    if (ok && status != 0) {
      ok = false;
      capture.error = "ffmpeg failed to write " + o.output;
    }
  }
  if (temporaryWav) {
    gTemporaryPath[0] = 0;
    std::remove(wavPath.c_str());
  }
  PlatformStopHost();
  if (!ok) Fail(capture.error);
  // Everything asked for was written except these screenshots: the run ended first.
  if (!missedShots.empty()) {
    std::fprintf(stderr, "%s: %s\n", program->tool, missedShots.c_str());
    return 2;
  }
  return 0;
}
