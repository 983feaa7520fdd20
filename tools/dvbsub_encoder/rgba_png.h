#pragma once

// Reading and writing 8-bit RGBA PNG files (red, green, blue, alpha bytes, top line first),
// through libpng.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace velvica::png {

struct RgbaPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;  // width * height * 4
};

// False with `error` set when the file cannot be written.
bool WriteRgbaPng(const std::filesystem::path& path, const std::uint8_t* rgba, int width,
                  int height, std::string& error);

// False with `error` set when the file cannot be read as a PNG.
bool ReadRgbaPng(const std::filesystem::path& path, RgbaPicture& picture, std::string& error);

}  // namespace velvica::png
