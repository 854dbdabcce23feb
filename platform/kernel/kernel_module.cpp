// Modules loaded by name. The layer's modules are built in: a table of their names and
// exported entry points stands where the system would map a library file.
#include <cstring>

#include "platform/kernel/kernel.h"
#include "platform/kernel/trace.h"

namespace {

struct LoadedModule {
  const ModuleImage *image;
  int loads;
};

const ModuleImage *const kBuiltinModules[] = {&kDDrawModule, &kDSoundModule, &kDInputModule};
constexpr int kBuiltinCount = sizeof kBuiltinModules / sizeof kBuiltinModules[0];
LoadedModule loaded[kBuiltinCount];

// "ddraw", "DDRAW.DLL" and "ddraw.dll" name the same module.
bool SameModuleName(const char *asked, const char *name) {
  size_t n = std::strlen(asked);
  if (PlatformCompareNoCase(asked, name) == 0) return true;
  size_t base = std::strlen(name) - 4; // without ".DLL"
  return n == base && PlatformCompareNoCase(asked, name, base) == 0;
}

LoadedModule *FindLoaded(HMODULE module) {
  for (LoadedModule &m : loaded)
    if (reinterpret_cast<HMODULE>(&m) == module && m.loads > 0) return &m;
  return nullptr;
}

} // namespace

HMODULE LoadLibraryA(LPCSTR fileName) {
  PlatformLogCall("LoadLibraryA", "%s", fileName ? fileName : "(null)");
  if (!fileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  for (int i = 0; i < kBuiltinCount; i++) {
    if (!SameModuleName(fileName, kBuiltinModules[i]->name)) continue;
    if (PlatformFault("LoadLibraryA", kBuiltinModules[i]->name)) break;
    loaded[i].image = kBuiltinModules[i];
    loaded[i].loads++;
    return reinterpret_cast<HMODULE>(&loaded[i]);
  }
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
  PlatformLogCall("GetProcAddress", "%s", procName ? procName : "(null)");
  LoadedModule *m = FindLoaded(module);
  if (!m) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (procName && !PlatformFault("GetProcAddress", procName)) {
    for (int i = 0; i < m->image->exportCount; i++)
      if (std::strcmp(m->image->exports[i].name, procName) == 0) return m->image->exports[i].entry;
  }
  SetLastError(ERROR_PROC_NOT_FOUND);
  return nullptr;
}

BOOL FreeLibrary(HMODULE module) {
  LoadedModule *m = FindLoaded(module);
  PlatformLogCall("FreeLibrary", "%s", m ? m->image->name : "(unknown)");
  if (!m) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  m->loads--;
  return TRUE;
}

int PlatformLoadedModuleCount(const char *name) {
  for (int i = 0; i < kBuiltinCount; i++)
    if (SameModuleName(name, kBuiltinModules[i]->name)) return loaded[i].loads;
  return 0;
}

void PlatformResetModules() {
  for (LoadedModule &m : loaded)
    m = LoadedModule{};
}
