#pragma once
// Shared by the media tests: fixture lookup with a clear skip, and frame times as the
// analysis computes them.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>

#include <unistd.h>

#include "FixtureCatalog.h"

// The path of a fixture; the test fails when the fixture tool has not written it.
inline std::filesystem::path requireFixture(const std::string& name) {
  const std::filesystem::path path = fixturePath(name);
  EXPECT_TRUE(std::filesystem::exists(path)) << path << " is missing: run vexlo-fixtures";
  return path;
}

// Test names and failure messages show the fixture's name.
inline void PrintTo(const FixtureInfo& info, std::ostream* out) { *out << info.name; }

inline double fpsOf(const FixtureInfo& info) { return double(info.fpsNum) / double(info.fpsDen); }

// Frame f at f / fps, computed in doubles the way the analysis does.
inline double frameTime(const FixtureInfo& info, std::int64_t f) { return double(f) / fpsOf(info); }

// A fresh empty folder under the test temp dir, removed by its destructor.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& name)
      : path_(std::filesystem::temp_directory_path() /
              ("vexlo-media-" + name + "-" + std::to_string(::getpid()) + "-" +
               std::to_string(counter()++))) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  static int& counter() {
    static int n = 0;
    return n;
  }
  std::filesystem::path path_;
};
