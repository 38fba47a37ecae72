// --help, -h and --version: the only arguments that are not options of the
// converter's own command line, recognised only when they stand alone.
#include "driver/driver.h"

#include <cstring>

#include "driver/message_list.h"
#include "kelvorpw_version.h"
#include "platform/platform.h"

namespace kelvorpw {

namespace {

// The defaults and port numbers are typed out here, not taken from option_defaults.h, so a changed
// default or a new option must be entered here as well.
const char kUsage[] =
    "Usage:\n"
    "kelvorpw [options]\n"
    "\n"
    "Converts img_NNNN.png (512x384 RGB, 30 per second) and a wave file (PCM, 1 channel,\n"
    "8 bits, 15750 Hz) into one image file of timed Z80 code for an MSX2 computer.\n"
    "\n"
    "/O <output filename>        image file to write (default KELVORPW.IMG)\n"
    "/I <input path>             folder of the pictures and of the wave file (default ./img)\n"
    "/W <wave filename>          wave file inside that folder (default img.wav)\n"
    "/PCMPORT <output port>      decimal I/O port of the sound samples, low 8 bits used\n"
    "                            (default 164 = A4h; 152-155 = 98h-9Bh are the VDP's, refused)\n"
    "/START <start frame>        first frame slot of the conversion (default 0)\n"
    "/END <end frame>            end frame slot of the conversion (default 1)\n"
    "/DeclaseTest <output path>  write pictures 0-6569 dithered as d_NNNN.bmp into the folder\n"
    "                            instead of converting\n"
    "/N                          no wait state counted for the VDP port writes\n"
    "/V                          print the number of dropped frames at the end\n"
    "/OPLL                       map every sound sample through the OPLL table\n"
    "--help, -h                  this text (only as the only argument)\n"
    "--version                   the version (only as the only argument)\n"
    "\n"
    "Exit status: 0 done, 1 the run failed, 2 a bad command line.\n";

}  // namespace

// Called by runDriver before it prepares the buffers, so asking for the help or version needs no
// working memory and ends with status 0.
bool printInfoIfAsked(int argc, const char* const* argv) {
    // argc counts the program name, so 2 means exactly one argument. With "--help /V" the run goes
    // on as usual, and parseOptions passes over "--help" as it matches no option.
    if (argc != 2) return false;
    const char* a = argv[1];
    if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
        consolePrint(msg::version, KELVORPW_VERSION);
        // Printed through "%s", so a percent sign added to the usage text would need no doubling.
        consolePrint("\n%s", kUsage);
        return true;
    }
    if (std::strcmp(a, "--version") == 0) {
        consolePrint(msg::version, KELVORPW_VERSION);
        return true;
    }
    // A single ordinary option, such as /V, ends up here and starts a normal run.
    return false;
}

}  // namespace kelvorpw
