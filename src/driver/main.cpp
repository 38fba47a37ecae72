/*
 * Passes the program's arguments to runDriver and returns its exit status.
 */
#include "driver/driver.h"
#include "platform/program_main.h"

namespace {
int runKelvorpw(int argc, char** argv) { return kelvorpw::runDriver(argc, argv); }
}  // namespace

KELVORPW_PROGRAM_MAIN(runKelvorpw)
