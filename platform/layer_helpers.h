// Small helpers that the services of the layer share: lists of their objects and pixel
// values in surface memory. Not part of the platform's interface.
#pragma once

#include "platform/win32.h"

// Takes item out of the singly linked list that starts at head and runs through the field
// next; does nothing when item is not in the list.
template <class T> void UnlinkObject(T *&head, T *item, T *T::*next) {
  for (T **link = &head; *link; link = &((*link)->*next)) {
    if (*link == item) {
      *link = item->*next;
      return;
    }
  }
}

// A pixel of 1 to 4 bytes, least significant byte first, as a value; and back.
inline DWORD ReadPixel(const BYTE *p, int bytes) {
  switch (bytes) {
  case 1:
    return p[0];
  case 2:
    return static_cast<DWORD>(p[0] | (p[1] << 8));
  case 3:
    return static_cast<DWORD>(p[0] | (p[1] << 8) | (p[2] << 16));
  default:
    return static_cast<DWORD>(p[0] | (p[1] << 8) | (p[2] << 16)) | static_cast<DWORD>(p[3]) << 24;
  }
}
inline void WritePixel(BYTE *p, int bytes, DWORD value) {
  p[0] = static_cast<BYTE>(value);
  if (bytes > 1) p[1] = static_cast<BYTE>(value >> 8);
  if (bytes > 2) p[2] = static_cast<BYTE>(value >> 16);
  if (bytes > 3) p[3] = static_cast<BYTE>(value >> 24);
}
