// What the player's openMSX tests compare pictures with: kelvorpw-play's grey
// PNG pictures (--frames) and the harness's dumps of the shown page.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelvorpw::test {

// The grey pixels of a PNG picture; empty when it cannot be read.
std::vector<std::uint8_t> readGreyPng(const std::string& path);

// The picture a page dump (R#2, the 16 palette entries, the page's 24576
// bytes) shows: the page's 4-bit pixels through the palette. The palette holds
// greys (red = green = blue); each 3-bit intensity v is shown as kelvorpw-play
// shows it, v<<5 | v<<2 | v>>1. A non-grey entry gives -1s; a dump of another
// size an empty picture.
std::vector<int> pictureOfDump(const std::vector<std::uint8_t>& dump);

}  // namespace kelvorpw::test
