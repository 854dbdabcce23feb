// Kernel services of the platform layer: heaps, global memory, modules, MulDiv, the clock
// and the fault table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/ddraw/ddraw.h"
#include "platform/dinput/dinput.h"
#include "platform/dsound/dsound.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/trace.h"
#include "support/headless_run.h"
#include "support/result_names.h"

// Exercises the platform layer's Win32-style kernel calls and compares return values, GetLastError
// and the layer's own counters with fixed expectations. The fixture starts a default headless run
// before each of its tests. The KernelClock and KernelTrace tests fill in a HeadlessConfig and
// start the run themselves, because the start tick, call log and fault rules are handed over in
// StartHeadless. The result-code test starts no run and only looks up the table. Fault rules must
// be in place before the calls they should fail.
class Kernel : public ::testing::Test {
protected:
  void SetUp() override { StartHeadless(); }
};

TEST_F(Kernel, HeapBlocksZeroFillAndKeepContentsWhenGrown) {
  HANDLE heap = HeapCreate(0, 4000, 0);
  ASSERT_NE(heap, nullptr);
  auto *block = static_cast<BYTE *>(HeapAlloc(heap, HEAP_ZERO_MEMORY, 100));
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 100; i++)
    ASSERT_EQ(block[i], 0);
  // A non-zero pattern tells the two halves apart after growth: the first 100 bytes must be copied
  // and the other 4900 zeroed.
  std::memset(block, 0xAB, 100);
  // Growing may move the block, so from here on only the returned pointer is used.
  auto *grown = static_cast<BYTE *>(HeapReAlloc(heap, HEAP_ZERO_MEMORY, block, 5000));
  ASSERT_NE(grown, nullptr);
  for (int i = 0; i < 100; i++)
    ASSERT_EQ(grown[i], 0xAB) << i;
  for (int i = 100; i < 5000; i++)
    ASSERT_EQ(grown[i], 0) << i;
  // The size reported is the one asked for, not one rounded up. A maximum of 0 at HeapCreate lets
  // the heap pass its initial 4000 bytes.
  EXPECT_EQ(HeapSize(heap, 0, grown), 5000u);
  EXPECT_TRUE(HeapFree(heap, 0, grown));
  EXPECT_TRUE(HeapDestroy(heap));
}

TEST_F(Kernel, HeapDestroyFreesEveryBlockStillInIt) {
  // The counters cover the whole process, so they are compared with this snapshot rather than with
  // zero.
  HeapStatistics before = PlatformHeapStatistics();
  HANDLE heap = HeapCreate(0, 1024, 0);
  for (int i = 0; i < 50; i++)
    ASSERT_NE(HeapAlloc(heap, 0, 64 + i), nullptr);
  long long blocks = 0;
  ASSERT_TRUE(PlatformHeapContents(heap, &blocks, nullptr));
  EXPECT_EQ(blocks, 50);
  EXPECT_TRUE(HeapDestroy(heap));
  HeapStatistics after = PlatformHeapStatistics();
  EXPECT_EQ(after.liveHeaps, before.liveHeaps);
  EXPECT_EQ(after.liveBlocks, before.liveBlocks);
  EXPECT_FALSE(HeapDestroy(heap)) << "a destroyed heap is no longer a heap";
}

TEST_F(Kernel, HeapRefusesForeignBlocksAndAFixedHeapStopsGrowing) {
  HANDLE a = HeapCreate(0, 1024, 0);
  HANDLE b = HeapCreate(0, 1024, 0);
  void *block = HeapAlloc(a, 0, 16);
  // A refusal must leave the block untouched: after both refused calls, heap a can still free it.
  EXPECT_FALSE(HeapFree(b, 0, block));
  EXPECT_EQ(HeapReAlloc(b, 0, block, 32), nullptr);
  EXPECT_TRUE(HeapFree(a, 0, block));
  // A non-zero third argument is a hard limit. With 4096 bytes, 3000 fit, but another 2000 would
  // make 5000 and are refused.
  HANDLE fixed = HeapCreate(0, 1024, 4096);
  void *first = HeapAlloc(fixed, 0, 3000);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(HeapAlloc(fixed, 0, 2000), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  EXPECT_EQ(HeapReAlloc(fixed, 0, first, 8000), nullptr) << "a failed growth keeps the old block";
  EXPECT_EQ(HeapSize(fixed, 0, first), 3000u);
  // The 3000-byte block is still allocated here and goes with its heap.
  for (HANDLE h : {a, b, fixed})
    HeapDestroy(h);
}

TEST_F(Kernel, GlobalMemoryIsCountedUntilFreed) {
  long long before = PlatformHeapStatistics().liveGlobals;
  HGLOBAL block = GlobalAlloc(GMEM_FIXED, 1000);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(PlatformHeapStatistics().liveGlobals, before + 1);
  // GlobalFree returns null on success and the handle itself on failure.
  EXPECT_EQ(GlobalFree(block), nullptr);
  EXPECT_EQ(PlatformHeapStatistics().liveGlobals, before);
}

TEST_F(Kernel, NthAllocationFailsByInjectedFault) {
  // The two numbers are the calls to let pass and the calls to fail. With 2 and 1, calls one and
  // two succeed, the third fails and the fourth succeeds again.
  PlatformAddFault({"HeapAlloc", 2, 1, E_OUTOFMEMORY});
  HANDLE heap = HeapCreate(0, 1024, 0);
  EXPECT_NE(HeapAlloc(heap, 0, 8), nullptr);
  EXPECT_NE(HeapAlloc(heap, 0, 8), nullptr);
  EXPECT_EQ(HeapAlloc(heap, 0, 8), nullptr) << "the third allocation is the injected failure";
  EXPECT_NE(HeapAlloc(heap, 0, 8), nullptr);
  HeapDestroy(heap);
}

// Halves round away from zero: 1*1/2 = 0.5 gives 1, and 7*-1/2 = -3.5 gives -4. The product needs
// 64 bits: 2147483647*2 exceeds an int, yet dividing by 2 brings it back into range. A zero
// divisor, or a quotient that does not fit such as 65536*65536/1, gives -1. That is also the true
// answer for -1*1/2, so the return value alone cannot prove a failure.
TEST_F(Kernel, MulDivRoundsToNearestAndFailsOnZeroDivisor) {
  struct Case {
    int a, b, c, expected;
  } cases[] = {
      {24, 96, 72, 32},
      {24, 120, 72, 40},
      {1, 1, 2, 1},
      {-1, 1, 2, -1},
      {3, 1, 2, 2},
      {5, 1, 3, 2},
      {4, 1, 3, 1},
      {-5, 1, 3, -2},
      {7, -1, 2, -4},
      {10, 10, 0, -1},
      {0, 5, 7, 0},
      {65536, 65536, 1, -1},
      {2147483647, 2, 2, 2147483647},
      {-2147483647 - 1, 1, 1, -2147483647 - 1},
  };
  for (const Case &k : cases)
    EXPECT_EQ(MulDiv(k.a, k.b, k.c), k.expected) << k.a << "*" << k.b << "/" << k.c;
}

TEST_F(Kernel, ModulesLoadByNameAndUnloadByCount) {
  HMODULE ddraw = LoadLibraryA("DDRAW.DLL");
  ASSERT_NE(ddraw, nullptr);
  // The second load returns the same handle but still raises the count, so two FreeLibrary calls
  // are needed to unload.
  EXPECT_EQ(LoadLibraryA("ddraw"), ddraw) << "names are case-insensitive and the suffix optional";
  EXPECT_EQ(PlatformLoadedModuleCount("DDRAW.DLL"), 2);
  EXPECT_EQ(GetProcAddress(ddraw, "NoSuchEntry"), nullptr);
  // The error is read straight after the failing call, before another call can replace it.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  EXPECT_TRUE(FreeLibrary(ddraw));
  EXPECT_TRUE(FreeLibrary(ddraw));
  EXPECT_EQ(PlatformLoadedModuleCount("DDRAW.DLL"), 0);
  EXPECT_FALSE(FreeLibrary(ddraw)) << "an unloaded module cannot be freed again";
  EXPECT_EQ(LoadLibraryA("OPENGL32.DLL"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  EXPECT_STREQ(PlatformErrorText(ERROR_MOD_NOT_FOUND), "The specified module could not be found.");
}

// Each service's codes by name; where families share a value the family decides.
TEST(ResultCodes, NamesAndTextsComeFromTheOneTable) {
  struct Case {
    HRESULT code;
    // Two-letter prefix of the service asking, or null for none. It decides between names that
    // share a value: E_FAIL is E_FAIL under null, DDERR_GENERIC under DD and DSERR_GENERIC under
    // DS.
    const char *family;
    const char *name; // null: in no table
  } cases[] = {
      {DDERR_SURFACELOST, nullptr, "DDERR_SURFACELOST"},
      {DSERR_BUFFERLOST, "DS", "DSERR_BUFFERLOST"},
      {DIERR_INPUTLOST, "DI", "DIERR_INPUTLOST"},
      {E_FAIL, nullptr, "E_FAIL"},
      {E_FAIL, "DD", "DDERR_GENERIC"},
      {E_FAIL, "DS", "DSERR_GENERIC"},
      {E_INVALIDARG, "DI", "DIERR_INVALIDPARAM"},
      {S_OK, "DS", "DS_OK"},
      {1, "DI", "DI_NOEFFECT"},
      {DSERR_UNSUPPORTED, "DD", "DSERR_UNSUPPORTED"}, // another family's only name
      {MAKE_DDHRESULT(9999), "DD", nullptr},
  };
  for (const Case &c : cases) {
    // The family is a preference, not a filter: a code it has no name for is still found under
    // another family's name.
    const PlatformResult *row = PlatformFindResult(c.code, c.family);
    if (!c.name) {
      EXPECT_EQ(row, nullptr) << std::hex << c.code;
      continue;
    }
    ASSERT_NE(row, nullptr) << c.name;
    EXPECT_STREQ(row->name, c.name);
    EXPECT_EQ(row->value, c.code) << c.name;
    EXPECT_GT(std::strlen(row->text), 0u) << c.name;
  }
  // Every row is found under its own name: no family gives one value two names.
  struct Row {
    // Filled by expanding the result table through a macro, so a row added to the table is checked
    // here without editing the test.
    const char *name;
    HRESULT value;
  } rows[] = {
#define TEST_RESULT_ROW(name, value, text) {#name, static_cast<HRESULT>(value)},
      INVITRO_RESULT_TABLE(TEST_RESULT_ROW)
#undef TEST_RESULT_ROW
  };
  for (const Row &r : rows) {
    std::string family(r.name, 2);
    // The first two letters give the family, so DS_OK is looked up under DS. E_FAIL yields "E_",
    // which is no service, and is looked up with null.
    bool com = family != "DD" && family != "DS" && family != "DI";
    const PlatformResult *row = PlatformFindResult(r.value, com ? nullptr : family.c_str());
    ASSERT_NE(row, nullptr) << r.name;
    EXPECT_STREQ(row->name, r.name);
  }
}

TEST_F(Kernel, AModuleTheHostReportsAbsentDoesNotLoad) {
  // The part after the colon narrows the rule to one module, which is why DINPUT.DLL still loads
  // below.
  PlatformAddFault({"LoadLibraryA:DSOUND.DLL", 0, -1, E_FAIL});
  EXPECT_EQ(LoadLibraryA("DSOUND.DLL"), nullptr);
  HMODULE dinput = LoadLibraryA("DINPUT.DLL");
  EXPECT_NE(dinput, nullptr) << "only the named module is absent";
  FreeLibrary(dinput);
}

TEST_F(Kernel, ProcessIdentityAndCommandLine) {
  // Null asks for the running program's own module, and repeated calls must give the same handle.
  EXPECT_NE(GetModuleHandleA(nullptr), nullptr);
  EXPECT_EQ(GetModuleHandleA(nullptr), GetModuleHandleA(nullptr));
  EXPECT_EQ(GetModuleHandleA("OTHER.DLL"), nullptr);
  ASSERT_NE(GetCommandLineA(), nullptr);
}

TEST(KernelClock, VirtualTickCountWrapsAtTwoToTheThirtyTwo) {
  HeadlessConfig config;
  // This start lies 16 below 2^32, so at 4 ms a read the ten reads in the loop are sure to cross
  // the wrap.
  config.startTick = 0xFFFFFFF0u;
  config.tickStepMs = 4.0;
  StartHeadless(config);
  DWORD first = GetTickCount();
  DWORD previous = first;
  for (int i = 0; i < 10; i++) {
    DWORD now = GetTickCount();
    // Unsigned subtraction survives the wrap: 0 - 0xFFFFFFFC is 4.
    EXPECT_EQ(static_cast<DWORD>(now - previous), 4u) << "differences modulo 2^32 stay exact";
    previous = now;
  }
  // The last reading is 40 past the first. From 0xFFFFFFF0 that is 0x18, which can only be smaller
  // because the count wrapped.
  EXPECT_LT(previous, first) << "the count passed 2^32 and wrapped";
}

TEST(KernelTrace, CallLogAndFaultPointsRecordOperationsInOrder) {
  HeadlessConfig config;
  config.callLog = true;
  StartHeadless(config);
  HANDLE heap = HeapCreate(0, 1024, 0);
  HMODULE m = LoadLibraryA("DINPUT.DLL");
  FreeLibrary(m);
  HeapDestroy(heap);
  const auto &log = PlatformCallLog();
  // Exactly four entries also means that starting the run leaves nothing in the log.
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0], "HeapCreate 0x0,1024,0");
  EXPECT_EQ(log[1], "LoadLibraryA DINPUT.DLL");
  EXPECT_EQ(log[2], "FreeLibrary DINPUT.DLL");
  // Only the start of the entry is compared, so the heap argument may vary from run to run.
  EXPECT_EQ(log[3].rfind("HeapDestroy", 0), 0u);
  bool sawModulePoint = false;
  for (const FaultPoint &p : PlatformFaultPoints())
    sawModulePoint |= p.operation == "LoadLibraryA:DINPUT.DLL";
  EXPECT_TRUE(sawModulePoint);
}

// An entry point asks the fault table first, whatever its arguments, and the call log
// names the injected result.
TEST(KernelTrace, EveryCallIsAFaultPointAndAnInjectedFailureIsLoggedByName) {
  HeadlessConfig config;
  config.callLog = true;
  config.faults = {{"DirectDrawCreateEx", 0, 1, DDERR_OUTOFMEMORY},
                   {"SetTextColor", 0, -1, E_FAIL},
                   {"LoadLibraryA:DDRAW.DLL", 0, 1, E_FAIL}};
  StartHeadless(config);
  void *directDraw = &config; // not null: a failed call clears it
  EXPECT_RESULT(DirectDrawCreateEx(nullptr, &directDraw, IID_IDirectDraw7, nullptr),
                DDERR_OUTOFMEMORY);
  EXPECT_EQ(directDraw, nullptr);
  EXPECT_EQ(PlatformCallLog().back(), "DirectDrawCreateEx (default) -> DDERR_OUTOFMEMORY");
  EXPECT_EQ(SetTextColor(nullptr, 0xFF), CLR_INVALID); // no device context, still counted
  // The suffix is ten characters long. SetTextColor returns a colour, not an HRESULT, so the log
  // says "failed" instead of naming a code.
  EXPECT_EQ(PlatformCallLog().back().substr(PlatformCallLog().back().size() - 10), " -> failed");
  EXPECT_EQ(LoadLibraryA("ddraw"), nullptr) << "the rule names the module, not the name asked";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  HMODULE ddraw = LoadLibraryA("ddraw");
  EXPECT_NE(ddraw, nullptr) << "the rule failed one call";
  FreeLibrary(ddraw);
  std::vector<std::string> points;
  for (const FaultPoint &p : PlatformFaultPoints())
    points.push_back(p.operation);
  const std::vector<std::string> expected = {"DirectDrawCreateEx", "SetTextColor",
                                             "LoadLibraryA:DDRAW.DLL"};
  // Points are listed once each, in order of first call: LoadLibraryA ran twice but appears once,
  // and FreeLibrary adds none.
  EXPECT_EQ(points, expected);
}

// A run that no fault sweep reads (a capture) counts no fault points; its rules still fail
// the calls they name.
TEST(KernelTrace, FaultPointsGoUncountedWhereTheRunSaysSo) {
  HeadlessConfig config;
  config.faultPoints = false;
  config.faults = {{"LoadLibraryA:DDRAW.DLL", 0, 1, E_FAIL}};
  StartHeadless(config);
  EXPECT_EQ(LoadLibraryA("ddraw"), nullptr) << "the rule fails the first call";
  HMODULE ddraw = LoadLibraryA("ddraw");
  EXPECT_NE(ddraw, nullptr);
  FreeLibrary(ddraw);
  // Two loads have passed through the rule by now, so matching rules does not depend on this list
  // being kept.
  EXPECT_TRUE(PlatformFaultPoints().empty());
}
