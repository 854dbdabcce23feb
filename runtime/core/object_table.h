// Numbered object tables: the sprite, sound and font libraries address their objects by
// numbers that the caller chooses, or by identities handed out for AutoNumber.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <unordered_map>

#include "system/kernel.h"

// Passed to a creating operation instead of a number: the table numbers the object itself.
constexpr int AutoNumber = -1;

// The runtime's two private heaps. MainHeap is created by the program before the runtime
// starts; ObjectListHeap holds only the nodes of automatically numbered objects.
extern HANDLE MainHeap;
extern HANDLE ObjectListHeap;

// HeapCreate with no options, 1,024 bytes initial size, growable.
void CreateObjectListHeap();
// Destroys the ObjectListHeap, which releases every node still linked.
void DestroyObjectListHeap();

// Identities are handed out from one sequence for all tables, starting far above any slot
// count in use, never reused and never −1. A number that is neither a slot nor a live
// identity resolves to nothing.
constexpr int32_t kFirstIdentity = 0x40000000;
int32_t NextObjectIdentity();

// Whether a creating operation may make an object under number: AutoNumber, or a slot
// number whose slot range (with its spare record) stays below the identities. An identity
// passed back as a number is refused, so that it can never grow a table toward it.
constexpr bool CreatableNumber(int32_t number) {
  return number == AutoNumber || (number >= 0 && number < kFirstIdentity - 1);
}

template <class Record> struct ObjectNode {
  ObjectNode *next;
  ObjectNode *prev; // only meaningful for a node that is not the head
  int32_t identity;
  Record record;
};

template <class Record> struct ObjectTable {
  static_assert(std::is_trivially_copyable_v<Record> && sizeof(Record) >= sizeof(void *),
                "a record starts with the pointer or handle that marks it occupied");
  int32_t slotCount;
  Record *slots; // slotCount + 1 records from the MainHeap; null when they could not be made
  ObjectNode<Record> *autoList;
  int32_t growthStep;
  std::unordered_map<int32_t, ObjectNode<Record> *> identities;
};

// The first field of a record, which is nonzero exactly while it holds an object.
template <class Record> bool RecordOccupied(const Record &record) {
  uintptr_t first;
  std::memcpy(&first, &record, sizeof first);
  return first != 0;
}

template <class Record> void ClearRecordOccupied(Record &record) {
  std::memset(static_cast<void *>(&record), 0, sizeof(void *));
}

// Sets slotCount and allocates slotCount + 1 zero-filled records. When they cannot be
// allocated the table stays usable as an empty one: lookups find nothing, creation fails.
// Returns false in that case.
template <class Record>
bool CreateObjectTable(ObjectTable<Record> &table, int32_t initialCount, int32_t growthStep) {
  table.slots = static_cast<Record *>(HeapAlloc(
      MainHeap, HEAP_ZERO_MEMORY, sizeof(Record) * (static_cast<size_t>(initialCount) + 1)));
  table.slotCount = table.slots ? initialCount : 0;
  table.autoList = nullptr;
  table.growthStep = growthStep;
  table.identities.clear();
  return table.slots != nullptr;
}

// The record in which a creating operation builds the object for number; for AutoNumber a
// new node at the head of the automatic list (its identity in *identity). Null when the
// node cannot be allocated, the slot array cannot grow, or the number is not creatable;
// existing slots and nodes then stay as they were.
template <class Record>
Record *ReserveObject(ObjectTable<Record> &table, int32_t number, int32_t *identity = nullptr) {
  if (!CreatableNumber(number)) return nullptr;
  if (number == AutoNumber) {
    auto *node = static_cast<ObjectNode<Record> *>(
        HeapAlloc(ObjectListHeap, HEAP_ZERO_MEMORY, sizeof(ObjectNode<Record>)));
    if (!node) return nullptr;
    node->identity = NextObjectIdentity();
    node->next = table.autoList;
    if (table.autoList) table.autoList->prev = node;
    table.autoList = node;
    table.identities[node->identity] = node;
    if (identity) *identity = node->identity;
    return &node->record;
  }
  if (!table.slots) return nullptr;
  if (number >= table.slotCount) {
    // Growth stops short of the identities: the spare record at slotCount never reaches
    // them.
    int32_t count = number + std::min(table.growthStep, kFirstIdentity - 1 - number);
    auto *grown =
        static_cast<Record *>(HeapReAlloc(MainHeap, HEAP_ZERO_MEMORY, table.slots,
                                          sizeof(Record) * (static_cast<size_t>(count) + 1)));
    if (!grown) return nullptr;
    table.slots = grown;
    table.slotCount = count;
  }
  if (identity) *identity = number;
  return &table.slots[number];
}

// The record of an object, or null when the number holds none.
template <class Record> Record *LookupObject(ObjectTable<Record> &table, int32_t number) {
  Record *record = nullptr;
  if (number >= 0 && number <= table.slotCount) {
    if (table.slots) record = &table.slots[number];
  } else {
    auto found = table.identities.find(number);
    if (found != table.identities.end()) record = &found->second->record;
  }
  return record && RecordOccupied(*record) ? record : nullptr;
}

// Makes the number free again: a slot's first field becomes 0 (the other fields stay), a
// node is unlinked and freed. Does nothing for a number that is neither.
template <class Record> void ReleaseObject(ObjectTable<Record> &table, int32_t number) {
  if (number >= 0 && number <= table.slotCount) {
    if (table.slots) ClearRecordOccupied(table.slots[number]);
    return;
  }
  auto found = table.identities.find(number);
  if (found == table.identities.end()) return;
  ObjectNode<Record> *node = found->second;
  table.identities.erase(found);
  if (node == table.autoList) {
    table.autoList = node->next;
  } else {
    node->prev->next = node->next;
    if (node->next) node->next->prev = node->prev;
  }
  HeapFree(ObjectListHeap, 0, node);
}

// Visits the automatic objects newest first, then every slot number 0 to slotCount − 1
// whether occupied or not, until the visitor returns 0. The visitor may free the object
// it is given.
using ObjectVisitor = int (*)(int32_t number);
template <class Record> void ForEachObject(ObjectTable<Record> &table, ObjectVisitor visitor) {
  for (ObjectNode<Record> *node = table.autoList; node;) {
    ObjectNode<Record> *next = node->next;
    if (!visitor(node->identity)) return;
    node = next;
  }
  for (int32_t n = 0; n < table.slotCount; n++)
    if (!visitor(n)) return;
}
