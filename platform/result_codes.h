// The platform's result codes, each family one table of name, value and text: the
// last-error codes of the kernel and windowing services, and the HRESULTs of COM,
// DirectDraw, DirectSound and DirectInput. The service headers make their constants from
// these rows and PlatformErrorText / PlatformFindResult look codes up in them, so the
// constants, the names in the call log and the texts cannot drift apart. Included by
// win32.h once its integer types exist.
#pragma once

// Result codes are kept as macro tables whose parameter X is itself a macro, applied to each row
// as X(name, value, text). What a row turns into depends on X: a constant, a case label or an
// array element. Rows of the later families use COM constants such as E_FAIL as their values, so
// those constants must exist wherever such a row is compiled. Last-error codes have a table of
// their own and are looked up separately from the HRESULTs. Both helpers here add a small code to
// a family base, in unsigned arithmetic before the cast.
constexpr HRESULT MAKE_DDHRESULT(DWORD code) { return static_cast<HRESULT>(0x88760000u + code); }
// The separate base keeps equal codes of the two families apart: code 150 is 0x88780096 here
// (DSERR_BUFFERLOST) but 0x88760096 from MAKE_DDHRESULT (DDERR_INVALIDRECT). Codes must stay below
// 0x10000, because a larger one would carry into the upper half that tells the families apart;
// 0x20000 added to the DirectDraw base would already give the DirectSound base. The top bit is set
// in both bases, so the results are negative as HRESULTs and count as failures.
constexpr HRESULT MAKE_DSHRESULT(DWORD code) { return static_cast<HRESULT>(0x88780000u + code); }

// GetLastError codes (DWORD).
#define INVITRO_ERROR_TABLE(X)                                                                     \
  X(ERROR_SUCCESS, 0, "The operation completed successfully.")                                     \
  X(ERROR_INVALID_HANDLE, 6, "The handle is invalid.")                                             \
  X(ERROR_NOT_ENOUGH_MEMORY, 8, "Not enough memory resources are available.")                      \
  X(ERROR_OUTOFMEMORY, 14, "Not enough storage is available to complete this operation.")          \
  X(ERROR_INVALID_PARAMETER, 87, "The parameter is incorrect.")                                    \
  X(ERROR_MOD_NOT_FOUND, 126, "The specified module could not be found.")                          \
  X(ERROR_PROC_NOT_FOUND, 127, "The specified procedure could not be found.")                      \
  X(ERROR_CLASS_ALREADY_EXISTS, 1410, "Class already exists.")                                     \
  X(ERROR_CANNOT_FIND_WND_CLASS, 1407, "Cannot find window class.")                                \
  X(ERROR_INVALID_WINDOW_HANDLE, 1400, "Invalid window handle.")                                   \
  X(ERROR_RESOURCE_TYPE_NOT_FOUND, 1813, "The specified resource type cannot be found.")

// HRESULTs. Families share values (E_FAIL is also DDERR_GENERIC, DSERR_GENERIC and
// DIERR_GENERIC); within one family every value is one name.
#define INVITRO_COM_RESULTS(X)                                                                     \
  X(S_OK, 0, "Success.")                                                                           \
  X(E_FAIL, 0x80004005u, "Unspecified failure.")                                                   \
  X(E_INVALIDARG, 0x80070057u, "An argument is not valid.")                                        \
  X(E_OUTOFMEMORY, 0x8007000Eu, "Out of memory.")                                                  \
  X(E_NOINTERFACE, 0x80004002u, "The object does not offer that interface.")                       \
  X(CLASS_E_NOAGGREGATION, 0x80040110u, "The object cannot be aggregated.")

// Names must begin with "DD", because PlatformFindResult picks a family by comparing that prefix.
// The first four rows reuse COM values, so E_FAIL is reported as DDERR_GENERIC when the family is
// "DD" and as E_FAIL when none is given. The order of the other rows does not matter to the
// lookup, which scans them all by value. A value repeated within the family would still compile,
// unlike in the last-error table, but the later name would never be found. Example:
// DDERR_SURFACELOST is 450, or 0x1C2, giving 0x887601C2.
#define INVITRO_DDRAW_RESULTS(X)                                                                   \
  X(DD_OK, S_OK, "Success.")                                                                       \
  X(DDERR_GENERIC, E_FAIL, "Unspecified failure.")                                                 \
  X(DDERR_INVALIDPARAMS, E_INVALIDARG, "An argument is not valid.")                                \
  X(DDERR_OUTOFMEMORY, E_OUTOFMEMORY, "Out of memory for the surface or object.")                  \
  X(DDERR_INVALIDOBJECT, MAKE_DDHRESULT(130), "The object is not a valid DirectDraw object.")      \
  X(DDERR_INVALIDMODE, MAKE_DDHRESULT(120), "The display mode is not supported.")                  \
  X(DDERR_INVALIDPIXELFORMAT, MAKE_DDHRESULT(145), "The pixel format is not valid.")               \
  X(DDERR_INVALIDRECT, MAKE_DDHRESULT(150), "The rectangle is not valid.")                         \
  X(DDERR_NOCOLORKEY, MAKE_DDHRESULT(215), "The surface has no colour key.")                       \
  X(DDERR_NOEXCLUSIVEMODE, MAKE_DDHRESULT(225), "The call needs exclusive mode.")                  \
  X(DDERR_NOTFOUND, MAKE_DDHRESULT(255), "The item was not found.")                                \
  X(DDERR_NOPALETTEATTACHED, MAKE_DDHRESULT(572), "The surface has no palette.")                   \
  X(DDERR_SURFACEBUSY, MAKE_DDHRESULT(430), "The surface is locked or its DC is out.")             \
  X(DDERR_SURFACELOST, MAKE_DDHRESULT(450), "The surface's memory is gone; restore it.")           \
  X(DDERR_NOTFLIPPABLE, MAKE_DDHRESULT(582), "The surface is not part of a flip chain.")           \
  X(DDERR_CANTCREATEDC, MAKE_DDHRESULT(585), "No device context can be made for the surface.")     \
  X(DDERR_NOTLOCKED, MAKE_DDHRESULT(584), "The surface is not locked.")                            \
  X(DDERR_UNSUPPORTEDMODE, MAKE_DDHRESULT(590), "The display is in a mode it cannot use.")         \
  X(DDERR_WRONGMODE, MAKE_DDHRESULT(587), "The surface was made in another display mode.")         \
  X(DDERR_NOFLIPHW, MAKE_DDHRESULT(230), "Flipping is not available.")                             \
  X(DDERR_NOTATTACHED, MAKE_DDHRESULT(299), "The surface is not attached.")                        \
  X(DDERR_INVALIDCAPS, MAKE_DDHRESULT(100), "The capabilities asked for are not valid.")           \
  X(DDERR_NOBLTHW, MAKE_DDHRESULT(575), "Blitting is not available.")                              \
  X(DDERR_NODC, MAKE_DDHRESULT(586), "The surface has no device context out.")                     \
  X(DDERR_DCALREADYCREATED, MAKE_DDHRESULT(620), "The surface's device context is already out.")   \
  X(DDERR_NOTPALETTIZED, MAKE_DDHRESULT(589), "The surface has no palette format.")

// Names must begin with "DS" for the family lookup. Values come from three sources: COM constants
// for the shared meanings, a full literal for DSERR_UNSUPPORTED, which lies outside the family's
// base, and MAKE_DSHRESULT for the rest. A literal must not be passed through that helper, since
// it would be added to the base. DSERR_UNSUPPORTED shares its value with no other row, so it is
// found by name even without a family, whereas DSERR_NOAGGREGATION then appears as
// CLASS_E_NOAGGREGATION.
#define INVITRO_DSOUND_RESULTS(X)                                                                  \
  X(DS_OK, S_OK, "Success.")                                                                       \
  X(DSERR_GENERIC, E_FAIL, "Unspecified failure.")                                                 \
  X(DSERR_INVALIDPARAM, E_INVALIDARG, "An argument is not valid.")                                 \
  X(DSERR_OUTOFMEMORY, E_OUTOFMEMORY, "Out of memory.")                                            \
  X(DSERR_NOAGGREGATION, CLASS_E_NOAGGREGATION, "The object cannot be aggregated.")                \
  X(DSERR_UNSUPPORTED, 0x80004001u, "The function is not supported.")                              \
  X(DSERR_ALLOCATED, MAKE_DSHRESULT(10), "The device is in use by another program.")               \
  X(DSERR_CONTROLUNAVAIL, MAKE_DSHRESULT(30), "The buffer was made without that control.")         \
  X(DSERR_INVALIDCALL, MAKE_DSHRESULT(50), "The call is not valid in the object's state.")         \
  X(DSERR_PRIOLEVELNEEDED, MAKE_DSHRESULT(70), "The call needs the priority level.")               \
  X(DSERR_BADFORMAT, MAKE_DSHRESULT(100), "The wave format is not supported.")                     \
  X(DSERR_NODRIVER, MAKE_DSHRESULT(120), "There is no sound device.")                              \
  X(DSERR_BUFFERLOST, MAKE_DSHRESULT(150), "The buffer's memory is gone; restore it.")

// Names must begin with "DI" for the family lookup. This family has no base of its own, so its
// values are COM constants or full literals. DI_NOEFFECT is 1, a success code that is not zero: a
// caller comparing with DI_OK alone would take it for a failure, while a test of the sign would
// not. Values of the form 0x8007xxxx carry a Win32 error in the low half, as in DIERR_OUTOFMEMORY,
// where 0x8007000E holds 14, the ERROR_OUTOFMEMORY of the last-error table.
#define INVITRO_DINPUT_RESULTS(X)                                                                  \
  X(DI_OK, S_OK, "Success.")                                                                       \
  X(DI_NOEFFECT, 1, "Nothing needed doing.")                                                       \
  X(DIERR_INVALIDPARAM, E_INVALIDARG, "An argument is not valid.")                                 \
  X(DIERR_OUTOFMEMORY, E_OUTOFMEMORY, "Out of memory.")                                            \
  X(DIERR_NOINTERFACE, E_NOINTERFACE, "The object does not offer that interface.")                 \
  X(DIERR_GENERIC, E_FAIL, "Unspecified failure.")                                                 \
  X(DIERR_OTHERAPPHASPRIO, 0x80070005u, "Another program has the device.")                         \
  X(DIERR_NOTACQUIRED, 0x8007000Cu, "The device is not acquired.")                                 \
  X(DIERR_NOTINITIALIZED, 0x80070015u, "The device is not ready.")                                 \
  X(DIERR_INPUTLOST, 0x8007001Eu, "The acquisition was lost to another program.")                  \
  X(DIERR_ACQUIRED, 0x800700AAu, "The call is not valid while the device is acquired.")            \
  X(DIERR_DEVICENOTREG, 0x80040154u, "There is no such device.")                                   \
  X(DIERR_OLDDIRECTINPUTVERSION, 0x8007047Eu, "The version asked for is newer than this one.")     \
  X(DIERR_BETADIRECTINPUTVERSION, 0x80070481u, "The version asked for is a pre-release one.")

// Every HRESULT family, COM first.
#define INVITRO_RESULT_TABLE(X)                                                                    \
  INVITRO_COM_RESULTS(X)                                                                           \
  INVITRO_DDRAW_RESULTS(X) INVITRO_DSOUND_RESULTS(X) INVITRO_DINPUT_RESULTS(X)

// Makes one constant of a row; the service headers expand their family with it.
#define INVITRO_RESULT_CONSTANT(name, value, text)                                                 \
  constexpr HRESULT name = static_cast<HRESULT>(value);
