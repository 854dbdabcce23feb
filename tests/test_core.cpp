// Random numbers and numbered object tables.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/kernel/trace.h"
#include "runtime/core/object_table.h"
#include "runtime/core/random.h"
#include "runtime/runtime.h"
#include "runtime/sound/sound_internal.h"
#include "runtime/sprites/sprite_internal.h"
#include "support/headless_run.h"
#include "support/peak_memory.h"
#include "support/picture_files.h"
#include "support/sound_fixtures.h"

// ---- Random numbers ----------------------------------------------------------------------

TEST(Random, SeedingFillsTheWordsFromTheLinearCongruentialSequence) {
  // Seeding overwrites the words and then makes 31 steps; replaying the steps backwards
  // is not possible, so check the sequence that seeding starts from.
  uint32_t x = 57263;
  // The first word by hand: 57263 * 2891336453 + 1 = 165566599308140, and the remainder modulo
  // 2^32 is 4199981932.
  const uint32_t expected[4] = {4199981932u, 3151615261u, 2423171218u, 4137160923u};
  for (uint32_t e : expected) {
    // The multiplication relies on uint32_t wrapping, which supplies the reduction modulo 2^32.
    x = x * 2891336453u + 1u;
    EXPECT_EQ(x, e);
  }
}

// StepRandom returns two 32-bit words in one 64-bit value, and both halves are pinned separately.
// The high words 896209382 and 3561852588 also explain the integers below: halved, they are the
// first two draws for a maximum of 2147483647.
TEST(Random, StepsAfterSeedingYieldTheReferenceWords) {
  SeedRandom(57263);
  uint64_t first = StepRandom();
  EXPECT_EQ(static_cast<uint32_t>(first), 3855340301u);
  EXPECT_EQ(static_cast<uint32_t>(first >> 32), 896209382u);
  uint64_t second = StepRandom();
  EXPECT_EQ(static_cast<uint32_t>(second), 3075350522u);
  EXPECT_EQ(static_cast<uint32_t>(second >> 32), 3561852588u);
}

// The maximum is inclusive, and the expected draws agree with scaling the high word of a step by
// max + 1. For seed 57263 and maximum 99, 896209382 * 100 / 2^32 is 20.87, giving 20, and the
// second step gives 82.93, giving 82.
TEST(Random, IntegerSequencesMatchTheReferenceVectors) {
  struct Case {
    int32_t seed;
    int32_t max;
    std::vector<int32_t> values;
  } cases[] = {
      {57263, 99, {20, 82, 93, 3, 75, 87, 93, 56, 14, 47}},
      {0, 99, {54, 78, 66, 37, 23}},
      {1, 99, {72, 18, 60, 91, 0}},
      {-1, 99, {43, 41, 74, 87, 50}},
      {57263, 2147483647, {448104691, 1780926294, 2014006751}},
  };
  for (const Case &c : cases) {
    // Reseeding per case makes each expected list start at the first step, whatever the previous
    // case consumed.
    SeedRandom(c.seed);
    for (size_t i = 0; i < c.values.size(); i++)
      EXPECT_EQ(RandomInt(c.max), c.values[i]) << "seed " << c.seed << " draw " << i;
  }
}

// Each ball takes four consecutive draws with maxima 200, 200, 550 and 380. Since all draws share
// one sequence, swapping two calls or adding one would change every later value in the table.
TEST(Random, TheIntrosTwentyDrawsGiveTheBallTable) {
  SeedRandom(57263);
  const int32_t expected[5][4] = {{41, 166, 516, 11},
                                  {150, 175, 517, 215},
                                  {28, 94, 147, 270},
                                  {168, 103, 227, 344},
                                  {135, 21, 212, 274}};
  for (const auto &ball : expected) {
    EXPECT_EQ(RandomInt(200), ball[0]);
    EXPECT_EQ(RandomInt(200), ball[1]);
    EXPECT_EQ(RandomInt(550), ball[2]);
    EXPECT_EQ(RandomInt(380), ball[3]);
  }
}

TEST(Random, ZeroAndNegativeRangesStillUseAStep) {
  SeedRandom(57263);
  // The first step for this seed would give 20 with a maximum of 99. The following draw gives 82,
  // the second value, so a degenerate range must not return early without stepping.
  EXPECT_EQ(RandomInt(-1), INT32_MIN);
  EXPECT_EQ(RandomInt(99), 82) << "the negative call used up the first step";
  SeedRandom(57263);
  for (int i = 0; i < 100; i++)
    EXPECT_EQ(RandomInt(0), 0);
  SeedRandom(57263);
  RandomInt(0);
  EXPECT_EQ(RandomInt(99), 82) << "RandomInt(0) advances the sequence by one step";
}

TEST(Random, ReseedingRestartsTheSequence) {
  SeedRandom(12345);
  std::vector<int32_t> first;
  for (int i = 0; i < 20; i++)
    first.push_back(RandomInt(1000));
  // These 37 draws with another maximum move the generator well past the seed, so the second pass
  // can match only if SeedRandom rebuilds the whole state.
  for (int i = 0; i < 37; i++)
    RandomInt(5);
  SeedRandom(12345);
  for (int i = 0; i < 20; i++)
    EXPECT_EQ(RandomInt(1000), first[i]);
}

TEST(Random, UnseededGeneratorSeedsFromTheTickCount) {
  HeadlessConfig config;
  config.startTick = 777;
  config.tickStepMs = 0; // the first clock read gives exactly the start tick
  StartHeadless(config);
  // A blank state makes the next RandomInt seed itself from the clock. That draw has to come
  // before SeedRandom(777), which would otherwise provide the seed explicitly.
  gRandom = RandomState{};
  int32_t unseeded = RandomInt(1000000);
  SeedRandom(777);
  EXPECT_EQ(RandomInt(1000000), unseeded);
  EXPECT_EQ(gRandom.seeded, 1);
}

// ---- Object tables -----------------------------------------------------------------------

namespace {

// The table judges occupancy by object alone; payload is there so that tests can tell which record
// they got back and whether growth preserved it.
struct TestRecord {
  void *object; // nonzero while occupied
  int payload;
};

// The visitors below receive just a number, so the table and the visit log they work on are
// globals.
ObjectTable<TestRecord> table;
std::vector<int32_t> visited;

// Returns the number itself for a slot, the new identity for AutoNumber, and 0 when the
// reservation fails. Slot 0 also returns 0 on success, so a test must look it up to know that it
// was filled.
int32_t Occupy(int32_t number, int payload) {
  int32_t identity = 0;
  TestRecord *record = ReserveObject(table, number, &identity);
  if (!record) return 0;
  // The pointer is a marker that is not dereferenced; adding 0x1000 keeps it nonzero for payload
  // 0, which would otherwise leave the slot looking empty.
  record->object = reinterpret_cast<void *>(static_cast<uintptr_t>(0x1000 + payload));
  record->payload = payload;
  return identity;
}

int VisitAll(int32_t number) {
  visited.push_back(number);
  return 1;
}

// Releases the object the walk is standing on, so ForEachObject must not depend on the current
// node after the visitor returns. The lookup comes first because the walk also reports the numbers
// of empty slots.
int FreeEach(int32_t number) {
  visited.push_back(number);
  if (LookupObject(table, number)) ReleaseObject(table, number);
  return 1;
}

// A return of 0 ends the walk; the other visitors return 1 to continue.
int StopAtOnce(int32_t number) {
  visited.push_back(number);
  return 0;
}

class ObjectTables : public HeadlessTest {
protected:
  void SetUp() override {
    // The base fixture is set up before the globals are reset. Both globals outlive a test, so
    // leftovers from the previous one must be dropped here.
    HeadlessTest::SetUp();
    table = ObjectTable<TestRecord>{};
    visited.clear();
  }
};

} // namespace

TEST_F(ObjectTables, GrowthHappensOnlyPastTheLastSlotAndKeepsRecords) {
  ASSERT_TRUE(CreateObjectTable(table, 50, 10));
  EXPECT_EQ(table.slotCount, 50);
  for (int n = 0; n < 50; n++)
    ASSERT_EQ(Occupy(n, n), n);
  EXPECT_EQ(table.slotCount, 50) << "numbers 0 to 49 never reallocate";
  EXPECT_EQ(LookupObject(table, 50), nullptr) << "the spare record at slotCount is never filled";
  ASSERT_EQ(Occupy(50, 50), 50);
  // Growth goes to the requested number plus the step: 50 + 10 = 60.
  EXPECT_EQ(table.slotCount, 60);
  for (int n = 0; n <= 50; n++) {
    TestRecord *r = LookupObject(table, n);
    ASSERT_NE(r, nullptr) << n;
    EXPECT_EQ(r->payload, n);
  }
  EXPECT_EQ(LookupObject(table, 60), nullptr);
  // The allocation holds slotCount + 1 records, 60 slots and the spare one.
  EXPECT_EQ(HeapSize(MainHeap, 0, table.slots), sizeof(TestRecord) * 61);
}

TEST_F(ObjectTables, GrowthStepFollowsTheRequestedNumber) {
  struct Case {
    int32_t initial, step, number, slotCountAfter;
  } cases[] = {{10, 30, 9, 10}, {10, 30, 10, 40}, {50, 10, 120, 130}, {10, 30, 500, 530}};
  for (const Case &c : cases) {
    table = ObjectTable<TestRecord>{};
    ASSERT_TRUE(CreateObjectTable(table, c.initial, c.step));
    EXPECT_EQ(Occupy(c.number, 1), c.number);
    EXPECT_EQ(table.slotCount, c.slotCountAfter) << "number " << c.number;
  }
}

TEST_F(ObjectTables, ASlotFarUpTheTableCostsOnlyTheMemoryItUses) {
  // Number 2^26 grows the table to 2^26 records, 1 GiB: the new slots are zero without being
  // written, so the memory used grows by what is touched, not by the table (near the last
  // number below the identities the table is 16 GiB). AddressSanitizer adds its shadow of
  // the table, an eighth. Where the system refuses the space, the creation fails and the
  // table is as it was.
  constexpr int32_t kNumber = 1 << 26;
  // With 16-byte records this is 1024, so the limit below is 256 MB. That leaves room for the
  // sanitizer's shadow of 128 MB but not for a table whose slots were all written.
  constexpr double kTableMegabytes = sizeof(TestRecord) * double(kNumber) / (1 << 20);
  WorkCost cost = MeasureInChild([] { CreateObjectTable(table, 10, 30); },
                                 [] {
                                   // A refused reservation counts as success provided the table
                                   // still has its original 10 slots.
                                   if (Occupy(kNumber, 7) == 0) return table.slotCount == 10;
                                   return LookupObject(table, kNumber)->payload == 7 &&
                                          LookupObject(table, kNumber - 1) == nullptr &&
                                          LookupObject(table, 9) == nullptr;
                                 });
  ASSERT_TRUE(cost.ran);
  EXPECT_TRUE(cost.succeeded);
  EXPECT_LT(cost.peakMegabytes, kTableMegabytes / 4);
}

TEST_F(ObjectTables, ReleasedSlotsLookEmptyWhileKeepingTheirOtherFields) {
  ASSERT_TRUE(CreateObjectTable(table, 10, 30));
  Occupy(3, 42);
  ReleaseObject(table, 3);
  EXPECT_EQ(LookupObject(table, 3), nullptr);
  // Releasing clears occupancy without wiping the record, so whoever reserves the slot again must
  // set every field it relies on.
  EXPECT_EQ(table.slots[3].payload, 42);
  TestRecord *again = ReserveObject(table, 3);
  EXPECT_EQ(again, &table.slots[3]) << "reserving a slot returns it in place";
}

TEST_F(ObjectTables, AutomaticObjectsGetDistinctIdentitiesAndAreWalkedNewestFirst) {
  ASSERT_TRUE(CreateObjectTable(table, 3, 10));
  int32_t older = Occupy(AutoNumber, 1);
  int32_t newer = Occupy(AutoNumber, 2);
  EXPECT_NE(older, 0);
  EXPECT_NE(newer, older);
  EXPECT_NE(newer, AutoNumber);
  EXPECT_GT(older, table.slotCount) << "identities lie outside the slot range";
  Occupy(1, 3);
  ForEachObject(table, VisitAll);
  // The automatic objects come first, from the head of their list, followed by the slots in
  // ascending order. Slots 0 and 2 are reported although only slot 1 is occupied.
  EXPECT_EQ(visited, (std::vector<int32_t>{newer, older, 0, 1, 2}));
  EXPECT_EQ(LookupObject(table, older)->payload, 1);
  EXPECT_EQ(LookupObject(table, newer)->payload, 2);
}

TEST_F(ObjectTables, AFreeingVisitorEmptiesTheListAndSeesEachNumberOnce) {
  ASSERT_TRUE(CreateObjectTable(table, 4, 10));
  int32_t a = Occupy(AutoNumber, 1), b = Occupy(AutoNumber, 2), c = Occupy(AutoNumber, 3);
  Occupy(0, 4);
  Occupy(2, 5);
  ForEachObject(table, FreeEach);
  EXPECT_EQ(visited, (std::vector<int32_t>{c, b, a, 0, 1, 2, 3}));
  EXPECT_EQ(table.autoList, nullptr);
  for (int32_t n : {a, b, c, 0, 2})
    EXPECT_EQ(LookupObject(table, n), nullptr);
  // Starting at -1 keeps an output that was not filled in from passing as zero nodes.
  long long nodes = -1;
  PlatformHeapContents(ObjectListHeap, &nodes, nullptr);
  EXPECT_EQ(nodes, 0) << "every node went back to the object-list heap";
}

TEST_F(ObjectTables, UnlinkingFromTheMiddleAndTailKeepsTheList) {
  // With no slots the walk reports just the automatic list, which starts as c, b, a.
  ASSERT_TRUE(CreateObjectTable(table, 0, 10));
  int32_t a = Occupy(AutoNumber, 1), b = Occupy(AutoNumber, 2), c = Occupy(AutoNumber, 3);
  ReleaseObject(table, b); // middle
  ForEachObject(table, VisitAll);
  EXPECT_EQ(visited, (std::vector<int32_t>{c, a}));
  visited.clear();
  ReleaseObject(table, a); // tail
  ForEachObject(table, VisitAll);
  EXPECT_EQ(visited, (std::vector<int32_t>{c}));
}

TEST_F(ObjectTables, AVisitorThatStopsEndsTheWalkAfterOneCall) {
  ASSERT_TRUE(CreateObjectTable(table, 10, 10));
  Occupy(AutoNumber, 1);
  ForEachObject(table, StopAtOnce);
  EXPECT_EQ(visited.size(), 1u);
}

TEST_F(ObjectTables, NumbersThatAreNeitherSlotsNorLiveIdentitiesFindNothing) {
  ASSERT_TRUE(CreateObjectTable(table, 10, 10));
  int32_t identity = Occupy(AutoNumber, 1);
  ReleaseObject(table, identity);
  // The list covers negatives, numbers past the slots, an identity already released and one not
  // handed out. A stale identity must not reach a freed node.
  for (int32_t n : {-2, -1, INT32_MIN, 11, 1000000, INT32_MAX, identity, identity + 1}) {
    EXPECT_EQ(LookupObject(table, n), nullptr) << n;
    ReleaseObject(table, n); // does nothing, touches nothing
  }
  EXPECT_EQ(ReserveObject(table, -7), nullptr) << "only AutoNumber is accepted below 0";
}

TEST_F(ObjectTables, CreationThatCannotAllocateFailsAndLeavesTheTableAsItWas) {
  ASSERT_TRUE(CreateObjectTable(table, 10, 10));
  Occupy(5, 55);
  int32_t identity = Occupy(AutoNumber, 66);
  PlatformAddFault({"HeapAlloc", 0, -1, E_OUTOFMEMORY});
  PlatformAddFault({"HeapReAlloc", 0, -1, E_OUTOFMEMORY});
  // The two reservations fail at different points: an automatic object needs a list node, while
  // number 10 is the first past the slots and needs the table to grow.
  EXPECT_EQ(ReserveObject(table, AutoNumber), nullptr);
  EXPECT_EQ(ReserveObject(table, 10), nullptr);
  PlatformClearFaults();
  EXPECT_EQ(table.slotCount, 10);
  EXPECT_EQ(LookupObject(table, 5)->payload, 55);
  EXPECT_EQ(LookupObject(table, identity)->payload, 66);
  ForEachObject(table, VisitAll);
  // New nodes are linked at the head, so checking the front is enough to reveal one left behind by
  // the failed reservation.
  EXPECT_EQ(visited.front(), identity) << "no half-made node was linked";
}

TEST_F(ObjectTables, ATableWhoseSlotsCouldNotBeMadeStaysUsableAndEmpty) {
  PlatformAddFault({"HeapAlloc", 0, 1, E_OUTOFMEMORY});
  EXPECT_FALSE(CreateObjectTable(table, 50, 10));
  for (int32_t n : {0, 1, 49, 50})
    EXPECT_EQ(LookupObject(table, n), nullptr);
  // Number 3 lies within the 50 slots requested, yet it must be refused because no slots were
  // made.
  EXPECT_EQ(ReserveObject(table, 3), nullptr);
  ForEachObject(table, VisitAll);
  EXPECT_TRUE(visited.empty());
}

// An identity handed back as a number is not a number to create under: every creating
// operation of the sprite, font and sound libraries refuses it (and the other numbers the
// table cannot take) with 0, allocating nothing and changing nothing.
TEST_F(ObjectTables, EveryCreatingOperationRefusesAnIdentityPassedBackAsANumber) {
  InitDrawingDefaults();
  InitFontTable();
  ASSERT_NE(InitDisplay(), 0);
  ASSERT_EQ(OpenFullScreen(640, 480, 32, "Zorvanta 5000 Invitro"), 1);
  ASSERT_NE(InitAudio(), 0);
  BmpSpec picture{.width = 4, .height = 4, .bitCount = 24};
  picture.pixelRows.assign(static_cast<size_t>(BmpRowBytes(4, 24)) * 4, 0x5A);
  const Bytes bmp = EncodeBmp(picture);
  const std::vector<uint8_t> wave = MakeWave(PcmFormatBlock(1, 44100, 16), {}, Bytes(64, 1));
  // Each operation is reduced to a creating call and a lookup in its own table, so one loop can
  // check all of them. The intptr_t result accommodates their differing return types.
  struct Case {
    const char *operation;
    std::function<intptr_t(int32_t)> create;
    std::function<bool(int32_t)> holds;
  } cases[] = {
      {"LoadSpriteFromMemory with a size",
       [&](int32_t n) { return LoadSpriteFromMemory(n, bmp.data(), bmp.size()); },
       [](int32_t n) { return LookupSprite(n) != nullptr; }},
      {"LoadSpriteFromMemory", [&](int32_t n) { return LoadSpriteFromMemory(n, bmp.data()); },
       [](int32_t n) { return LookupSprite(n) != nullptr; }},
      {"LoadFontFace", [](int32_t n) { return LoadFontFace(n, "DejaVu Sans", 12, StyleItalic); },
       [](int32_t n) { return LookupObject(gText.fonts, n) != nullptr; }},
      {"LoadSoundFromMemory",
       [&](int32_t n) {
         return LoadSoundFromMemory(n, wave.data(), static_cast<uint32_t>(wave.size()));
       },
       [](int32_t n) { return LookupObject(gAudio.soundTable, n) != nullptr; }},
  };
  for (const Case &c : cases) {
    int32_t identity = static_cast<int32_t>(c.create(AutoNumber));
    ASSERT_GE(identity, kFirstIdentity) << c.operation;
    // The order matters: the font case has just created an italic face, so the bold one must be
    // loaded afterwards. A refused italic load that touched the style would then show up in the
    // weight or italic checks.
    LoadFontFace(0, "DejaVu Sans", 10, StyleBold); // a style that a refused load must keep
    for (int32_t number :
         {identity, identity + 1, kFirstIdentity, kFirstIdentity - 1, INT32_MAX, -2, INT32_MIN}) {
      HeapStatistics before = PlatformHeapStatistics();
      size_t calls = PlatformCallLog().size();
      int32_t slots[] = {gSprites.table.slotCount, gText.fonts.slotCount,
                         gAudio.soundTable.slotCount};
      // Should an allocation be tried all the same, it fails rather than take gigabytes,
      // and the fault points show that it was tried.
      PlatformAddFault({"HeapAlloc", 0, -1, E_OUTOFMEMORY});
      PlatformAddFault({"HeapReAlloc", 0, -1, E_OUTOFMEMORY});
      // Clearing after the faults are armed leaves in the list just what the create call attempts.
      // The list is copied out before the faults are cleared.
      PlatformClearFaultPoints();
      EXPECT_EQ(c.create(number), 0) << c.operation << " of " << number;
      std::vector<FaultPoint> tried = PlatformFaultPoints();
      PlatformClearFaults();
      // The message is evaluated only when the expectation fails, so front() is not called on an
      // empty vector.
      EXPECT_TRUE(tried.empty()) << c.operation << " of " << number << " tried "
                                 << tried.front().operation;
      HeapStatistics after = PlatformHeapStatistics();
      EXPECT_EQ(after.liveBlocks, before.liveBlocks) << c.operation << " of " << number;
      EXPECT_EQ(after.liveBytes, before.liveBytes) << c.operation << " of " << number;
      EXPECT_EQ(PlatformCallLog().size(), calls) << c.operation << " of " << number;
      EXPECT_EQ(gSprites.table.slotCount, slots[0]) << c.operation << " of " << number;
      EXPECT_EQ(gText.fonts.slotCount, slots[1]) << c.operation << " of " << number;
      EXPECT_EQ(gAudio.soundTable.slotCount, slots[2]) << c.operation << " of " << number;
      EXPECT_EQ(gText.fontStyle.weight, FW_BOLD) << c.operation << " of " << number;
      EXPECT_EQ(gText.fontStyle.italic, 0) << c.operation << " of " << number;
    }
    // Checked after all the refused numbers, the live identity among them, so a refusal that
    // replaced or released the existing object would be noticed.
    EXPECT_TRUE(c.holds(identity)) << c.operation << ": the object under the identity stays";
  }
  ShutdownAudio();
  ReleaseAllFonts();
  ShutdownDisplay();
}
