// Modules loaded by name. The layer's modules are built in: a table of their names and
// exported entry points stands where the system would map a library file.
#include <cstring>

#include "platform/kernel/kernel.h"
#include "platform/kernel/trace.h"

namespace {

// Win32 module calls are answered here from a fixed table of built-in images. A handle is the
// address of a slot in loaded, whose index matches kBuiltinModules, and it is live while the
// slot's count is above zero. LoadLibraryA fills the slot and counts up, GetProcAddress searches
// its image's exports, and FreeLibrary counts down.
struct LoadedModule {
  const ModuleImage *image;
  int loads;
};

#define INVITRO_MODULE_ENTRY(module) &module,
const ModuleImage *const kBuiltinModules[] = {INVITRO_BUILTIN_MODULES(INVITRO_MODULE_ENTRY)};
#undef INVITRO_MODULE_ENTRY
constexpr int kBuiltinCount = sizeof kBuiltinModules / sizeof kBuiltinModules[0];
LoadedModule loaded[kBuiltinCount];

// "ddraw", "DDRAW.DLL" and "ddraw.dll" name the same module.
bool SameModuleName(const char *asked, const char *name) {
  size_t n = std::strlen(asked);
  if (PlatformCompareNoCase(asked, name) == 0) return true;
  // Table names must end in a four-character extension: "DDRAW.DLL" gives 9 - 4 = 5, the length of
  // "ddraw".
  size_t base = std::strlen(name) - 4; // without ".DLL"
  // The length test rejects "ddrawex", whose first five characters would match.
  return n == base && PlatformCompareNoCase(asked, name, base) == 0;
}

// Compares addresses without dereferencing the handle, so a foreign or fully freed one simply
// gives null.
LoadedModule *FindLoaded(HMODULE module) {
  for (LoadedModule &m : loaded)
    if (reinterpret_cast<HMODULE>(&m) == module && m.loads > 0) return &m;
  return nullptr;
}

} // namespace

HMODULE LoadLibraryA(LPCSTR fileName) {
  int found = -1;
  for (int i = 0; fileName && found < 0 && i < kBuiltinCount; i++)
    if (SameModuleName(fileName, kBuiltinModules[i]->name)) found = i;
  // Faults are told apart by module, under the built-in module's own name.
  if (PlatformEntryFor("LoadLibraryA", found >= 0 ? kBuiltinModules[found]->name : fileName,
                       nullptr, "%s", fileName ? fileName : "(null)")) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  // Tested after the fault table, so a null name is still logged and counted.
  if (!fileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (found < 0) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  loaded[found].image = kBuiltinModules[found];
  // Repeated loads return the same handle, and each needs its own FreeLibrary.
  loaded[found].loads++;
  return reinterpret_cast<HMODULE>(&loaded[found]);
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
  if (PlatformEntryFor("GetProcAddress", procName, nullptr, "%s", procName ? procName : "(null)")) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  LoadedModule *m = FindLoaded(module);
  if (!m) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (procName) {
    for (int i = 0; i < m->image->exportCount; i++)
      if (std::strcmp(m->image->exports[i].name, procName) == 0) return m->image->exports[i].entry;
  }
  // Also reached for a null procName.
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
  // The image stays set at zero; only the count ends the handle's validity.
  m->loads--;
  return TRUE;
}

int PlatformLoadedModuleCount(const char *name) {
  for (int i = 0; i < kBuiltinCount; i++)
    if (SameModuleName(name, kBuiltinModules[i]->name)) return loaded[i].loads;
  return 0;
}

void PlatformResetModules() {
  // Runs for modules that were never loaded too.
  for (const ModuleImage *image : kBuiltinModules)
    image->resetState();
  for (LoadedModule &m : loaded)
    m = LoadedModule{};
}
