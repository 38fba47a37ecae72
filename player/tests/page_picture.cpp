/*
 * Reads pictures as rows of grey values from 0 to 255, either from a PNG or from a memory dump
 * with its palette. Both functions report failure as an empty vector.
 */
#include "page_picture.h"

#include <png.h>

namespace kelvorpw::test {

namespace {
constexpr int kPageBytes = 24576;  // 256 x 192 pixels, two a byte
}  // namespace

std::vector<std::uint8_t> readGreyPng(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    std::vector<std::uint8_t> grey;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return grey;
    // Set before PNG_IMAGE_SIZE, which works out the buffer size from it.
    image.format = PNG_FORMAT_GRAY;
    grey.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, grey.data(), 0, nullptr)) grey.clear();
    png_image_free(&image);
    return grey;
}

std::vector<int> pictureOfDump(const std::vector<std::uint8_t>& dump) {
    std::vector<int> pic;
    if (dump.size() != 1 + 32 + kPageBytes) return pic;
    int grey[16];
    for (int e = 0; e < 16; ++e) {
        int first = dump[1 + 2 * e], second = dump[2 + 2 * e];
        int red = (first >> 4) & 7, blue = first & 7, green = second & 7;
        // Widens 3 bits to 8 by repeating them: 5 gives 160 + 20 + 2 = 182, and 7 gives 255. A
        // coloured entry becomes -1, which no grey equals.
        grey[e] = (red == green && green == blue) ? ((green << 5) | (green << 2) | (green >> 1)) : -1;
    }
    const std::uint8_t* page = dump.data() + 33;
    pic.resize(2 * kPageBytes);
    for (int i = 0; i < kPageBytes; ++i) {
        // The high nibble is the left pixel.
        pic[2 * i] = grey[page[i] >> 4];
        pic[2 * i + 1] = grey[page[i] & 15];
    }
    return pic;
}

}  // namespace kelvorpw::test
