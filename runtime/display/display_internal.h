// What the display library's files share beyond its public header.
#pragma once

// Zeroes the screen's drawing output record.
void ResetDrawingOutputState();
