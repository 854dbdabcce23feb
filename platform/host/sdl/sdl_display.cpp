// The real host's display: the SDL window behind the application window, made when it is
// first shown or the display mode is set; the full screen drawn on the desktop without
// changing the monitor's mode, the picture scaled sharp to the largest area of its own
// shape, centred on black, over OpenGL where a GPU runs its shaders, on the CPU into the
// window's own surface where GL itself would draw on the CPU or is missing, and by an SDL
// renderer where the window has no surface of its own; presents paced to the display's
// refresh, measured, where vertical synchronisation does not wait.
#include <dlfcn.h>
#include <link.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/sdl/sdl_internal.h"

// The window system's own names: the X11 connection and window behind SDL's, for the
// hiding of the window, the check for pending events and the GL libraries' warm-up.
#include <SDL2/SDL_syswm.h>

namespace {

struct SdlDisplay {
  bool fullScreen;    // a display mode is set
  bool leavePending;  // the mode was left while the window still shows the full screen
  bool cursorVisible; // what the program asked for
  bool userAway;      // the user switched to another program
  int width, height;  // of the display mode
  int bitsPerPixel;
  int sharpScale;                  // of gSdl.texture, the frame at a whole-number multiple
  bool haveFrame;                  // the texture holds a presented frame
  std::vector<uint32_t> converted; // the last frame, 32-bit, width × height
  bool onSurface;                  // the picture is drawn into the window's own surface
  SDL_Surface *blackened;          // that surface, when all of it was last made black
  int blackenedWidth, blackenedHeight;
  std::vector<uint32_t> drawn;   // the area, for a surface of another pixel layout
  bool areaShown;                // the area shows gDisplay.converted as it is
  std::vector<uint32_t> shown;   // at a present: the frame the area shows, or empty
  std::vector<SDL_Rect> updated; // the window's parts drawn for a present
  int64_t intervalNs;            // of the display's refresh
  int64_t deadlineNs;            // the earliest time for the next present to return
  int64_t quietAtNs;             // when a wait for input last ended on its deadline, or 0
};
SdlDisplay gDisplay = {.cursorVisible = true}; // as a cursor count of 0 shows it

// SDL's X11 connection, where the window system is X11; else null.
Display *gX11;
// An epoll set of that connection alone, for the clock's waits; -1 for none.
int gConnectionWatch = -1;
std::thread gWarmer;
// The display's GL says, as the warm-up found, that it draws on the CPU.
bool gGlOnTheCpu;

// A present this close to its refresh is on time; sleeping would only add a wake-up's delay.
constexpr int64_t kPaceSlackNs = 1500000;

void SleepUntil(int64_t ns) {
  timespec t{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) != 0) {
  }
}

bool StartVideo() {
  if (gSdl.videoStarted) return true;
  SdlAwaitDisplayLibraries();
  if (gSdl.videoFailed) return false;
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    gSdl.videoFailed = true;
    std::fprintf(stderr, "%s: no display could be opened: %s\n", PlatformProgramName(),
                 SDL_GetError());
    return false;
  }
  gSdl.videoStarted = true;
  SDL_ShowCursor(gDisplay.cursorVisible ? SDL_ENABLE : SDL_DISABLE);
  return true;
}

// Whether SDL's video driver is one whose windows nobody sees (SDL takes its offscreen
// driver where no display can be reached): there the picture is not drawn at all, and the
// program's presents keep the display's pace all the same.
bool Unseen() {
  const char *driver = SDL_GetCurrentVideoDriver();
  return driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
}

// The GL drivers reserve address space as they start (a software GL driver a thread and its
// stack per core) and crash or end the process where a limit refuses it; under an
// address-space limit the picture is drawn by SDL's own software renderer instead.
bool AddressSpaceLimited() {
  rlimit limit;
  return getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
}

// The drawer the environment asks for (INVITRO_PICTURE: "opengl", even where GL draws on
// the CPU; "surface"; "renderer"), else the host's choice.
enum class Drawer { Chosen, OpenGl, Surface, Renderer };
Drawer AskedDrawer() {
  const char *asked = std::getenv("INVITRO_PICTURE");
  if (!asked) return Drawer::Chosen;
  if (std::strcmp(asked, "opengl") == 0) return Drawer::OpenGl;
  if (std::strcmp(asked, "surface") == 0) return Drawer::Surface;
  if (std::strcmp(asked, "renderer") == 0) return Drawer::Renderer;
  return Drawer::Chosen;
}

void StopWatchingConnection() {
  if (gConnectionWatch >= 0) close(gConnectionWatch);
  gConnectionWatch = -1;
}

// Without the set the clock's waits only sleep; a keyboard read then asks the connection.
void WatchConnection() {
  gConnectionWatch = epoll_create1(EPOLL_CLOEXEC);
  if (gConnectionWatch < 0) return;
  epoll_event ready{};
  ready.events = EPOLLIN;
  if (epoll_ctl(gConnectionWatch, EPOLL_CTL_ADD, ConnectionNumber(gX11), &ready) != 0)
    StopWatchingConnection();
}

// The X11 connection and window of SDL's window; false where the window system is another.
bool X11Info(SDL_SysWMinfo *info) {
  SDL_VERSION(&info->version);
  return SDL_GetWindowWMInfo(gSdl.window, info) && info->subsystem == SDL_SYSWM_X11;
}

// A window's side as SDL is asked for it: 1 to 16,384 pixels. SDL refuses to create a
// larger window, and X11 carries sides in 16 bits (65,536 arrives as 0, an error that ends
// the process).
int WindowSide(int side) { return std::clamp(side, 1, 16384); }

bool MakeWindow(int width, int height) {
  if (gSdl.window) return true;
  if (!StartVideo()) return false;
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "1");
  // A GL window where GL may be had; a display without GL libraries refuses one, and a
  // plain window is drawn by an SDL renderer.
  auto make = [&](Uint32 flags) {
    return SDL_CreateWindow(gSdl.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                            WindowSide(width), WindowSide(height), SDL_WINDOW_HIDDEN | flags);
  };
  // No GL window where the picture will not be drawn over GL.
  Drawer asked = AskedDrawer();
  bool overGl = asked == Drawer::OpenGl || asked == Drawer::Renderer ||
                (asked == Drawer::Chosen && !gGlOnTheCpu);
  if (!AddressSpaceLimited() && !Unseen() && overGl) gSdl.window = make(SDL_WINDOW_OPENGL);
  if (!gSdl.window) gSdl.window = make(0);
  if (!gSdl.window) {
    std::fprintf(stderr, "%s: no window could be made: %s\n", PlatformProgramName(),
                 SDL_GetError());
    return false;
  }
  SDL_SysWMinfo info;
  if (X11Info(&info)) {
    gX11 = info.info.x11.display;
    WatchConnection();
  }
  return true;
}

// The window's own surface (a shared-memory image on X11), not one that SDL would back
// with a GL texture; false where the window system gives none.
bool StartSurface() {
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (!SDL_GetWindowSurface(gSdl.window)) return false;
  gDisplay.onSurface = true;
  gDisplay.blackened = nullptr;
  return true;
}

// An SDL renderer for a window that has no surface of its own.
void MakeSdlRenderer() {
  if (!AddressSpaceLimited()) {
    gSdl.renderer = SDL_CreateRenderer(gSdl.window, -1,
                                       SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC |
                                           SDL_RENDERER_TARGETTEXTURE);
    if (!gSdl.renderer)
      gSdl.renderer = SDL_CreateRenderer(gSdl.window, -1, SDL_RENDERER_PRESENTVSYNC);
  }
  if (!gSdl.renderer) {
    // The window's own surface, not one that SDL would back with a GL texture.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    gSdl.renderer = SDL_CreateRenderer(gSdl.window, -1, SDL_RENDERER_SOFTWARE);
  }
}

// The picture's drawer: OpenGL with its shader where a GPU runs it; else the window's own
// surface, drawn on the CPU (where GL would draw on the CPU too, this costs a fraction of
// drawing the area through it); else OpenGL on the CPU; else an SDL renderer. None for a
// window that nobody sees.
bool MakeRenderer() {
  if (gSdl.renderer || SdlGlActive() || gDisplay.onSurface || Unseen()) return true;
  Drawer asked = AskedDrawer();
  const char *taken = "opengl";
  if ((asked == Drawer::Chosen || asked == Drawer::OpenGl) &&
      SdlGlStart(gSdl.window, asked == Drawer::OpenGl)) {
  } else if (asked != Drawer::Renderer && StartSurface()) {
    taken = "surface";
  } else if (asked == Drawer::Chosen && SdlGlStart(gSdl.window, true)) {
  } else {
    taken = "renderer";
    MakeSdlRenderer();
  }
  if (!SdlGlActive() && !gDisplay.onSurface && !gSdl.renderer) {
    std::fprintf(stderr, "%s: no renderer could be made: %s\n", PlatformProgramName(),
                 SDL_GetError());
    return false;
  }
  SdlTrace("picture %s", taken);
  return true;
}

// One row of a frame as 32-bit pixels with red in bits 16 to 23.
void ToRgb32(const HostFrame &frame, const BYTE *row, uint32_t *out) {
  int w = frame.width;
  switch (frame.format.bitsPerPixel) {
  case 8:
    for (int x = 0; x < w; x++) {
      const BYTE *c = frame.palette + row[x] * 3;
      out[x] = (static_cast<uint32_t>(c[0]) << 16) | (static_cast<uint32_t>(c[1]) << 8) | c[2];
    }
    break;
  case 16: // 5-6-5, each channel's top bits repeated below it
    for (int x = 0; x < w; x++) {
      uint32_t p = static_cast<uint32_t>(row[2 * x] | (row[2 * x + 1] << 8));
      uint32_t r = (p >> 11) & 31, g = (p >> 5) & 63, b = p & 31;
      out[x] = ((r << 3 | r >> 2) << 16) | ((g << 2 | g >> 4) << 8) | (b << 3 | b >> 2);
    }
    break;
  case 24: // bytes blue, green, red
    for (int x = 0; x < w; x++)
      out[x] = static_cast<uint32_t>(row[3 * x] | (row[3 * x + 1] << 8) | (row[3 * x + 2] << 16));
    break;
  default:
    std::memcpy(out, row, static_cast<size_t>(w) * 4);
    break;
  }
}

// Output area: the largest rectangle of the picture's shape that fits, centred.
SDL_Rect PictureArea(int outWidth, int outHeight) {
  SDL_Rect r;
  if (static_cast<long long>(outWidth) * gDisplay.height >
      static_cast<long long>(outHeight) * gDisplay.width) {
    r.h = outHeight;
    r.w = static_cast<int>(static_cast<long long>(outHeight) * gDisplay.width / gDisplay.height);
  } else {
    r.w = outWidth;
    r.h = static_cast<int>(static_cast<long long>(outWidth) * gDisplay.height / gDisplay.width);
  }
  r.x = (outWidth - r.w) / 2;
  r.y = (outHeight - r.h) / 2;
  return r;
}

// The picture on the screen: the frame enlarged by a whole number (each pixel a block),
// drawn smoothly to the area. The multiple is the largest that fits the area (at least 2
// where the area is larger than the frame). Over OpenGL the shader samples the frame as so
// enlarged, and on the window's surface the CPU does the same; with a renderer the frame is
// enlarged on the CPU, within the renderer's texture limits, rather than by drawing into a texture
// of the renderer, so that a software renderer draws the screen once a frame, as a program that
// scales straight to it does.
int SharpScale(const SDL_Rect &area) {
  int scale = area.w > gDisplay.width ? std::max(2, area.w / gDisplay.width) : 1;
  if (SdlGlActive() || gDisplay.onSurface) return scale;
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(gSdl.renderer, &info) == 0 && info.max_texture_width > 0)
    while (scale > 1 && (gDisplay.width * scale > info.max_texture_width ||
                         gDisplay.height * scale > info.max_texture_height))
      scale--;
  return scale;
}

// Fills the texture from the last frame (gDisplay.converted), each pixel a scale × scale block.
void FillSharp() {
  void *memory;
  int pitch;
  if (SDL_LockTexture(gSdl.texture, nullptr, &memory, &pitch) != 0) return;
  int scale = gDisplay.sharpScale, w = gDisplay.width;
  auto *out = static_cast<BYTE *>(memory);
  size_t rowBytes = static_cast<size_t>(w) * scale * 4;
  for (int y = 0; y < gDisplay.height; y++) {
    const uint32_t *in = gDisplay.converted.data() + static_cast<size_t>(y) * w;
    auto *first = reinterpret_cast<uint32_t *>(out);
    if (scale == 1) {
      std::memcpy(first, in, rowBytes);
    } else if (scale == 2) {
      for (int x = 0; x < w; x++)
        first[2 * x] = first[2 * x + 1] = in[x];
    } else {
      for (int x = 0; x < w; x++)
        for (int k = 0; k < scale; k++)
          first[x * scale + k] = in[x];
    }
    out += pitch;
    for (int k = 1; k < scale; k++, out += pitch)
      std::memcpy(out, first, rowBytes);
  }
  SDL_UnlockTexture(gSdl.texture);
}

// The texture for the area, made anew (and filled from the last frame) when the multiple
// changes; false when there is none.
bool PrepareSharp(const SDL_Rect &area) {
  int scale = SharpScale(area);
  if (gSdl.texture && gDisplay.sharpScale == scale) return true;
  if (gSdl.texture) SDL_DestroyTexture(gSdl.texture);
  gDisplay.sharpScale = scale;
  gSdl.texture =
      SDL_CreateTexture(gSdl.renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                        gDisplay.width * scale, gDisplay.height * scale);
  if (!gSdl.texture) return false;
  SDL_SetTextureBlendMode(gSdl.texture, SDL_BLENDMODE_NONE);
  SDL_SetTextureScaleMode(gSdl.texture, SDL_ScaleModeLinear);
  FillSharp();
  return true;
}

SDL_Rect ScreenArea() {
  int outWidth, outHeight;
  if (SdlGlActive())
    SdlGlDrawableSize(&outWidth, &outHeight);
  else
    SDL_GetRendererOutputSize(gSdl.renderer, &outWidth, &outHeight);
  return PictureArea(outWidth, outHeight);
}

bool CanDraw() { return gSdl.renderer || SdlGlActive() || gDisplay.onSurface; }

// Of the frame's rows in bands of this many, only the part that changed since the frame the
// area shows is drawn again (the text strip, the balls) and shown.
constexpr int kChangeBand = 16;

// The parts of the last frame that differ from the one shown, drawn into the area at `at`
// (rowPixels apart); their rectangles in the window go to gDisplay.updated.
void DrawChanges(uint32_t *at, int rowPixels, const SDL_Rect &area, int scale) {
  int w = gDisplay.width, h = gDisplay.height;
  for (int top = 0; top < h; top += kChangeBand) {
    int left = w, right = -1, first = -1, last = -1;
    for (int y = top; y < std::min(top + kChangeBand, h); y++) {
      const uint32_t *now = gDisplay.converted.data() + static_cast<size_t>(y) * w;
      const uint32_t *was = gDisplay.shown.data() + static_cast<size_t>(y) * w;
      if (std::memcmp(now, was, static_cast<size_t>(w) * 4) == 0) continue;
      int x0 = 0, x1 = w - 1;
      while (now[x0] == was[x0])
        x0++;
      while (now[x1] == was[x1])
        x1--;
      left = std::min(left, x0), right = std::max(right, x1);
      if (first < 0) first = y;
      last = y;
    }
    if (right < 0) continue;
    SDL_Rect changed{left, first, right - left + 1, last - first + 1};
    SDL_Rect drawn = SdlSharpDraw(gDisplay.converted.data(), w, h, w, scale, at, rowPixels, area.w,
                                  area.h, &changed);
    if (drawn.w > 0 && drawn.h > 0)
      gDisplay.updated.push_back({area.x + drawn.x, area.y + drawn.y, drawn.w, drawn.h});
  }
}

// The last frame into the window's surface. All of it is made black when it is new (the
// window's size changed) or there is no frame; then the whole window is shown. Else a new
// frame is drawn where it differs from the one the area shows, and only that is shown.
void DrawOnSurface(bool newFrame) {
  SDL_Surface *surface = SDL_GetWindowSurface(gSdl.window);
  if (!surface) return;
  bool black = surface == gDisplay.blackened && surface->w == gDisplay.blackenedWidth &&
               surface->h == gDisplay.blackenedHeight;
  // A surface made black now (a new one, as after leaving the full screen) shows no frame:
  // the whole frame is drawn on it, not its changes.
  bool blackenedNow = !black || !gDisplay.haveFrame;
  if (blackenedNow) {
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    gDisplay.blackened = surface;
    gDisplay.blackenedWidth = surface->w;
    gDisplay.blackenedHeight = surface->h;
    gDisplay.areaShown = false;
  }
  SDL_Rect area = PictureArea(surface->w, surface->h);
  gDisplay.updated.clear();
  if (gDisplay.haveFrame && area.w > 0 && area.h > 0 && SDL_LockSurface(surface) == 0) {
    const SDL_PixelFormat *format = surface->format;
    BYTE *at = static_cast<BYTE *>(surface->pixels) +
               static_cast<ptrdiff_t>(area.y) * surface->pitch +
               static_cast<ptrdiff_t>(area.x) * format->BytesPerPixel;
    int scale = SharpScale(area);
    if (format->BytesPerPixel == 4 && format->Rmask == 0xFF0000 && format->Gmask == 0xFF00 &&
        format->Bmask == 0xFF && surface->pitch % 4 == 0) {
      auto *pixels = reinterpret_cast<uint32_t *>(at);
      if (newFrame && !blackenedNow && gDisplay.shown.size() == gDisplay.converted.size()) {
        DrawChanges(pixels, surface->pitch / 4, area, scale);
      } else {
        SdlSharpDraw(gDisplay.converted.data(), gDisplay.width, gDisplay.height, gDisplay.width,
                     scale, pixels, surface->pitch / 4, area.w, area.h);
        gDisplay.updated.push_back(area);
      }
      gDisplay.areaShown = true;
    } else {
      gDisplay.drawn.resize(static_cast<size_t>(area.w) * static_cast<size_t>(area.h));
      SdlSharpDraw(gDisplay.converted.data(), gDisplay.width, gDisplay.height, gDisplay.width,
                   scale, gDisplay.drawn.data(), area.w, area.w, area.h);
      SDL_ConvertPixels(area.w, area.h, SDL_PIXELFORMAT_RGB888, gDisplay.drawn.data(), area.w * 4,
                        format->format, at, surface->pitch);
      gDisplay.updated.push_back(area);
    }
    SDL_UnlockSurface(surface);
  }
  if (!black || !gDisplay.haveFrame)
    SDL_UpdateWindowSurface(gSdl.window);
  else if (!gDisplay.updated.empty())
    SDL_UpdateWindowSurfaceRects(gSdl.window, gDisplay.updated.data(),
                                 static_cast<int>(gDisplay.updated.size()));
}

// newFrame: the renderer's frame, gDisplay.converted, has not been drawn yet (over OpenGL
// the present has uploaded the frame itself).
void Render(bool newFrame = false) {
  if (gDisplay.onSurface) return DrawOnSurface(newFrame);
  if (SdlGlActive()) {
    if (!gDisplay.haveFrame) return SdlGlDraw(nullptr, 1);
    SDL_Rect area = ScreenArea();
    return SdlGlDraw(&area, SharpScale(area));
  }
  if (!gSdl.renderer) return;
  SDL_SetRenderDrawColor(gSdl.renderer, 0, 0, 0, 255);
  SDL_RenderClear(gSdl.renderer);
  if (gDisplay.haveFrame) {
    SDL_Rect area = ScreenArea();
    bool made = !gSdl.texture || gDisplay.sharpScale != SharpScale(area);
    if (PrepareSharp(area)) {
      if (newFrame && !made) FillSharp();
      SDL_RenderCopy(gSdl.renderer, gSdl.texture, nullptr, &area);
    }
  }
  SDL_RenderPresent(gSdl.renderer);
}

void Pace(int64_t presentNs) {
  SdlPaceStep step = SdlPace(SdlNowNs(), presentNs, gDisplay.deadlineNs, gDisplay.intervalNs);
  if (step.sleepUntilNs) SleepUntil(step.sleepUntilNs);
  gDisplay.deadlineNs = step.nextDeadlineNs;
}

// The full screen is asked of the window manager; the window is first placed over the whole
// display itself, which is where it stays where no window manager takes the request.
void ApplyFullScreen() {
  gDisplay.leavePending = false;
  if (!gSdl.window) return;
  SDL_Rect bounds;
  if (gDisplay.fullScreen && !(SDL_GetWindowFlags(gSdl.window) & SDL_WINDOW_FULLSCREEN) &&
      SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(gSdl.window), &bounds) == 0) {
    SDL_SetWindowPosition(gSdl.window, bounds.x, bounds.y);
    SDL_SetWindowSize(gSdl.window, bounds.w, bounds.h);
  }
  SDL_SetWindowFullscreen(gSdl.window, gDisplay.fullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
}

// Takes the window out of sight at once. SDL leaves the full screen of a window before it
// hides it and then waits, up to a tenth of a second in steps of 10 ms, for the window
// manager to give the window back its size; a window that is no longer mapped it leaves
// alone. An X11 window is therefore withdrawn first. The X11 window is asked for here: an
// SDL renderer may have made the window again (as a GL window) since it was created.
void HideWindow() {
  SDL_SysWMinfo info;
  if (X11Info(&info)) {
    Display *display = info.info.x11.display;
    XWithdrawWindow(display, info.info.x11.window, DefaultScreen(display));
    XSync(display, False);
  }
  SDL_HideWindow(gSdl.window);
}

// The libraries loaded while the video ran stay loaded until the process ends. SDL unloads
// its GL and EGL libraries at video shutdown, and those unload their drivers (Mesa, LLVM),
// which keep state for the life of the process and never free it: unloaded, that state
// would be left behind with nothing pointing at it. Kept loaded, it stays theirs.
int NoteLibrary(dl_phdr_info *info, size_t, void *names) {
  if (info->dlpi_name && *info->dlpi_name)
    static_cast<std::vector<std::string> *>(names)->push_back(info->dlpi_name);
  return 0;
}

void KeepLoadedLibraries() {
  std::vector<std::string> names;
  dl_iterate_phdr(NoteLibrary, &names);
  for (const std::string &name : names)
    if (void *library = dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE))
      dlclose(library);
}

int IgnoreXError(Display *, XErrorEvent *) { return 0; }

// The GL library SDL loads, asked for its extensions on a connection of its own: that
// loads the library of the display's GL vendor and its driver (Mesa's with LLVM: some
// 150 MB of code to map and relocate) and starts them once for the process. They stay
// loaded when the connection closes. The same connection asks the GL whether a GPU draws
// for it (gGlOnTheCpu), read once the thread has ended. Nothing else of the program uses
// X11 meanwhile: the video starts once this has ended, so the error handler (an X error
// would otherwise end the process) is the thread's alone.
void WarmDisplayLibraries() {
  Display *display = XOpenDisplay(nullptr);
  if (!display) return;
  XErrorHandler previous = XSetErrorHandler(IgnoreXError);
  if (void *gl = dlopen("libGL.so.1", RTLD_LAZY | RTLD_LOCAL)) {
    using QueryExtensions = const char *(*)(Display *, int);
    const char *extensions = nullptr;
    if (auto query = reinterpret_cast<QueryExtensions>(dlsym(gl, "glXQueryExtensionsString")))
      extensions = query(display, DefaultScreen(display));
    // Where the display's GL can tell without a context whether a GPU draws for it, the
    // window is made without GL when none does.
    using GetProc = void *(*)(const unsigned char *);
    using QueryRenderer = int (*)(Display *, int, int, int, unsigned *);
    auto getProc = reinterpret_cast<GetProc>(dlsym(gl, "glXGetProcAddressARB"));
    if (extensions && std::strstr(extensions, "GLX_MESA_query_renderer") && getProc) {
      auto queryRenderer = reinterpret_cast<QueryRenderer>(
          getProc(reinterpret_cast<const unsigned char *>("glXQueryRendererIntegerMESA")));
      constexpr int kRendererAccelerated = 0x8186; // GLX_RENDERER_ACCELERATED_MESA
      unsigned accelerated = 1;
      if (queryRenderer &&
          queryRenderer(display, DefaultScreen(display), 0, kRendererAccelerated, &accelerated))
        gGlOnTheCpu = accelerated == 0;
    }
  }
  KeepLoadedLibraries();
  XCloseDisplay(display);
  XSetErrorHandler(previous);
}

} // namespace

void SdlWarmDisplayLibraries() {
  const char *driver = SDL_GetHint(SDL_HINT_VIDEODRIVER);
  if (gWarmer.joinable() || AddressSpaceLimited() ||
      (driver && *driver && SDL_strcasecmp(driver, "x11") != 0))
    return;
  gWarmer = std::thread(WarmDisplayLibraries);
}

void SdlAwaitDisplayLibraries() {
  if (gWarmer.joinable()) gWarmer.join();
}

SdlPaceStep SdlPace(int64_t nowNs, int64_t presentNs, int64_t deadlineNs, int64_t intervalNs) {
  bool early = deadlineNs && nowNs < deadlineNs - kPaceSlackNs;
  if (!deadlineNs || (presentNs >= intervalNs / 2 && !early)) return {0, nowNs + intervalNs};
  SdlPaceStep step{early ? deadlineNs : 0, deadlineNs + intervalNs};
  if (early) nowNs = deadlineNs;
  if (step.nextDeadlineNs <= nowNs)
    step.nextDeadlineNs += ((nowNs - step.nextDeadlineNs) / intervalNs + 1) * intervalNs;
  return step;
}

void SdlWindowChanged(HWND window, const char *title, int width, int height, bool visible) {
  gSdl.gatherOwed = true;
  gSdl.appWindow = window;
  gSdl.title = title ? title : "";
  if (!gSdl.window) {
    if (!visible || !MakeWindow(width, height)) return;
  }
  SDL_SetWindowTitle(gSdl.window, gSdl.title.c_str());
  // A window going out of sight keeps its size and full screen until it is shown again:
  // SDL waits up to a tenth of a second for the window manager to carry out either change.
  if (visible && !gDisplay.fullScreen && width > 0 && height > 0)
    SDL_SetWindowSize(gSdl.window, WindowSide(width), WindowSide(height));
  if (visible) {
    SDL_ShowWindow(gSdl.window);
    if (SDL_GetWindowFlags(gSdl.window) & SDL_WINDOW_MINIMIZED) SDL_RestoreWindow(gSdl.window);
    ApplyFullScreen();
    SDL_RaiseWindow(gSdl.window);
    Render();
    SdlTrace("window 1");
  } else if (gDisplay.userAway) {
    SDL_MinimizeWindow(gSdl.window); // away: the window waits on the task bar
  } else {
    HideWindow();
  }
}

bool SdlSetDisplayMode(int width, int height, int bitsPerPixel, HostDisplayFormat *format) {
  if (bitsPerPixel != 8 && bitsPerPixel != 16 && bitsPerPixel != 24 && bitsPerPixel != 32)
    return false;
  if (!MakeWindow(width, height) || !MakeRenderer()) return false;
  if (gSdl.texture && (gDisplay.width != width || gDisplay.height != height)) {
    SDL_DestroyTexture(gSdl.texture);
    gSdl.texture = nullptr;
    gDisplay.sharpScale = 0;
  }
  gDisplay.haveFrame = false;
  gDisplay.width = width;
  gDisplay.height = height;
  gDisplay.bitsPerPixel = bitsPerPixel;
  gDisplay.fullScreen = true;
  SDL_DisplayMode mode;
  int refresh = 0;
  if (SDL_GetDesktopDisplayMode(SDL_GetWindowDisplayIndex(gSdl.window), &mode) == 0)
    refresh = mode.refresh_rate;
  gDisplay.intervalNs = 1000000000 / (refresh > 0 ? refresh : 60);
  gDisplay.deadlineNs = 0;
  ApplyFullScreen();
  switch (bitsPerPixel) {
  case 8:
    *format = {8, 0, 0, 0};
    break;
  case 16:
    *format = {16, 0xF800, 0x07E0, 0x001F};
    break;
  default:
    *format = {bitsPerPixel, 0xFF0000, 0x00FF00, 0x0000FF};
    break;
  }
  format->refreshHz = refresh;
  Render();
  SdlTrace("mode %d %d %d", width, height, bitsPerPixel);
  return true;
}

// The full screen is left once the window is hidden or shown again (or the next frame is
// drawn): a program that ends hides its window next, and leaving first would show the
// desktop around the last picture for a moment.
void SdlRestoreDisplayMode() {
  gDisplay.fullScreen = false;
  gDisplay.haveFrame = false;
  gDisplay.leavePending = true;
}

void SdlPresent(const HostFrame &frame) {
  if (frame.width != gDisplay.width || frame.height != gDisplay.height) return;
  if (!CanDraw()) {
    // Nothing can show the frame; where nobody could see one anyway, the frames still come
    // at the display's pace instead of as fast as the program can make them.
    if (Unseen()) Pace(0);
    return;
  }
  if (gDisplay.onSurface) {
    // The frame the area shows, to find what the new one changes.
    if (gDisplay.areaShown)
      gDisplay.shown.swap(gDisplay.converted);
    else
      gDisplay.shown.clear();
    gDisplay.areaShown = false;
  }
  if (SdlGlActive() && frame.format.bitsPerPixel == 32) {
    // The texture holds the frame for redraws: a 32-bit frame goes to it as it is.
    SdlGlUpload(reinterpret_cast<const uint32_t *>(frame.pixels), frame.width, frame.height,
                frame.pitch / 4);
  } else {
    gDisplay.converted.resize(static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height));
    for (int y = 0; y < frame.height; y++) {
      const BYTE *row = frame.pixels + static_cast<ptrdiff_t>(y) * frame.pitch;
      uint32_t *out = gDisplay.converted.data() + static_cast<size_t>(y) * frame.width;
      ToRgb32(frame, row, out);
    }
    if (SdlGlActive())
      SdlGlUpload(gDisplay.converted.data(), frame.width, frame.height, frame.width);
  }
  gDisplay.haveFrame = true;
  if (gDisplay.leavePending) ApplyFullScreen();
  int64_t began = SdlNowNs();
  Render(true);
  gSdl.gatherOwed = true;
  int64_t presentNs = SdlNowNs() - began;
  SdlTrace("frame %u %u %lld", ++gSdl.framesShown, static_cast<unsigned>(gSdl.lastTickRead),
           static_cast<long long>(SdlNowNs() / 1000));
  Pace(presentNs);
}

// The events the X library has read already and not handed out, read without taking the
// connection's lock (as XEventsQueued with QueuedAlready would): only the program's thread
// uses the connection, and the lock costs more than the rest of a lead-in's pass.
int EventsReadAlready() { return QLength(gX11); }

bool SdlWindowSystemQuiet() {
  if (!gX11 || EventsReadAlready() > 0) return false;
  pollfd connection{ConnectionNumber(gX11), POLLIN, 0};
  return poll(&connection, 1, 0) == 0;
}

// A wait that ended on its deadline found nothing to gather; for this long after it nothing
// is taken to have come without asking (a keyboard read right after the clock's wait):
// whatever came meanwhile ends the next wait at once, or is seen by the first read after.
constexpr int64_t kQuietTrustedNs = 1000000;

bool SdlQuietSinceWait(int64_t nowNs) {
  return gDisplay.quietAtNs && nowNs - gDisplay.quietAtNs < kQuietTrustedNs;
}

void SdlWaitForInput(const timespec &deadline) {
  gDisplay.quietAtNs = 0;
  bool watch = gConnectionWatch >= 0 && !gSdl.gatherOwed && EventsReadAlready() == 0;
  while (watch) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    timespec left{deadline.tv_sec - now.tv_sec, deadline.tv_nsec - now.tv_nsec};
    if (left.tv_nsec < 0) {
      left.tv_sec--;
      left.tv_nsec += 1000000000;
    }
    if (left.tv_sec < 0) return;
    epoll_event ready;
    int n = epoll_pwait2(gConnectionWatch, &ready, 1, &left, nullptr);
    if (n == 0) {
      gDisplay.quietAtNs = SdlNowNs();
      return;
    }
    if (n > 0) {
      gSdl.gatherOwed = true;
      // A connection that failed stays ready: the gather finds out, the wait sleeps on.
      if (!(ready.events & (EPOLLERR | EPOLLHUP))) return;
    }
    if (n < 0 && errno == ENOSYS) StopWatchingConnection(); // a kernel before 5.11
    watch = n < 0 && errno == EINTR;
  }
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) != 0) {
  }
}

void SdlSetCursorVisible(bool visible) {
  gDisplay.cursorVisible = visible;
  if (gSdl.videoStarted) SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
}

int SdlLogPixelsY() { return 96; }

void SdlRedraw() {
  gDisplay.blackened = nullptr; // the window shows again all of what its surface holds
  Render();
}

void SdlFocusChanged(bool focused) {
  SdlTrace("focus %d", focused ? 1 : 0);
  // Set first: the layer hides the window (minimises it, while away) from inside the call.
  gDisplay.userAway = !focused;
  if (focused)
    HostFocusRegained();
  else
    HostFocusLost();
}

void SdlStopDisplay() {
  if (gSdl.videoStarted) KeepLoadedLibraries();
  SdlGlStop();
  if (gSdl.texture) SDL_DestroyTexture(gSdl.texture);
  if (gSdl.renderer) SDL_DestroyRenderer(gSdl.renderer);
  if (gSdl.window) SDL_DestroyWindow(gSdl.window);
  if (gSdl.videoStarted) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  gSdl.texture = nullptr;
  gSdl.renderer = nullptr;
  gSdl.window = nullptr;
  StopWatchingConnection();
  gX11 = nullptr;
  gSdl.videoStarted = false;
  gDisplay = SdlDisplay{.cursorVisible = true};
}
