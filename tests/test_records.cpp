// Sized records: every call of the platform layer that takes a record with a size field
// accepts sizeof the record as declared, which is the platform's size for the pointer
// width built for, and refuses the other width's size, as the platform does. A program
// built for 64 bits that sets the 32-bit sizes fails on the platform; so must it here.
#include <gtest/gtest.h>

#include <functional>

#include "platform/ddraw/ddraw.h"
#include "platform/dinput/dinput.h"
#include "platform/dsound/dsound.h"
#include "runtime/display/display.h"
#include "runtime/keyboard/keyboard.h"
#include "support/headless_run.h"
#include "support/result_names.h"

namespace {

// Decides which of the two size columns below must be accepted and which must be refused in this
// build.
constexpr bool kPointers64 = sizeof(void *) == 8;

class SizedRecords : public HeadlessTest {
protected:
  // Runs even when an ASSERT ends the test early, so each pointer may still be null here. The
  // keyboard device goes before the DirectInput object that created it, and the base class comes
  // last.
  void TearDown() override {
    if (keyboard) keyboard->Release();
    if (directInput) directInput->Release();
    if (directSound) directSound->Release();
    ShutdownDisplay();
    ShutdownKeyboard();
    HeadlessTest::TearDown();
  }
  IDirectInputDevice7A *keyboard = nullptr;
  IDirectInput7A *directInput = nullptr;
  IDirectSound *directSound = nullptr;
};

// Each case wraps one call in a lambda that puts the given size into an otherwise valid record.
// The loop then runs it with the declared size, the other width's size and zero, so a refusal can
// only come from the size.
TEST_F(SizedRecords, TheDeclaredSizeIsTakenAndTheOtherPointerWidthsRefused) {
  ASSERT_NE(InitDisplay(), 0);
  ASSERT_EQ(OpenFullScreen(640, 480, 32, "Zorvanta 5000 Invitro"), 1);
  IDirectDraw7 *dd = gScreen.directDraw;
  IDirectDrawSurface7 *primary = gScreen.primary;
  ASSERT_RESULT(DirectSoundCreate(nullptr, &directSound, nullptr), DS_OK);
  ASSERT_RESULT(DirectInputCreateEx(nullptr, DIRECTINPUT_VERSION, IID_IDirectInput7A,
                                    reinterpret_cast<void **>(&directInput), nullptr),
                DI_OK);
  ASSERT_RESULT(directInput->CreateDeviceEx(GUID_SysKeyboard, IID_IDirectInputDevice7A,
                                            reinterpret_cast<void **>(&keyboard), nullptr),
                DI_OK);

  // The fields agree with each other: 2 channels of 16 bits make a block of 4 bytes, and 44100
  // blocks a second make 176400 bytes.
  WAVEFORMATEX pcm{WAVE_FORMAT_PCM, 2, 44100, 44100 * 4, 4, 16, 0};
  DIOBJECTDATAFORMAT key{&GUID_Key, 0, DIDFT_BUTTON | DIDFT_MAKEINSTANCE(1), 0};
  struct Case {
    const char *call;
    size_t declared;
    DWORD bits32, bits64; // the platform's sizes
    HRESULT accepted, refused;
    std::function<HRESULT(DWORD size)> run;
  };
  // The lambdas hold the locals above by reference, so they may run only inside this test body.
  const Case cases[] = {
      {"IDirectDraw7::CreateSurface", sizeof(DDSURFACEDESC2), 124, 136, DD_OK, DDERR_INVALIDPARAMS,
       [&](DWORD size) {
         DDSURFACEDESC2 desc{};
         desc.dwSize = size;
         desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
         desc.dwWidth = desc.dwHeight = 4;
         desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
         IDirectDrawSurface7 *surface = nullptr;
         HRESULT hr = dd->CreateSurface(&desc, &surface, nullptr);
         if (surface) surface->Release();
         return hr;
       }},
      {"IDirectDraw7::GetDisplayMode", sizeof(DDSURFACEDESC2), 124, 136, DD_OK, DDERR_INVALIDPARAMS,
       [&](DWORD size) {
         DDSURFACEDESC2 desc{};
         desc.dwSize = size;
         return dd->GetDisplayMode(&desc);
       }},
      {"IDirectDrawSurface7::Lock", sizeof(DDSURFACEDESC2), 124, 136, DD_OK, DDERR_INVALIDPARAMS,
       [&](DWORD size) {
         DDSURFACEDESC2 desc{};
         desc.dwSize = size;
         HRESULT hr = primary->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr);
         // A lock left in place would still be held when the following runs and cases use the
         // primary surface, so a successful one is undone at once.
         if (hr == DD_OK) primary->Unlock(nullptr);
         return hr;
       }},
      {"IDirectDrawSurface7::GetSurfaceDesc", sizeof(DDSURFACEDESC2), 124, 136, DD_OK,
       DDERR_INVALIDPARAMS,
       [&](DWORD size) {
         DDSURFACEDESC2 desc{};
         desc.dwSize = size;
         return primary->GetSurfaceDesc(&desc);
       }},
      {"IDirectDrawSurface7::Blt, colour fill", sizeof(DDBLTFX), 100, 128, DD_OK,
       DDERR_INVALIDPARAMS,
       [&](DWORD size) {
         DDBLTFX fx{};
         fx.dwSize = size;
         return gScreen.backBuffer->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT,
                                        &fx);
       }},
      {"IDirectSound::CreateSoundBuffer", sizeof(DSBUFFERDESC), 36, 40, DS_OK, DSERR_INVALIDPARAM,
       [&](DWORD size) {
         DSBUFFERDESC desc{size, 0, 4096, 0, &pcm, GUID_NULL};
         IDirectSoundBuffer *buffer = nullptr;
         HRESULT hr = directSound->CreateSoundBuffer(&desc, &buffer, nullptr);
         if (buffer) buffer->Release();
         return hr;
       }},
      {"IDirectInputDevice7A::SetDataFormat, dwSize", sizeof(DIDATAFORMAT), 24, 32, DI_OK,
       DIERR_INVALIDPARAM,
       [&](DWORD size) {
         // Here the record's own size varies while the object size stays right; the next case
         // swaps the two, so each check is tested alone.
         DIDATAFORMAT format{size, sizeof(DIOBJECTDATAFORMAT), DIDF_RELAXIS, 256, 1, &key};
         return keyboard->SetDataFormat(&format);
       }},
      {"IDirectInputDevice7A::SetDataFormat, dwObjSize", sizeof(DIOBJECTDATAFORMAT), 16, 24, DI_OK,
       DIERR_INVALIDPARAM,
       [&](DWORD size) {
         DIDATAFORMAT format{sizeof(DIDATAFORMAT), size, DIDF_RELAXIS, 256, 1, &key};
         return keyboard->SetDataFormat(&format);
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.call);
    // For CreateSurface a 64-bit build takes 136 as its own size and 124 as the other; a 32-bit
    // build takes them the other way round.
    DWORD own = kPointers64 ? c.bits64 : c.bits32;
    DWORD other = kPointers64 ? c.bits32 : c.bits64;
    // Compares the declaration with the platform's number before any call is made. Without it, a
    // wrong declaration and a layer checking against that same declaration would agree with each
    // other and go unnoticed.
    EXPECT_EQ(c.declared, own) << "the record as declared has the platform's size";
    EXPECT_RESULT(c.run(static_cast<DWORD>(c.declared)), c.accepted);
    EXPECT_RESULT(c.run(other), c.refused);
    // Zero is what a cleared record holds when its size was never set.
    EXPECT_RESULT(c.run(0), c.refused);
  }
}

} // namespace
