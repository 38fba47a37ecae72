/*
 * Hands the command line to runVideo and returns its result.
 */
#include "platform/program_main.h"
#include "video/video_run.h"

namespace {
int run(int argc, char** argv) { return kelvorpw::runVideo(argc, argv); }
}  // namespace

KELVORPW_PROGRAM_MAIN(run)
