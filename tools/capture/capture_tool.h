// The capture tool for any program on the runtime: runs it on the headless host at a fixed
// frame rate and writes what a viewer would have seen and heard, frame for frame and sample
// for sample. The intro's tool and the tools of productions made with
// invitro_add_production are this front end with a description of their program.
#pragma once

#include <cstdio>

// What the tool needs to know of the program it runs.
struct CaptureProgram {
  const char *tool; // the tool's name, in its messages and usage
  const char *noun; // what the program is called there: "intro", "production"
  void (*entry)();  // runs the program until it calls ExitProcess
  int width;        // the screen the program opens, in pixels: the video's size (before
  int height;       // --scale); a front buffer of another size is cut or padded with black
  double lengthMs;  // how long the program runs by itself: the progress bar's end; a run
                    // still going a minute after it is ended as a failure
  // Virtual time (ms since the run began) from which the program counts its own time once
  // it has taken it, negative before; --until, --keys and --screenshot are in that time.
  // Null: the program's time is the run's.
  double (*timeZeroMs)();
  // --trace: the CSV header line and the line written at each flip (without the line end).
  // Null: the program has no trace and --trace is refused.
  const char *traceHeader;
  void (*traceFrame)(FILE *file);
};

// The tool's command line (see its --help) run on the program: writes the outputs asked
// for and returns the exit code (0; 2 with one line on the standard error when anything
// failed, removing the outputs it could not complete).
int CaptureMain(int argc, char **argv, const CaptureProgram &program);
