// openWithDefaultApplication: the desktop's opener (xdg-open) gets the file as one argument,
// without a shell, and the caller does not wait for it. A stand-in opener in PATH records
// what it was given.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "kit_TestFolders.h"
#include "platform/kit/OpenWith.h"

namespace {

using namespace kittest;

TEST(OpenWith, TheOpenerGetsThePathAsOneArgumentAndTheCallerGoesOn) {
  TempFolder folder;
  const std::filesystem::path bin = folder / "bin";
  std::filesystem::create_directory(bin);
  const std::filesystem::path record = folder / "opened.txt";
  // Writes its arguments, one a line, then stays a while as a real application would.
  writeFile(bin / "xdg-open",
            "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + record.string() +
                ".tmp\"\nmv \"" + record.string() + ".tmp\" \"" + record.string() + "\"\nsleep 5\n");
  ::chmod((bin / "xdg-open").c_str(), 0755);
  ScopedEnv path("PATH", bin.string() + ":/usr/bin:/bin");

  const std::filesystem::path document = folder / "Tom & Jerry's \"cut\"; $(rm -rf x).edl";
  writeFile(document, "TITLE: x\n");
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(openWithDefaultApplication(document));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << "did not wait";
  for (int k = 0; k < 200 && !std::filesystem::exists(record); ++k)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  EXPECT_EQ(readFile(record), document.string() + "\n");
}

TEST(OpenWith, AMissingFileOrOpenerIsReported) {
  TempFolder folder;
  EXPECT_FALSE(openWithDefaultApplication(folder / "missing.otio"));
  writeFile(folder / "here.csv", "frame\n");
  ScopedEnv path("PATH", (folder / "empty").string());
  EXPECT_FALSE(openWithDefaultApplication(folder / "here.csv")) << "no xdg-open anywhere";
}

}  // namespace
