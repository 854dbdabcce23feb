// Kernel services of the platform layer: private heaps, global memory, the millisecond
// clock, modules loaded by name, process entry and exit, MulDiv and the last-error code.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win32.h"

// ---- Private heaps -------------------------------------------------------------------
constexpr DWORD HEAP_NO_SERIALIZE = 0x00000001;
constexpr DWORD HEAP_GENERATE_EXCEPTIONS = 0x00000004;
constexpr DWORD HEAP_ZERO_MEMORY = 0x00000008;
constexpr DWORD HEAP_REALLOC_IN_PLACE_ONLY = 0x00000010;

// A heap of blocks that HeapDestroy frees all at once. maximumSize 0 means growable.
// Returns null when the heap cannot be made (GetLastError tells why).
HANDLE HeapCreate(DWORD options, SIZE_T initialSize, SIZE_T maximumSize);
// Frees every block still in the heap, then the heap. FALSE for an unknown heap.
BOOL HeapDestroy(HANDLE heap);
// Returns null when the block cannot be allocated (or an injected fault says so).
LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes);
// Keeps the contents; with HEAP_ZERO_MEMORY the grown part reads as zero. Returns null
// and leaves the old block untouched when it cannot grow.
LPVOID HeapReAlloc(HANDLE heap, DWORD flags, LPVOID block, SIZE_T bytes);
// FALSE for a block that is not in this heap.
BOOL HeapFree(HANDLE heap, DWORD flags, LPVOID block);
// Bytes of a block, or (SIZE_T)-1 for a block that is not in this heap.
SIZE_T HeapSize(HANDLE heap, DWORD flags, LPCVOID block);

// ---- Global memory -------------------------------------------------------------------
constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT GPTR = GMEM_FIXED | GMEM_ZEROINIT;

// Returns null when the block cannot be allocated.
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
// Returns null on success, the block itself when it is not a global block.
HGLOBAL GlobalFree(HGLOBAL block);

// ---- Clock, process, arithmetic --------------------------------------------------------
// Milliseconds since the host started, unsigned 32-bit, wrapping at 2^32.
DWORD GetTickCount();
// Returns once at least the given milliseconds of GetTickCount have passed.
void Sleep(DWORD milliseconds);
// The program's module instance for a null name; null for any other name.
HMODULE GetModuleHandleA(LPCSTR moduleName);
// The command line the program was started with; never null.
LPSTR GetCommandLineA();
// Ends the program with the exit code; on the headless host it ends the run in progress.
[[noreturn]] void ExitProcess(UINT exitCode);
// a × b / c with a 64-bit intermediate, rounded to the nearest integer (halves away from
// zero); −1 when c is 0 or the result does not fit 32 bits.
int MulDiv(int number, int numerator, int denominator);

// ---- Modules -------------------------------------------------------------------------
// A built-in module of the layer and its exported entry points.
struct ModuleExport {
  const char *name;
  FARPROC entry;
};
struct ModuleImage {
  const char *name; // "DDRAW.DLL"
  const ModuleExport *exports;
  int exportCount;
  void (*resetState)(); // forgets every object of the module, as a new process starts
};

// Loads a built-in module by name (case-insensitive, ".DLL" optional). Null, with
// ERROR_MOD_NOT_FOUND, for an unknown name or a module the host reports absent.
HMODULE LoadLibraryA(LPCSTR fileName);
// Null, with ERROR_PROC_NOT_FOUND, for a name the module does not export.
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);
// FALSE for a handle that is not loaded. The module unloads when its count reaches 0.
BOOL FreeLibrary(HMODULE module);

// ---- Last error ------------------------------------------------------------------------
// The platform's error codes, from the table in platform/result_codes.h.
enum : DWORD {
#define INVITRO_ERROR_ENUM(name, value, text) name = value,
  INVITRO_ERROR_TABLE(INVITRO_ERROR_ENUM)
#undef INVITRO_ERROR_ENUM
};

DWORD GetLastError();
void SetLastError(DWORD error);
// The text of an error code from the table, or "Unknown error." for any other code.
const char *PlatformErrorText(DWORD error);

// An HRESULT's row of the result tables. Where families share a value, the row of the
// family whose names begin with family ("DD", "DS", "DI") is taken, else the COM one; null
// for a code that is in no table.
struct PlatformResult {
  const char *name;
  HRESULT value;
  const char *text;
};
const PlatformResult *PlatformFindResult(HRESULT result, const char *family = nullptr);

// ---- Layer-internal: state that tests and the hosts read ---------------------------------
struct HeapStatistics {
  int liveHeaps;        // heaps created and not destroyed
  long long liveBlocks; // blocks in all live heaps
  long long liveBytes;
  long long liveGlobals; // GlobalAlloc blocks not freed
  // The largest block asked of HeapAlloc, HeapReAlloc or GlobalAlloc, granted or not, since
  // the last PlatformClearLargestRequest.
  long long largestRequest;
};
HeapStatistics PlatformHeapStatistics();
void PlatformClearLargestRequest();
// Blocks and bytes in one heap; false for an unknown heap.
bool PlatformHeapContents(HANDLE heap, long long *blocks, long long *bytes);

// The built-in modules, one line each: each service defines its module record (name,
// exports, reset) in its own folder, and adding a module is one line here.
#define INVITRO_BUILTIN_MODULES(X) X(kDDrawModule) X(kDSoundModule) X(kDInputModule)
#define INVITRO_MODULE_DECLARATION(module) extern const ModuleImage module;
INVITRO_BUILTIN_MODULES(INVITRO_MODULE_DECLARATION)
#undef INVITRO_MODULE_DECLARATION
// Modules currently loaded (sum of their load counts), for tests of unload paths.
int PlatformLoadedModuleCount(const char *name);
// Forgets every module's objects and unloads it (between runs on the headless host, as a new
// process would start).
void PlatformResetModules();
// Compares at most count characters of two strings with the ASCII letters of both folded to
// lower case, as the platform compares class, module and driver names: below 0, 0 or above 0
// as strcmp does.
int PlatformCompareNoCase(const char *a, const char *b, size_t count = SIZE_MAX);
