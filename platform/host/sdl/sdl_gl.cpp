// The picture over OpenGL: the frame uploaded at its own size and drawn to the area in one
// pass by a shader that samples it as the frame enlarged by a whole number (each pixel a
// block) and then smoothed to the area, the look of the two steps at the cost of one
// smooth draw of a small texture, on a GPU and on a software GL alike.
#include <SDL2/SDL_opengl.h>

#include <cstring>

#include "platform/host/sdl/sdl_internal.h"

namespace {

// The entry points used, looked up through SDL in the window's context (those of GL 1.1
// typed after their declarations, which are never called themselves).
#define SDL_GL_CALLS(X)                                                                            \
  X(decltype(&glGetError), GetError, glGetError)                                                   \
  X(decltype(&glGetString), GetString, glGetString)                                                \
  X(decltype(&glViewport), Viewport, glViewport)                                                   \
  X(decltype(&glClearColor), ClearColor, glClearColor)                                             \
  X(decltype(&glClear), Clear, glClear)                                                            \
  X(decltype(&glScissor), Scissor, glScissor)                                                      \
  X(decltype(&glEnable), Enable, glEnable)                                                         \
  X(decltype(&glDisable), Disable, glDisable)                                                      \
  X(decltype(&glGenTextures), GenTextures, glGenTextures)                                          \
  X(decltype(&glDeleteTextures), DeleteTextures, glDeleteTextures)                                 \
  X(decltype(&glBindTexture), BindTexture, glBindTexture)                                          \
  X(decltype(&glTexParameteri), TexParameteri, glTexParameteri)                                    \
  X(decltype(&glTexImage2D), TexImage2D, glTexImage2D)                                             \
  X(decltype(&glTexSubImage2D), TexSubImage2D, glTexSubImage2D)                                    \
  X(decltype(&glPixelStorei), PixelStorei, glPixelStorei)                                          \
  X(decltype(&glDrawArrays), DrawArrays, glDrawArrays)                                             \
  X(PFNGLCREATESHADERPROC, CreateShader, glCreateShader)                                           \
  X(PFNGLSHADERSOURCEPROC, ShaderSource, glShaderSource)                                           \
  X(PFNGLCOMPILESHADERPROC, CompileShader, glCompileShader)                                        \
  X(PFNGLGETSHADERIVPROC, GetShaderiv, glGetShaderiv)                                              \
  X(PFNGLDELETESHADERPROC, DeleteShader, glDeleteShader)                                           \
  X(PFNGLCREATEPROGRAMPROC, CreateProgram, glCreateProgram)                                        \
  X(PFNGLATTACHSHADERPROC, AttachShader, glAttachShader)                                           \
  X(PFNGLBINDATTRIBLOCATIONPROC, BindAttribLocation, glBindAttribLocation)                         \
  X(PFNGLLINKPROGRAMPROC, LinkProgram, glLinkProgram)                                              \
  X(PFNGLGETPROGRAMIVPROC, GetProgramiv, glGetProgramiv)                                           \
  X(PFNGLDELETEPROGRAMPROC, DeleteProgram, glDeleteProgram)                                        \
  X(PFNGLUSEPROGRAMPROC, UseProgram, glUseProgram)                                                 \
  X(PFNGLGETUNIFORMLOCATIONPROC, GetUniformLocation, glGetUniformLocation)                         \
  X(PFNGLUNIFORM1IPROC, Uniform1i, glUniform1i)                                                    \
  X(PFNGLUNIFORM2FPROC, Uniform2f, glUniform2f)                                                    \
  X(PFNGLVERTEXATTRIBPOINTERPROC, VertexAttribPointer, glVertexAttribPointer)                      \
  X(PFNGLENABLEVERTEXATTRIBARRAYPROC, EnableVertexAttribArray, glEnableVertexAttribArray)

struct GlCalls {
#define SDL_GL_FIELD(type, field, name) type field;
  SDL_GL_CALLS(SDL_GL_FIELD)
#undef SDL_GL_FIELD
};

struct SdlGl {
  SDL_Window *window;
  SDL_GLContext context;
  GlCalls gl;
  GLuint program, texture;
  GLint enlargedSizeAt, inverseSizeAt, inverseScaleAt; // uniform locations
  int width, height;                                   // of the texture
};
SdlGl gGl;

// The corners of the area, in the order of a triangle strip.
constexpr GLfloat kCorners[] = {-1, -1, 1, -1, -1, 1, 1, 1};

// The place of each corner in the frame enlarged `scale` times, in its pixels, less half a
// pixel: where a smooth read of it would find the pixel before and its weight.
constexpr const char *kVertexShader = R"(#version 120
uniform vec2 enlargedSize; // of the frame enlarged
attribute vec2 corner;
varying vec2 enlarged;
void main() {
  enlarged = vec2(corner.x + 1.0, 1.0 - corner.y) * 0.5 * enlargedSize - 0.5;
  gl_Position = vec4(corner, 0.0, 1.0);
}
)";

// At each point: the two enlarged pixels around it and the weight of the second. Both are
// the same frame pixel except across a block's edge; one smooth read of the frame at the
// matching place gives the same blend. The frame pixel of an enlarged one is found from its
// centre, which lies half a pixel from any block edge, so that 1/scale need not be exact.
constexpr const char *kFragmentShader = R"(#version 120
uniform sampler2D frame;
uniform vec2 inverseSize;  // 1 / the frame's size in pixels
uniform vec2 inverseScale; // 1 / the whole-number multiple
varying vec2 enlarged;
void main() {
  vec2 before = floor(enlarged);
  vec2 weight = enlarged - before;
  vec2 first = floor((before + 0.5) * inverseScale);
  vec2 second = floor((before + 1.5) * inverseScale);
  vec2 at = first + 0.5 + (second - first) * weight;
  gl_FragColor = vec4(texture2D(frame, at * inverseSize).rgb, 1.0);
}
)";

GLuint Compile(GLenum kind, const char *source) {
  GLuint shader = gGl.gl.CreateShader(kind);
  if (!shader) return 0;
  gGl.gl.ShaderSource(shader, 1, &source, nullptr);
  gGl.gl.CompileShader(shader);
  GLint ok = GL_FALSE;
  gGl.gl.GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok != GL_TRUE) {
    gGl.gl.DeleteShader(shader);
    return 0;
  }
  return shader;
}

bool MakeProgram() {
  GLuint vertex = Compile(GL_VERTEX_SHADER, kVertexShader);
  GLuint fragment = Compile(GL_FRAGMENT_SHADER, kFragmentShader);
  GLuint program = vertex && fragment ? gGl.gl.CreateProgram() : 0;
  if (program) {
    gGl.gl.AttachShader(program, vertex);
    gGl.gl.AttachShader(program, fragment);
    gGl.gl.BindAttribLocation(program, 0, "corner");
    gGl.gl.LinkProgram(program);
    GLint ok = GL_FALSE;
    gGl.gl.GetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
      gGl.gl.DeleteProgram(program);
      program = 0;
    }
  }
  if (vertex) gGl.gl.DeleteShader(vertex);
  if (fragment) gGl.gl.DeleteShader(fragment);
  if (!program) return false;
  gGl.program = program;
  gGl.gl.UseProgram(program);
  gGl.gl.Uniform1i(gGl.gl.GetUniformLocation(program, "frame"), 0);
  gGl.enlargedSizeAt = gGl.gl.GetUniformLocation(program, "enlargedSize");
  gGl.inverseSizeAt = gGl.gl.GetUniformLocation(program, "inverseSize");
  gGl.inverseScaleAt = gGl.gl.GetUniformLocation(program, "inverseScale");
  gGl.gl.VertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, kCorners);
  gGl.gl.EnableVertexAttribArray(0);
  return gGl.gl.GetError() == GL_NO_ERROR;
}

// Whether the context's GL draws on the CPU: Mesa's software rasterizers, on their own or
// under Zink.
bool DrawsOnTheCpu() {
  const auto *renderer = reinterpret_cast<const char *>(gGl.gl.GetString(GL_RENDERER));
  if (!renderer) return false;
  for (const char *name : {"llvmpipe", "softpipe", "Software Rasterizer", "swrast"})
    if (std::strstr(renderer, name)) return true;
  return false;
}

} // namespace

bool SdlGlStart(SDL_Window *window, bool onTheCpuToo) {
  if (gGl.context) return true;
  if (!(SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL)) return false;
  SDL_GLContext context = SDL_GL_CreateContext(window);
  if (!context) return false;
  gGl = SdlGl{};
  gGl.window = window;
  gGl.context = context;
  bool found = true;
#define SDL_GL_LOOKUP(type, field, name)                                                           \
  gGl.gl.field = reinterpret_cast<type>(SDL_GL_GetProcAddress(#name));                             \
  found = found && gGl.gl.field;
  SDL_GL_CALLS(SDL_GL_LOOKUP)
#undef SDL_GL_LOOKUP
  if (!found || (!onTheCpuToo && DrawsOnTheCpu()) || !MakeProgram()) {
    SdlGlStop();
    return false;
  }
  // Presents wait for the display's refresh where the driver can; where it cannot, the
  // display's own pacing keeps the cadence.
  SDL_GL_SetSwapInterval(1);
  return true;
}

bool SdlGlActive() { return gGl.context != nullptr; }

void SdlGlStop() {
  if (!gGl.context) return;
  SDL_GL_MakeCurrent(gGl.window, gGl.context);
  if (gGl.texture) gGl.gl.DeleteTextures(1, &gGl.texture);
  if (gGl.program) gGl.gl.DeleteProgram(gGl.program);
  SDL_GL_DeleteContext(gGl.context);
  gGl = SdlGl{};
}

void SdlGlDrawableSize(int *width, int *height) {
  SDL_GL_GetDrawableSize(gGl.window, width, height);
}

void SdlGlUpload(const uint32_t *pixels, int width, int height, int rowPixels) {
  if (!gGl.context) return;
  gGl.gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
  gGl.gl.PixelStorei(GL_UNPACK_ROW_LENGTH, rowPixels);
  if (!gGl.texture || gGl.width != width || gGl.height != height) {
    if (gGl.texture) gGl.gl.DeleteTextures(1, &gGl.texture);
    gGl.gl.GenTextures(1, &gGl.texture);
    gGl.gl.BindTexture(GL_TEXTURE_2D, gGl.texture);
    gGl.gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gGl.gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gGl.gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gGl.gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // 32-bit pixels with red in bits 16 to 23, named as such: a driver then keeps the texture
    // in that layout and copies each frame in as it is (Mesa's software GL reorders the bytes
    // of every pixel, one at a time, for the same layout named as bytes).
    gGl.gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA,
                      GL_UNSIGNED_INT_8_8_8_8_REV, pixels);
    gGl.width = width;
    gGl.height = height;
    return;
  }
  gGl.gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                       pixels);
}

void SdlGlDraw(const SDL_Rect *area, int scale) {
  if (!gGl.context) return;
  int width, height;
  SdlGlDrawableSize(&width, &height);
  gGl.gl.ClearColor(0, 0, 0, 1);
  if (!area || !gGl.texture) {
    gGl.gl.Viewport(0, 0, width, height);
    gGl.gl.Clear(GL_COLOR_BUFFER_BIT);
  } else {
    // Only the bars around the area are cleared: the picture covers the rest, and at a
    // large size clearing it first costs a software GL a good part of the frame. GL counts
    // rows from the bottom.
    int bottom = height - area->y - area->h;
    const SDL_Rect bars[] = {{0, 0, area->x, height},
                             {area->x + area->w, 0, width - area->x - area->w, height},
                             {area->x, 0, area->w, bottom},
                             {area->x, bottom + area->h, area->w, area->y}};
    gGl.gl.Enable(GL_SCISSOR_TEST);
    for (const SDL_Rect &bar : bars)
      if (bar.w > 0 && bar.h > 0) {
        gGl.gl.Scissor(bar.x, bar.y, bar.w, bar.h);
        gGl.gl.Clear(GL_COLOR_BUFFER_BIT);
      }
    gGl.gl.Disable(GL_SCISSOR_TEST);
    gGl.gl.Viewport(area->x, bottom, area->w, area->h);
    auto w = static_cast<GLfloat>(gGl.width), h = static_cast<GLfloat>(gGl.height);
    auto k = static_cast<GLfloat>(scale);
    gGl.gl.Uniform2f(gGl.enlargedSizeAt, w * k, h * k);
    gGl.gl.Uniform2f(gGl.inverseSizeAt, 1 / w, 1 / h);
    gGl.gl.Uniform2f(gGl.inverseScaleAt, 1 / k, 1 / k);
    gGl.gl.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  }
  SDL_GL_SwapWindow(gGl.window);
}
