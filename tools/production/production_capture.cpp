// A production's capture tool: the capture tool's front end on the production, whose time
// is the run's. The build gives its name, screen and length.
#include "tools/capture/capture_tool.h"
#include "tools/production/production_entry.h"

int main(int argc, char **argv) {
  const CaptureProgram production = {
      INVITRO_PRODUCTION_TOOL,
      "production",
      RunProduction,
      INVITRO_PRODUCTION_WIDTH,
      INVITRO_PRODUCTION_HEIGHT,
      INVITRO_PRODUCTION_LENGTH_MS,
  };
  return CaptureMain(argc, argv, production);
}
