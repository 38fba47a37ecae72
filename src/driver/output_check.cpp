// The output file may not be one of the run's own inputs: creating it anew
// would cut the wave file or a picture short before it is read.
#include "driver/driver.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "frames/frames.h"
#include "platform/platform.h"
#include "stream/stream.h"

namespace kelvorpw {

namespace {

// The picture index of a folder entry named as the loader names pictures,
// "img_%04d.png"; false for every other name.
bool pictureIndexIn(const std::string& name, std::int32_t& index) {
    const std::string head = "img_";
    const std::string tail = ".png";
    if (name.size() <= head.size() + tail.size() || name.compare(0, head.size(), head) != 0 ||
        name.compare(name.size() - tail.size(), tail.size(), tail) != 0) {
        return false;
    }
    const std::string number = name.substr(head.size(), name.size() - head.size() - tail.size());
    char* end = nullptr;
    const long long value = std::strtoll(number.c_str(), &end, 10);
    if (end != number.c_str() + number.size() || value < INT32_MIN || value > INT32_MAX) return false;
    index = static_cast<std::int32_t>(value);
    // Only the exact name the loader forms ("img_00001.png" is not picture 1).
    return picturePathIn("", index) == kPathSeparator + name;
}

}  // namespace

bool outputIsAnInput(const ConversionOptions& o) {
    // A path that names nothing yet cannot be an input. Each input is
    // compared with the output's file, looked up once.
    FileId output;
    if (!fileIdOf(o.stream.outputPath, output)) return false;
    FileId input;
    if (fileIdOf(joinPath(o.wave.waveDir, o.wave.waveName), input) && input == output) return true;
    // Every picture from the range's first on may be read: a drop takes the
    // next one.
    const std::int32_t first = pictureIndexOf(o.stream.startFrame);
    std::vector<std::string> names;
    if (!folderNames(o.frames.imageDir, names)) return false;
    for (const std::string& name : names) {
        std::int32_t index = 0;
        if (pictureIndexIn(name, index) && index >= first && fileIdOf(joinPath(o.frames.imageDir, name), input) &&
            input == output) {
            return true;
        }
    }
    return false;
}

}  // namespace kelvorpw
