// The machine-side contract: what the stream relies on from the MSX2 and the
// player cartridge, shared by the stream generator, the frame and sound
// sources, and the playback simulator, which checks the converter against it
// instead of repeating it. The one clock (machine_clock.h), the player's
// routines and memory map, the ports, the sectors, the machine at the stream's
// first byte, the palette's grey levels, and the units time is counted in
// (time_units.h).
#pragma once

#include "target/machine_clock.h"
#include "target/memory_map.h"
#include "target/palette_levels.h"
#include "target/ports.h"
#include "target/routines.h"
#include "target/sector_layout.h"
#include "target/stream_start.h"
#include "target/time_units.h"
