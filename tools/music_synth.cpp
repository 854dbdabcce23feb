// The intro's music: an original piece in A minor at 116.4 beats a minute, composed against the
// intro's timeline. The screen is black until 8.5 s, so the piece opens with a drone, bells
// and a riser and drops into the beat exactly at 8.5 s, when the picture and the scroll text
// appear. Eight bars later, at 25 s, the balls come in and so do the full drums and the lead.
// A second theme, a breakdown without drums and a return follow; the last chord falls at
// 124 s and has died away by 134.8 s, before the intro cuts the music at 135 s; only a breath
// of wind is left then.
#include "music_synth.h"

#include "generator_support.h"
#include "loudness.h"

#include <algorithm>
#include <cmath>
#include <deque>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRate = kMusicRate;
constexpr double kSongStart = 8.5; // the first downbeat, with the first frame
constexpr double kBar = 2.0625;    // eight bars from 8.5 s end exactly at 25 s
constexpr double kBeat = kBar / 4;
constexpr double kStep = kBeat / 4; // a sixteenth
constexpr double kFadeStart = 130.0, kFadeEnd = 134.8, kWindEnd = 135.3;
constexpr double kTargetLufs = -13.5;
constexpr double kCeiling = 0.65; // -3.7 dBFS, room for the codec's overshoot

double BarTime(double bar) { return kSongStart + bar * kBar; }
double NoteHz(double note) { return 440.0 * std::pow(2.0, (note - 69.0) / 12.0); }

// ---- Buses: the dry mix and the sends to the delay and the reverb ----

struct Bus {
  std::vector<float> l, r;
  void Add(int64_t i, double a, double b) {
    if (i < 0 || i >= kMusicFrames) return;
    l[size_t(i)] += float(a);
    r[size_t(i)] += float(b);
  }
};

struct Mixer {
  Bus dry, delay, reverb;
};

// Equal-power panning: -1 left, 0 centre, +1 right.
void Pan(double pan, double &gl, double &gr) {
  double angle = (pan + 1.0) * kPi / 4.0;
  gl = std::cos(angle) * std::sqrt(2.0);
  gr = std::sin(angle) * std::sqrt(2.0);
}

// One voice writes the same mono or stereo sample to the dry bus and both sends.
struct Sends {
  double delay = 0, reverb = 0;
};

void Emit(Mixer &m, int64_t i, double l, double r, Sends s) {
  m.dry.Add(i, l, r);
  if (s.delay > 0) m.delay.Add(i, l * s.delay, r * s.delay);
  if (s.reverb > 0) m.reverb.Add(i, l * s.reverb, r * s.reverb);
}

// ---- Sources ----

struct Noise {
  uint32_t state;
  explicit Noise(uint32_t seed) : state(GeneratorHash(seed) | 1U) {}
  double Next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state / 2147483647.5 - 1.0;
  }
};

double PolyBlep(double t, double dt) {
  if (t < dt) {
    t /= dt;
    return t + t - t * t - 1.0;
  }
  if (t > 1.0 - dt) {
    t = (t - 1.0) / dt;
    return t * t + t + t + 1.0;
  }
  return 0.0;
}

double SawAt(double p, double dt) { return 2.0 * p - 1.0 - PolyBlep(p, dt); }

double PulseAt(double p, double dt, double width) {
  double q = p + width;
  if (q >= 1.0) q -= 1.0;
  return SawAt(p, dt) - SawAt(q, dt);
}

double Wrap(double p) { return p - std::floor(p); }

// State-variable filter (trapezoidal): low, band and high pass outputs at once.
struct Svf {
  double ic1 = 0, ic2 = 0, lp = 0, bp = 0, hp = 0;
  void Run(double in, double cutoff, double q) {
    double g = std::tan(kPi * std::clamp(cutoff, 10.0, kRate * 0.45) / kRate);
    double k = 1.0 / q;
    double a1 = 1.0 / (1.0 + g * (g + k)), a2 = g * a1, a3 = g * a2;
    double v3 = in - ic2;
    double v1 = a1 * ic1 + a2 * v3;
    double v2 = ic2 + a2 * ic1 + a3 * v3;
    ic1 = 2.0 * v1 - ic1;
    ic2 = 2.0 * v2 - ic2;
    lp = v2;
    bp = v1;
    hp = in - k * v1 - v2;
  }
};

// Attack, decay to sustain while the gate is open, then a release that ends with zero slope:
// no step anywhere, so no click.
double Envelope(double t, double gate, double attack, double decay, double sustain,
                double release) {
  auto held = [&](double x) {
    if (x < attack) {
      double f = x / attack;
      return f * f * (3.0 - 2.0 * f);
    }
    return sustain + (1.0 - sustain) * std::exp(-(x - attack) / decay);
  };
  if (t < 0) return 0;
  if (t < gate) return held(t);
  double x = (t - gate) / release;
  if (x >= 1.0) return 0;
  return held(gate) * (1.0 - x) * (1.0 - x);
}

// A short fade over the first and last few milliseconds of a percussive voice.
double Edges(double t, double length) {
  const double fade = 0.002;
  double a = std::min(1.0, t / fade);
  double b = std::min(1.0, std::max(0.0, (length - t) / 0.02));
  return a * b;
}

int64_t Frame(double seconds) { return int64_t(std::llround(seconds * kRate)); }

// ---- Instruments ----

void Kick(Mixer &m, double time, double velocity) {
  const double length = 0.5;
  int64_t start = Frame(time);
  double phase = 0;
  Svf click;
  Noise noise{uint32_t(start)};
  for (int64_t n = 0; n < Frame(length); ++n) {
    double t = n / kRate;
    double hz = 46.0 + 110.0 * std::exp(-t / 0.032);
    phase += hz / kRate;
    double body = std::sin(2.0 * kPi * phase) * std::exp(-t / 0.30);
    click.Run(noise.Next(), 3000.0, 0.7);
    double v = (body + 0.25 * click.lp * std::exp(-t / 0.006)) * Edges(t, length) * velocity;
    Emit(m, start + n, v * 0.57, v * 0.57, {0, 0.04});
  }
}

void Snare(Mixer &m, double time, double velocity) {
  const double length = 0.4;
  int64_t start = Frame(time);
  double phase = 0;
  Svf band, high;
  Noise noise(uint32_t(start) * 3U + 1U);
  for (int64_t n = 0; n < Frame(length); ++n) {
    double t = n / kRate;
    phase += (180.0 + 40.0 * std::exp(-t / 0.02)) / kRate;
    double tone = std::sin(2.0 * kPi * phase) * std::exp(-t / 0.05);
    double w = noise.Next();
    band.Run(w, 2200.0, 0.8);
    high.Run(w, 6000.0, 0.7);
    double rattle = (band.bp * 1.3 + high.hp * 0.5) * std::exp(-t / 0.12);
    double v = (0.6 * tone + rattle) * Edges(t, length) * velocity * 0.55;
    Emit(m, start + n, v, v, {0.05, 0.30});
  }
}

void Hat(Mixer &m, double time, double velocity, bool open, double pan) {
  const double length = open ? 0.5 : 0.12;
  const double decay = open ? 0.18 : 0.03;
  int64_t start = Frame(time);
  Svf high1, high2;
  Noise noise(uint32_t(start) * 7U + 5U);
  double gl, gr;
  Pan(pan, gl, gr);
  for (int64_t n = 0; n < Frame(length); ++n) {
    double t = n / kRate;
    high1.Run(noise.Next(), 7500.0, 0.7);
    high2.Run(high1.hp, 9000.0, 0.9);
    double v = high2.hp * std::exp(-t / decay) * Edges(t, length) * velocity * 0.31;
    Emit(m, start + n, v * gl, v * gr, {0.08, 0.10});
  }
}

void Crash(Mixer &m, double time, double velocity) {
  const double length = 3.2;
  int64_t start = Frame(time);
  Svf hl, hr;
  Noise nl(uint32_t(start) * 11U + 2U), nr(uint32_t(start) * 13U + 9U);
  for (int64_t n = 0; n < Frame(length); ++n) {
    double t = n / kRate;
    double env = (0.55 * std::exp(-t / 0.12) + 0.45 * std::exp(-t / 0.9)) * Edges(t, length);
    hl.Run(nl.Next(), 4200.0, 0.6);
    hr.Run(nr.Next(), 4200.0, 0.6);
    double k = env * velocity * 0.20;
    Emit(m, start + n, hl.hp * k, hr.hp * k, {0, 0.25});
  }
}

void Bass(Mixer &m, double time, double length, double note, double velocity, double release) {
  int64_t start = Frame(time);
  double hz = NoteHz(note);
  double p1 = 0, p2 = 0.37, p3 = 0;
  Svf filter;
  for (int64_t n = 0; n < Frame(length + release); ++n) {
    double t = n / kRate;
    double env = Envelope(t, length, 0.004, 0.25, 0.75, release);
    double d1 = hz * 1.0023 / kRate, d2 = hz * 0.9977 / kRate;
    double raw = 0.5 * (SawAt(p1, d1) + SawAt(p2, d2));
    double sub = std::sin(2.0 * kPi * p3);
    p1 = Wrap(p1 + d1);
    p2 = Wrap(p2 + d2);
    p3 = Wrap(p3 + hz / kRate);
    filter.Run(raw, 160.0 + 1500.0 * velocity * std::exp(-t / 0.11), 1.3);
    double v = (0.75 * filter.lp + 0.55 * sub) * env * velocity * 0.42;
    Emit(m, start + n, v, v, {0, 0.02});
  }
}

// A chord of detuned saws, each note spread left and right, one low-pass per side.
// `brightness` is the cutoff in Hz; `sweepTo`, when nonzero, the cutoff at the end of the gate.
void Pad(Mixer &m, double time, double length, const std::vector<int> &notes, double brightness,
         double level, double attack = 0.7, double release = 1.6, double sweepTo = 0) {
  static const double kDetuneLeft[] = {-0.13, 0.03, 0.16}, kDetuneRight[] = {-0.16, -0.03, 0.13};
  int64_t start = Frame(time);
  struct Osc {
    double phase, inc;
  };
  std::vector<Osc> left, right;
  for (size_t k = 0; k < notes.size(); ++k) {
    for (int j = 0; j < 3; ++j) {
      uint32_t seed = uint32_t(start) + uint32_t(k * 17 + j * 5);
      left.push_back(
          {(GeneratorHash(seed) & 0xffff) / 65536.0, NoteHz(notes[k] + kDetuneLeft[j]) / kRate});
      right.push_back({(GeneratorHash(seed + 99) & 0xffff) / 65536.0,
                       NoteHz(notes[k] + kDetuneRight[j]) / kRate});
    }
  }
  Svf fl, fr;
  double scale = level / std::sqrt(double(left.size()));
  for (int64_t n = 0; n < Frame(length + release); ++n) {
    double t = n / kRate;
    double env = Envelope(t, length, attack, 1.5, 0.85, release);
    double sl = 0, sr = 0;
    for (Osc &o : left) {
      sl += SawAt(o.phase, o.inc);
      o.phase = Wrap(o.phase + o.inc);
    }
    for (Osc &o : right) {
      sr += SawAt(o.phase, o.inc);
      o.phase = Wrap(o.phase + o.inc);
    }
    double cutoff = brightness;
    if (sweepTo > 0)
      cutoff = brightness * std::pow(sweepTo / brightness, std::min(1.0, t / length));
    cutoff *= 1.0 + 0.15 * std::sin(2.0 * kPi * 0.23 * (time + t));
    fl.Run(sl, cutoff, 0.9);
    fr.Run(sr, cutoff * 1.03, 0.9);
    Emit(m, start + n, fl.lp * env * scale, fr.lp * env * scale, {0.0, 0.45});
  }
}

// The arpeggio: a plucked pulse with a snappy filter, echoed by the ping-pong delay.
void Pluck(Mixer &m, double time, double note, double velocity, double pan, double brightness) {
  const double length = 0.32;
  int64_t start = Frame(time);
  double hz = NoteHz(note), phase = 0;
  Svf filter;
  double gl, gr;
  Pan(pan, gl, gr);
  for (int64_t n = 0; n < Frame(length); ++n) {
    double t = n / kRate;
    double dt = hz / kRate;
    double raw = PulseAt(phase, dt, 0.3);
    phase = Wrap(phase + dt);
    filter.Run(raw, 300.0 + brightness * std::exp(-t / 0.07), 1.4);
    double v = filter.lp * std::exp(-t / 0.14) * Edges(t, length) * velocity * 0.13;
    Emit(m, start + n, v * gl, v * gr, {0.45, 0.25});
  }
}

// The lead: two detuned saw-and-pulse voices, one per side, with delayed vibrato.
void Lead(Mixer &m, double time, double length, double note, double velocity,
          double release = 0.2) {
  int64_t start = Frame(time);
  double hz = NoteHz(note);
  double pl = 0, pr = 0.5, vib = 0;
  Svf fl, fr;
  for (int64_t n = 0; n < Frame(length + release); ++n) {
    double t = n / kRate;
    double env = Envelope(t, length, 0.012, 0.35, 0.7, release);
    double depth = 0.22 * std::clamp((t - 0.25) / 0.4, 0.0, 1.0);
    vib += 5.4 / kRate;
    double bend = std::pow(2.0, depth * std::sin(2.0 * kPi * vib) / 12.0);
    double dl = hz * bend * 1.0035 / kRate, dr = hz * bend * 0.9965 / kRate;
    double rawL = 0.7 * SawAt(pl, dl) + 0.35 * PulseAt(pl, dl, 0.25);
    double rawR = 0.7 * SawAt(pr, dr) + 0.35 * PulseAt(pr, dr, 0.25);
    pl = Wrap(pl + dl);
    pr = Wrap(pr + dr);
    double cutoff = 1800.0 + 3200.0 * std::exp(-t / 0.25);
    fl.Run(rawL, cutoff, 1.1);
    fr.Run(rawR, cutoff, 1.1);
    double k = env * velocity * 0.20;
    Emit(m, start + n, fl.lp * k, fr.lp * k, {0.32, 0.30});
  }
}

// A bell: two-operator FM with a decaying index.
void Bell(Mixer &m, double time, double note, double velocity, double pan) {
  const double length = 3.5;
  int64_t start = Frame(time);
  double hz = NoteHz(note), pc = 0, pm = 0;
  double gl, gr;
  Pan(pan, gl, gr);
  for (int64_t n = 0; n < Frame(length); ++n) {
    double t = n / kRate;
    double index = 2.2 * std::exp(-t / 0.4);
    double v = std::sin(2.0 * kPi * pc + index * std::sin(2.0 * kPi * pm));
    pc = Wrap(pc + hz / kRate);
    pm = Wrap(pm + 3.5 * hz / kRate);
    v *= std::exp(-t / 1.1) * Edges(t, length) * velocity * 0.12;
    Emit(m, start + n, v * gl, v * gr, {0.5, 0.5});
  }
}

// Rising filtered noise into a downbeat. It fades over the last 80 ms, so that the downbeat
// lands in a short breath of air (and the codec does not pile its pre-echo onto the noise).
void Riser(Mixer &m, double begin, double end, double level) {
  int64_t start = Frame(begin);
  int64_t count = Frame(end) - start;
  Svf fl, fr;
  Noise nl(uint32_t(start) + 21U), nr(uint32_t(start) + 77U);
  for (int64_t n = 0; n < count; ++n) {
    double f = double(n) / count;
    double cutoff = 300.0 * std::pow(8000.0 / 300.0, f);
    fl.Run(nl.Next(), cutoff, 2.0);
    fr.Run(nr.Next(), cutoff * 1.05, 2.0);
    double tail = std::min(1.0, (count - n) / (0.08 * kRate));
    tail = tail * tail * (3.0 - 2.0 * tail);
    double k = level * f * f * tail;
    Emit(m, start + n, fl.bp * k, fr.bp * k, {0.1, 0.3});
  }
}

// A quiet bed of wind under the whole piece, loudest in the opening. It is mixed after the
// master fade and thins out by itself just after 135 s, so the sound never drops to digital
// silence while the intro runs.
void Wind(Bus &bus) {
  Svf fl, fr;
  Noise nl(1234), nr(5678);
  for (int64_t n = 0; n < Frame(kWindEnd); ++n) {
    double t = n / kRate;
    double cutoff = 500.0 + 350.0 * std::sin(2.0 * kPi * 0.11 * t);
    fl.Run(nl.Next(), cutoff, 1.5);
    fr.Run(nr.Next(), cutoff * 1.1, 1.5);
    double level = t < kSongStart ? 0.03 : 0.010;
    level *=
        std::min(1.0, t / 0.05) * std::clamp((kWindEnd - t) / (kWindEnd - kFadeStart), 0.0, 1.0);
    bus.Add(n, fl.bp * level, fr.bp * level);
  }
}

// ---- Harmony and melody ----

struct Chord {
  int root;             // bass note
  std::vector<int> pad; // pad voicing
  std::vector<int> arp; // arpeggio notes, low to high
};

const Chord kAm = {33, {57, 60, 64, 67}, {69, 72, 76, 79}};
const Chord kF = {29, {53, 57, 60, 64}, {65, 69, 72, 76}};
const Chord kC = {36, {55, 60, 64, 67}, {67, 72, 76, 79}};
const Chord kG = {31, {55, 59, 62, 67}, {67, 71, 74, 79}};
const Chord kDm = {38, {57, 62, 65, 69}, {69, 74, 77, 81}};
const Chord kE = {28, {56, 59, 64, 68}, {68, 71, 76, 80}};

struct Note {
  double beat, length;
  int note;
};

// Theme A over Am F C G, in two four-bar phrases.
const std::vector<Note> kThemeA1 = {
    {0, 1.5, 76},    {1.5, 0.5, 79}, {2, 1, 81},    {3, 1, 79},      {4, 1.5, 77}, {5.5, 0.5, 76},
    {6, 1, 72},      {7, 1, 74},     {8, 1.5, 76},  {9.5, 0.5, 79},  {10, 1, 84},  {11, 0.5, 83},
    {11.5, 0.5, 79}, {12, 2, 79},    {14, 0.5, 76}, {14.5, 0.5, 74}, {15, 1, 71}};
const std::vector<Note> kThemeA2 = {{0, 1.5, 76},   {1.5, 0.5, 79}, {2, 1, 81}, {3, 0.5, 84},
                                    {3.5, 0.5, 83}, {4, 1, 81},     {5, 1, 77}, {6, 1.5, 72},
                                    {7.5, 0.5, 74}, {8, 1, 76},     {9, 1, 79}, {10, 1, 76},
                                    {11, 1, 72},    {12, 3, 74},    {15, 1, 71}};
// Theme B over Dm Am F E.
const std::vector<Note> kThemeB1 = {
    {0, 1, 74}, {1, 0.5, 77}, {1.5, 0.5, 81}, {2, 2, 81},  {4, 1, 84},  {5, 1, 81},  {6, 1, 79},
    {7, 1, 76}, {8, 1.5, 77}, {9.5, 0.5, 81}, {10, 2, 84}, {12, 1, 83}, {13, 1, 80}, {14, 2, 76}};
const std::vector<Note> kThemeB2 = {{0, 1, 74},    {1, 0.5, 77},    {1.5, 0.5, 81}, {2, 2, 86},
                                    {4, 1, 84},    {5, 1, 81},      {6, 1, 79},     {7, 1, 76},
                                    {8, 1.5, 77},  {9.5, 0.5, 81},  {10, 2, 84},    {12, 1, 83},
                                    {13, 0.5, 84}, {13.5, 0.5, 83}, {14, 2, 80}};
// The breakdown's slow line over F G Am Am F G E E.
const std::vector<Note> kBreakdownLine = {{2, 2, 72},  {4, 2, 74},  {6, 2, 71},  {8, 6, 76},
                                          {14, 2, 72}, {16, 3, 77}, {19, 1, 76}, {20, 2, 74},
                                          {22, 2, 79}, {24, 8, 80}};

// The note a third below in A minor (used for the second voice of the return).
int ThirdBelow(int note) {
  static const int kScale[] = {9, 11, 0, 2, 4, 5, 7}; // A B C D E F G
  int pc = note % 12;
  if (pc == 8) pc = 9, note += 1; // G sharp leans on A
  for (int i = 0; i < 7; ++i) {
    if (kScale[i] != pc) continue;
    int below = kScale[(i + 5) % 7];
    int diff = (pc - below + 12) % 12;
    return note - diff;
  }
  return note - 3;
}

void Melody(Mixer &m, double bar, const std::vector<Note> &line, double velocity, bool harmony,
            int transpose = 0) {
  for (const Note &n : line) {
    double time = BarTime(bar) + n.beat * kBeat;
    double length = n.length * kBeat * 0.92;
    Lead(m, time, length, n.note + transpose, velocity);
    if (harmony) Lead(m, time, length, ThirdBelow(n.note) + transpose, velocity * 0.55);
  }
}

// ---- The arrangement, bar by bar ----

struct BarPlan {
  const Chord *chord;
  bool kick, snare, hats16, hats8, bassEighths, bassWhole, arp;
  double padBright, arpBright, arpLevel;
};

void Drums(Mixer &m, int bar, const BarPlan &p, bool fill) {
  double t0 = BarTime(bar);
  for (int beat = 0; beat < 4; ++beat) {
    double t = t0 + beat * kBeat;
    if (p.kick) Kick(m, t, bar < 8 ? 0.8 : 1.0);
    if (p.snare && (beat == 1 || beat == 3) && !(fill && beat == 3)) Snare(m, t, 0.9);
  }
  for (int step = 0; step < 16; ++step) {
    double t = t0 + step * kStep;
    double pan = (step % 2) ? 0.35 : -0.2;
    if (p.hats16) {
      static const double kAccent[] = {0.55, 0.28, 0.42, 0.3};
      if (step == 14)
        Hat(m, t, 0.5, true, 0.3);
      else
        Hat(m, t, kAccent[step % 4], false, pan);
    } else if (p.hats8 && step % 4 == 2) {
      Hat(m, t, 0.5, false, pan);
    }
  }
  if (fill) {
    for (int step = 12; step < 16; ++step)
      Snare(m, t0 + step * kStep, 0.5 + 0.12 * (step - 12));
  }
}

void BassLine(Mixer &m, int bar, const BarPlan &p) {
  double t0 = BarTime(bar);
  int root = p.chord->root;
  if (p.bassEighths) {
    static const int kOffsets[] = {0, 0, 12, 0, 0, 12, 0, 7};
    for (int e = 0; e < 8; ++e)
      Bass(m, t0 + e * 2 * kStep, 2 * kStep * 0.8, root + kOffsets[e], e % 2 ? 0.75 : 0.95, 0.03);
  } else if (p.bassWhole) {
    Bass(m, t0, kBar * 0.96, root, 0.6, 0.08);
  } else {
    for (int beat = 0; beat < 4; ++beat)
      Bass(m, t0 + beat * kBeat, kBeat * 0.85, root, 0.85, 0.04);
  }
}

void Arpeggio(Mixer &m, int bar, const BarPlan &p) {
  static const int kOrder[] = {0, 1, 2, 3, 2, 1, 0, 1, 0, 1, 2, 3, 2, 3, 1, 2};
  double t0 = BarTime(bar);
  for (int step = 0; step < 16; ++step) {
    int note = p.chord->arp[size_t(kOrder[step])];
    double velocity = (step % 4 == 0 ? 1.0 : 0.75) * p.arpLevel;
    Pluck(m, t0 + step * kStep, note, velocity, step % 2 ? 0.45 : -0.45, p.arpBright);
  }
}

void Compose(Mixer &m) {

  // 0 to 8.5 s, a black screen: a dark drone opening up, bells, a riser into the drop.
  Pad(m, 0.0, kSongStart, {45, 52, 57, 59, 64}, 250.0, 0.20, 2.5, 1.2, 1400.0);
  Bass(m, 0.0, kSongStart - 0.3, 33, 0.35, 0.3);
  const double bellTimes[] = {0.7, 1.9, 3.1, 4.3, 5.5, 6.7};
  const int bellNotes[] = {76, 79, 81, 84, 83, 79};
  for (int i = 0; i < 6; ++i)
    Bell(m, bellTimes[i], bellNotes[i], 0.8, i % 2 ? 0.5 : -0.5);
  Riser(m, 5.0, kSongStart, 0.32);

  // Bars 0 to 55 from 8.5 s; bar 56 (124 s) is the last chord.
  std::vector<BarPlan> plan;
  const Chord *loopA[] = {&kAm, &kF, &kC, &kG};
  const Chord *loopB[] = {&kDm, &kAm, &kF, &kE};
  const Chord *loopBreak[] = {&kF, &kG, &kAm, &kAm, &kF, &kG, &kE, &kE};
  for (int bar = 0; bar < 56; ++bar) {
    BarPlan p{};
    p.arp = true;
    p.arpLevel = 1.0;
    if (bar < 8) { // the picture and the scroll text: beat, bass, pads, arpeggio
      p.chord = loopA[bar % 4];
      p.kick = true;
      p.hats8 = true;
      p.snare = bar >= 4;
      p.padBright = 1200.0 + 100.0 * bar;
      p.arpBright = 1500.0 + 250.0 * bar;
    } else if (bar < 24) { // the balls: full drums, the octave bass, theme A
      p.chord = loopA[bar % 4];
      p.kick = p.snare = p.hats16 = p.bassEighths = true;
      p.padBright = 2200.0;
      p.arpBright = 3500.0;
      p.arpLevel = 0.8;
    } else if (bar < 32) { // theme B
      p.chord = loopB[bar % 4];
      p.kick = p.snare = p.hats16 = p.bassEighths = true;
      p.padBright = 2600.0;
      p.arpBright = 4000.0;
      p.arpLevel = 0.8;
    } else if (bar < 40) { // the breakdown: no drums until the build
      p.chord = loopBreak[bar - 32];
      p.bassWhole = true;
      p.hats8 = bar >= 36;
      p.padBright = 3000.0;
      p.arpBright = 900.0 + 300.0 * (bar - 32);
      p.arpLevel = 0.9;
    } else { // the return: everything, theme A with a second voice
      p.chord = loopA[bar % 4];
      p.kick = p.snare = p.hats16 = p.bassEighths = true;
      p.padBright = 2600.0;
      p.arpBright = 4200.0;
      p.arpLevel = 0.8;
    }
    plan.push_back(p);
  }
  for (int bar = 0; bar < 56; ++bar) {
    const BarPlan &p = plan[size_t(bar)];
    bool fill = bar == 7 || bar == 15 || bar == 23 || bar == 31 || bar == 47 || bar == 55;
    Drums(m, bar, p, fill && (p.kick || bar == 7));
    BassLine(m, bar, p);
    if (p.arp) Arpeggio(m, bar, p);
    Pad(m, BarTime(bar), kBar, p.chord->pad, p.padBright, bar >= 32 && bar < 40 ? 0.17 : 0.15);
  }
  for (int bar : {0, 8, 16, 24, 40, 48})
    Crash(m, BarTime(bar), bar == 0 ? 1.0 : 0.8);

  // The build out of the breakdown.
  for (int step = 0; step < 8; ++step)
    Snare(m, BarTime(38) + step * 2 * kStep, 0.25 + 0.04 * step);
  for (int step = 0; step < 16; ++step)
    Snare(m, BarTime(39) + step * kStep, 0.4 + 0.035 * step);
  Riser(m, BarTime(38), BarTime(40), 0.30);

  // The lead.
  for (int bar : {8, 16}) {
    Melody(m, bar, kThemeA1, 0.85, false);
    Melody(m, bar + 4, kThemeA2, 0.85, false);
  }
  Melody(m, 24, kThemeB1, 0.85, false);
  Melody(m, 28, kThemeB2, 0.85, false);
  Melody(m, 32, kBreakdownLine, 0.6, false);
  Melody(m, 40, kThemeA1, 0.85, false);
  Melody(m, 44, kThemeA2, 0.85, false);
  Melody(m, 48, kThemeA1, 0.85, true);
  Melody(m, 52, kThemeA2, 0.85, true);

  // The ending: one last A minor chord that rings out.
  double end = BarTime(56);
  Kick(m, end, 1.0);
  Crash(m, end, 1.0);
  Bass(m, end, 2.5, 33, 0.8, 2.5);
  Pad(m, end, 2.0, {45, 57, 60, 64, 71}, 2000.0, 0.25, 0.02, 7.5);
  Lead(m, end, 2.5, 81, 0.75, 2.5);
  Lead(m, end, 2.5, 76, 0.45, 2.5);
  Bell(m, end, 81, 0.9, -0.3);
  Bell(m, end + 0.75 * kBeat * 2, 88, 0.6, 0.4);
}

// ---- Effects ----

// Ping-pong echo, dotted eighth, darkened on every repeat.
void PingPong(const Bus &in, Bus &out) {
  const size_t delay = size_t(std::llround(3 * kStep * kRate));
  const double feedback = 0.42;
  std::vector<float> lineL(delay, 0), lineR(delay, 0);
  double dampL = 0, dampR = 0;
  const double coef = 1.0 - std::exp(-2.0 * kPi * 3500.0 / kRate);
  size_t pos = 0;
  for (size_t i = 0; i < in.l.size(); ++i) {
    double echoL = lineL[pos], echoR = lineR[pos];
    dampL += coef * (echoL - dampL);
    dampR += coef * (echoR - dampR);
    lineL[pos] = float(0.5 * (in.l[i] + in.r[i]) + feedback * dampR);
    lineR[pos] = float(feedback * dampL);
    out.l[i] += float(echoL * 0.6);
    out.r[i] += float(echoR * 0.6);
    pos = (pos + 1) % delay;
  }
}

// A plate-like reverb: eight damped combs and four all-passes per side, the right side's
// delays a little longer for width.
void Reverb(const Bus &in, Bus &out) {
  static const int kCombs[] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
  static const int kAllpasses[] = {556, 441, 341, 225};
  const int spread = 23;
  const double roomFeedback = 0.86, damp = 0.25, wet = 0.28;
  for (int side = 0; side < 2; ++side) {
    std::vector<std::vector<float>> combs, allpasses;
    std::vector<double> store(8, 0.0);
    std::vector<size_t> cpos(8, 0), apos(4, 0);
    for (int c : kCombs)
      combs.emplace_back(size_t(c + side * spread), 0.0f);
    for (int a : kAllpasses)
      allpasses.emplace_back(size_t(a + side * spread), 0.0f);
    const std::vector<float> &src = side ? in.r : in.l;
    const std::vector<float> &other = side ? in.l : in.r;
    std::vector<float> &dst = side ? out.r : out.l;
    for (size_t i = 0; i < src.size(); ++i) {
      double input = (0.7 * src[i] + 0.3 * other[i]) * 0.03;
      double acc = 0;
      for (size_t c = 0; c < 8; ++c) {
        std::vector<float> &buf = combs[c];
        double y = buf[cpos[c]];
        store[c] = y * (1.0 - damp) + store[c] * damp;
        buf[cpos[c]] = float(input + store[c] * roomFeedback);
        cpos[c] = (cpos[c] + 1) % buf.size();
        acc += y;
      }
      for (size_t a = 0; a < 4; ++a) {
        std::vector<float> &buf = allpasses[a];
        double b = buf[apos[a]];
        buf[apos[a]] = float(acc + b * 0.5);
        acc = b - acc;
        apos[a] = (apos[a] + 1) % buf.size();
      }
      dst[i] += float(acc * wet);
    }
  }
}

// ---- Master ----

// Peak limiter over the whole track at once: the gain at each frame is the average over the
// next 5 ms of the smallest gain any frame in the following 5 ms needs, so it is never above
// what the frame itself needs and it never jumps.
void Limit(StereoTrack &t, double ceiling) {
  const size_t n = t.left.size(), window = size_t(0.005 * kRate);
  std::vector<double> need(n), lowest(n);
  for (size_t i = 0; i < n; ++i) {
    double peak = std::max(std::fabs(t.left[i]), std::fabs(t.right[i]));
    need[i] = peak > ceiling ? ceiling / peak : 1.0;
  }
  std::deque<size_t> q; // indices of increasing need over [i, i + window)
  for (size_t k = n; k-- > 0;) {
    while (!q.empty() && need[q.back()] >= need[k])
      q.pop_back();
    q.push_back(k);
    while (q.front() >= k + window)
      q.pop_front();
    lowest[k] = need[q.front()];
  }
  const double release = 1.0 - std::exp(-1.0 / (0.08 * kRate));
  for (size_t i = 1; i < n; ++i)
    lowest[i] = std::min(lowest[i], lowest[i - 1] + (1.0 - lowest[i - 1]) * release);
  double sum = 0;
  std::vector<double> gain(n);
  for (size_t i = 0; i < n; ++i) {
    sum += lowest[i];
    if (i >= window) sum -= lowest[i - window];
    gain[i] = sum / double(std::min(i + 1, window));
  }
  for (size_t i = 0; i < n; ++i) {
    t.left[i] = float(t.left[i] * gain[i]);
    t.right[i] = float(t.right[i] * gain[i]);
  }
}

StereoTrack Scaled(const StereoTrack &t, double gain) {
  StereoTrack s = t;
  for (size_t i = 0; i < s.left.size(); ++i) {
    s.left[i] = float(s.left[i] * gain);
    s.right[i] = float(s.right[i] * gain);
  }
  return s;
}

} // namespace

StereoTrack RenderMusic() {
  Mixer m;
  for (Bus *b : {&m.dry, &m.delay, &m.reverb}) {
    b->l.assign(size_t(kMusicFrames), 0.0f);
    b->r.assign(size_t(kMusicFrames), 0.0f);
  }
  Compose(m);
  Bus wind;
  wind.l.assign(size_t(kMusicFrames), 0.0f);
  wind.r.assign(size_t(kMusicFrames), 0.0f);
  Wind(wind);
  PingPong(m.delay, m.dry);
  // The echoes feed the reverb too.
  Reverb(m.reverb, m.dry);

  StereoTrack mix;
  mix.left = std::move(m.dry.l);
  mix.right = std::move(m.dry.r);
  // Remove what lies below hearing, then fade the tail of the ending to silence.
  const double hpCoef = std::exp(-2.0 * kPi * 22.0 / kRate);
  double xl = 0, yl = 0, xr = 0, yr = 0;
  for (size_t i = 0; i < mix.left.size(); ++i) {
    double t = i / kRate;
    double l = mix.left[i], r = mix.right[i];
    yl = hpCoef * (yl + l - xl);
    xl = l;
    yr = hpCoef * (yr + r - xr);
    xr = r;
    double fade = 1.0;
    if (t >= kFadeEnd)
      fade = 0.0;
    else if (t > kFadeStart)
      fade = 0.5 + 0.5 * std::cos(kPi * (t - kFadeStart) / (kFadeEnd - kFadeStart));
    mix.left[i] = float(yl * fade + wind.l[i]);
    mix.right[i] = float(yr * fade + wind.r[i]);
  }

  // Loudness: scale towards the target, limit, and correct once more for what the limiter took.
  double gain =
      std::pow(10.0, (kTargetLufs - IntegratedLoudness(mix.left, mix.right, kMusicRate)) / 20.0);
  StereoTrack out;
  for (int pass = 0; pass < 3; ++pass) {
    out = Scaled(mix, gain);
    Limit(out, kCeiling);
    gain *=
        std::pow(10.0, (kTargetLufs - IntegratedLoudness(out.left, out.right, kMusicRate)) / 20.0);
  }
  return out;
}
