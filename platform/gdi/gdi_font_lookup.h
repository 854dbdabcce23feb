// Finding the file of a face by family name. The build picks one lookup: over fontconfig
// where the system has it, or over the faces compiled into the program where it has none
// (a browser).
#pragma once

#include <string>

struct GdiFaceFile {
  std::string file;
  int index; // of the face within the file
};

// Prepares the lookup; false when it cannot work at all.
bool GdiLookupStart();
// Gives back what the lookup holds.
void GdiLookupStop();
// The best scalable face of a family in that weight and slant. With exact, only a face of
// that very family counts; without, the lookup may answer with its default face. False
// when it has none.
bool GdiLookupFace(const char *family, bool bold, bool italic, bool exact, GdiFaceFile *out);
