// A run of several videos (or a folder of them).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace kelvorpw {

struct VideoOptions;

// Several videos in one run (or a folder of them): whether the options ask
// for it, the images' names (made safe for a FAT card and the player's menu,
// one for each input), and the run itself, with the results to `results`.
bool runsAsBatch(const VideoOptions& options);
std::string safeImageStem(const std::string& input);
std::vector<std::string> imageNamesFor(const std::vector<std::string>& inputs);
int runVideoBatch(const VideoOptions& options, std::FILE* results);

}  // namespace kelvorpw
