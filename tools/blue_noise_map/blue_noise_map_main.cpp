// Writes the blue-noise threshold map's source file: blue-noise-map FILE
#include <cstdio>

#include "blue_noise_map.h"

// Exits with 2 on a wrong argument count, 1 when the file can't be written, 0 once it is closed.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: kelvorpw-blue-noise-map FILE\n");
        return 2;
    }
    const std::string text = kelvorpw::blueNoiseMapSource(kelvorpw::makeBlueNoiseRanks());
    std::FILE* f = std::fopen(argv[1], "wb");
    // fclose flushes what is still buffered, so a full disk may show up only in its result.
    if (f == nullptr || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
