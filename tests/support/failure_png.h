// Pixels a check rejected, saved as a PNG under the build's tests/failures
// folder so the failure can be looked at. Include from one file per program.
#pragma once
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#include <cstdint>
#include <filesystem>
#include <string>

// The path written, or empty when it could not be.
inline std::string save_failure_png(const std::string &name, const uint8_t *rgba, int width, int height, int pitch) {
  std::filesystem::path dir = std::filesystem::path(VANTREL_BINARY_DIR) / "tests" / "failures";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  std::string path = (dir / (name + ".png")).string();
  return stbi_write_png(path.c_str(), width, height, 4, rgba, pitch) ? path : "";
}
