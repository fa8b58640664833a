// File names, URLs, atomic writes, folders and running programs.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <ostream>

#include "kit_TestFolders.h"
#include "platform/kit/Files.h"
#include "platform/kit/UIServices.h"

namespace {

using kittest::readFile;
using kittest::writeFile;

struct SuffixCase {
  std::string url, suffix, expected;
};

void PrintTo(const SuffixCase& c, std::ostream* os) {
  *os << c.url << " + " << c.suffix;
}

class AddSuffixTest : public testing::TestWithParam<SuffixCase> {};

TEST_P(AddSuffixTest, PutsTheSuffixBeforeTheExtension) {
  const auto& c = GetParam();
  EXPECT_EQ(FUName::addSuffix(c.url, c.suffix, false), fs::path(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Names, AddSuffixTest,
    testing::Values(SuffixCase{"/v/clip.mov", "_temp", "/v/clip_temp.mov"},
                    SuffixCase{"/v/my clip.mp4", "_temp", "/v/my clip_temp.mp4"},
                    SuffixCase{"/v/archive.tar.gz", "_x", "/v/archive.tar_x.gz"},
                    SuffixCase{"/v/noext", "_temp", "/v/noext_temp"},
                    SuffixCase{"clip.mov", "_temp", "clip_temp.mov"}));

TEST(AddSuffixRenameTest, GivesTheFirstFreeName) {
  kittest::TempFolder folder;
  const auto video = folder / "clip.mov";
  EXPECT_EQ(FUName::addSuffix(video, "_temp", true), folder / "clip_temp.mov");
  writeFile(folder / "clip_temp.mov", "taken");
  EXPECT_EQ(FUName::addSuffix(video, "_temp", true), folder / "clip_temp 2.mov");
  writeFile(folder / "clip_temp 2.mov", "taken");
  fs::create_symlink(folder / "nowhere", folder / "clip_temp 3.mov");  // dangling: still taken
  EXPECT_EQ(FUName::addSuffix(video, "_temp", true), folder / "clip_temp 4.mov");
  // The source itself is never a free name: ".mov" with an empty suffix.
  writeFile(video, "source");
  EXPECT_EQ(FUName::addSuffix(video, "", true), folder / "clip 2.mov");
}

struct UrlCase {
  std::string path, url;
};

void PrintTo(const UrlCase& c, std::ostream* os) {
  *os << c.path;
}

class FileURLTest : public testing::TestWithParam<UrlCase> {};

TEST_P(FileURLTest, EncodesEveryByteOutsideTheUnreservedSetAndReadsBack) {
  const auto& c = GetParam();
  EXPECT_EQ(fu_fileURLString(c.path), c.url);
  EXPECT_EQ(fu_stripFileAtBegnning(c.url), c.path);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, FileURLTest,
    testing::Values(UrlCase{"/tmp/clip.mov", "file:///tmp/clip.mov"},
                    UrlCase{"/tmp/my clip.mov", "file:///tmp/my%20clip.mov"},
                    UrlCase{"/tmp/Caf\xC3\xA9/\xE6\x98\xA0.mov",
                            "file:///tmp/Caf%C3%A9/%E6%98%A0.mov"},
                    UrlCase{"/tmp/#1 100%.mov", "file:///tmp/%231%20100%25.mov"},
                    UrlCase{"/tmp/a?b&c=d+e.mov", "file:///tmp/a%3Fb%26c%3Dd%2Be.mov"},
                    UrlCase{"/tmp/keep-._~.mov", "file:///tmp/keep-._~.mov"}));

TEST(FileURLTest, RelativePathsBecomeAbsolute) {
  EXPECT_EQ(fu_fileURLString("clip.mov"), fu_fileURLString(fs::current_path() / "clip.mov"));
}

TEST(StripFileTest, HandlesHostsAndLeavesPlainPathsAlone) {
  EXPECT_EQ(fu_stripFileAtBegnning("file://localhost/tmp/a%20b.mov"), "/tmp/a b.mov");
  EXPECT_EQ(fu_stripFileAtBegnning("file:/tmp/x.mov"), "/tmp/x.mov");
  EXPECT_EQ(fu_stripFileAtBegnning("/tmp/100%25.mov"), "/tmp/100%25.mov");  // not a URL
  EXPECT_EQ(fu_stripFileAtBegnning("file:///tmp/bad%zz%2"), "/tmp/bad%zz%2");
}

TEST(FileNameTest, LastComponent) {
  EXPECT_EQ(fu_getFileNameFromURL("/v/my clip.mov"), "my clip.mov");
  EXPECT_EQ(fu_getFileNameFromURL("/v/folder/"), "folder");
  EXPECT_EQ(fu_getFileNameFromURL("clip.mov"), "clip.mov");
}

TEST(DeleteFileTest, DeletesFilesOnly) {
  kittest::TempFolder folder;
  writeFile(folder / "a.wav", "x");
  fs::create_directory(folder / "dir");
  EXPECT_TRUE(fu_deleteFile(folder / "a.wav"));
  EXPECT_FALSE(fs::exists(folder / "a.wav"));
  EXPECT_FALSE(fu_deleteFile(folder / "a.wav"));
  EXPECT_FALSE(fu_deleteFile(folder / "dir"));
  EXPECT_TRUE(fs::is_directory(folder / "dir"));
}

TEST(AtomicWriteTest, WritesAndReplacesLeavingNoTemporaryFile) {
  kittest::TempFolder folder;
  const auto target = folder / "clip.fcpxml";
  ASSERT_TRUE(QXXML::writeXMLStringToFile("<fcpxml/>", target));
  EXPECT_EQ(readFile(target), "<fcpxml/>");
  ::chmod(target.c_str(), 0640);
  ASSERT_TRUE(QXXML::writeXMLStringToFile("<fcpxml version=\"1.8\"/>", target));
  EXPECT_EQ(readFile(target), "<fcpxml version=\"1.8\"/>");
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(kittest::countEntries(folder.path()), 1);
}

// A link at the target is replaced by the new file, never written through: the file or
// folder it names stays as it was. A target that is the input (through a link, a hard link or
// a linked folder) is refused with that reason, and nothing changes.
TEST(AtomicWriteTest, ALinkIsReplacedNeverFollowedAndTheInputIsNeverWrittenOver) {
  kittest::TempFolder folder;
  const fs::path video = folder / "clip.mp4";
  writeFile(video, "the video");
  writeFile(folder / "other.txt", "another file");
  fs::create_directory(folder / "dir");
  fs::create_directory_symlink(folder.path(), folder / "linked");
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;  // puts something at the target
    bool written;                               // else refused as the input
  };
  const Case cases[] = {
      {"link to the video", [&](const fs::path& t) { fs::create_symlink("clip.mp4", t); }, false},
      {"absolute link to the video", [&](const fs::path& t) { fs::create_symlink(video, t); }, false},
      {"link to another file", [&](const fs::path& t) { fs::create_symlink("other.txt", t); }, true},
      {"link to a folder", [&](const fs::path& t) { fs::create_symlink("dir", t); }, true},
      {"dangling link", [&](const fs::path& t) { fs::create_symlink("nowhere/none.edl", t); }, true},
      {"link to /dev/null", [&](const fs::path& t) { fs::create_symlink("/dev/null", t); }, true},
      {"hard link to the video", [&](const fs::path& t) { fs::create_hard_link(video, t); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path target = folder / "clip.edl";
    std::error_code ec;
    fs::remove(target, ec);
    c.make(target);
    std::error_code why;
    EXPECT_EQ(fu_writeFileAtomically(target, "TITLE: clip", &why, {video}), c.written) << why.message();
    EXPECT_EQ(readFile(video), "the video");
    EXPECT_EQ(readFile(folder / "other.txt"), "another file");
    EXPECT_TRUE(fs::is_directory(folder / "dir"));
    EXPECT_TRUE(fs::is_empty(folder / "dir"));
    if (c.written) {
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target))) << "the link itself is replaced";
      EXPECT_EQ(readFile(target), "TITLE: clip");
    } else {
      EXPECT_EQ(why, WriteRefusal::inputFile);
      EXPECT_NE(why.message().find("input file itself"), std::string::npos) << why.message();
    }
    EXPECT_EQ(kittest::countEntries(folder.path()), 5) << "no temporary file left";
  }
  // The video itself, by its own name and through a linked folder.
  for (const fs::path& target : {video, folder / "linked" / "clip.mp4"}) {
    std::error_code why;
    EXPECT_FALSE(fu_writeFileAtomically(target, "TITLE: clip", &why, {video})) << target;
    EXPECT_EQ(why, WriteRefusal::inputFile) << target;
    EXPECT_EQ(readFile(video), "the video");
  }
  EXPECT_TRUE(fu_sameFile(video, folder / "linked" / "clip.mp4"));
  EXPECT_FALSE(fu_sameFile(video, folder / "other.txt"));
  EXPECT_FALSE(fu_sameFile(video, folder / "missing"));
}

// A name of 250 bytes (the longest a folder takes is 255) is written: the temporary name
// beside it is short.
TEST(AtomicWriteTest, ALongNameIsWritten) {
  kittest::TempFolder folder;
  const fs::path target = folder / (std::string(246, 'n') + ".csv");
  std::error_code why;
  EXPECT_TRUE(fu_writeFileAtomically(target, "frame", &why)) << why.message();
  EXPECT_EQ(readFile(target), "frame");
  EXPECT_EQ(kittest::countEntries(folder.path()), 1);
}

TEST(AtomicWriteTest, AFailedWriteKeepsTheOldFileAndLeavesNoTemporaryFile) {
  kittest::TempFolder folder;
  const auto target = folder / "clip.fcpxml";
  writeFile(target, "earlier export");
  std::error_code why;
  {
    kittest::ScopedFileSizeLimit diskFull(1024);
    EXPECT_FALSE(QXXML::writeXMLStringToFile(std::string(100000, 'x'), target, &why));
  }
  EXPECT_EQ(why, std::errc::file_too_large) << "the system's reason, not that of the clean-up";
  EXPECT_EQ(readFile(target), "earlier export");
  EXPECT_EQ(kittest::countEntries(folder.path()), 1);
}

TEST(AtomicWriteTest, ImpossibleTargetsGiveFalseAndSayWhy) {
  kittest::TempFolder folder;
  fs::create_directory(folder / "dir");
  ASSERT_EQ(::mkfifo((folder / "pipe.csv").c_str(), 0600), 0);
  const struct {
    fs::path target;
    std::error_code reason;
    const char* said;  // in the message
  } cases[] = {
      {folder / "dir", std::make_error_code(std::errc::is_a_directory), "directory"},  // never replaced
      {folder / "pipe.csv", WriteRefusal::namedPipe, "a named pipe (FIFO) is in its place"},
      {"/dev/null", WriteRefusal::device, "a device is in its place"},
      {folder / "missing" / "x.xml", std::make_error_code(std::errc::no_such_file_or_directory), "No such"},
      {"", std::make_error_code(std::errc::invalid_argument), "Invalid"},
  };
  for (const auto& c : cases) {
    std::error_code why;
    EXPECT_FALSE(fu_writeFileAtomically(c.target, "x", &why)) << c.target;
    EXPECT_EQ(why, c.reason) << c.target << ": " << why.message();
    EXPECT_NE(why.message().find(c.said), std::string::npos) << why.message();
  }
  EXPECT_TRUE(fs::is_directory(folder / "dir"));
  EXPECT_TRUE(fs::is_fifo(folder / "pipe.csv"));
  EXPECT_EQ(kittest::countEntries(folder.path()), 2);
}

TEST(AtomicWriteTest, AReadOnlyFolderGivesFalseAndKeepsTheOldFile) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  kittest::TempFolder folder;
  writeFile(folder / "a.xml", "old");
  fs::permissions(folder.path(), fs::perms::owner_read | fs::perms::owner_exec);
  std::error_code why;
  EXPECT_FALSE(QXXML::writeXMLStringToFile("new", folder / "a.xml", &why));
  EXPECT_EQ(why, std::errc::permission_denied);
  EXPECT_EQ(readFile(folder / "a.xml"), "old");
}

TEST(FoldersTest, ApplicationSupportFollowsXdgDataHomeAndIsCreated) {
  kittest::TempFolder folder;
  kittest::ScopedEnv data("XDG_DATA_HOME", folder.path().string());
  const auto support = fu_getApplicationSupportFolderURL(true);
  EXPECT_EQ(support, folder / "vexlo");
  EXPECT_TRUE(fs::is_directory(support));
}

TEST(FoldersTest, DocumentsComesFromTheUserDirsFileOrHome) {
  kittest::TempFolder folder;
  kittest::ScopedEnv home("HOME", folder.path().string());
  kittest::ScopedEnv config("XDG_CONFIG_HOME", (folder / "config").string());
  EXPECT_EQ(fu_getDocumentsDirectory(), folder / "Documents");
  fs::create_directories(folder / "config");
  writeFile(folder / "config" / "user-dirs.dirs",
            "# written by xdg-user-dirs-update\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
  EXPECT_EQ(fu_getDocumentsDirectory(), folder / "Dokumente");
}

class PanelAnswer : public UIServices {
 public:
  std::optional<fs::path> openFilePanel(const std::string& title, const std::string& message,
                                        const std::vector<std::string>& extensions,
                                        const std::optional<fs::path>& defaultPath) override {
    asked = title + "|" + message + "|" + std::to_string(extensions.size()) + "|" +
            defaultPath.value_or("").string();
    return fs::path("/films/chosen.mov");
  }
  std::string asked;
};

TEST(OpenFileTest, AsksThePanelOfTheUIServicesHeadlessNobody) {
  EXPECT_EQ(fu_openFile("Open Video", "Select", {"mov", "mp4"}), std::nullopt);
  auto panel = std::make_shared<PanelAnswer>();
  auto previous = setUIServices(panel);
  EXPECT_EQ(fu_openFile("Open Video", "Select", {"mov", "mp4"}, fs::path("/docs")),
            fs::path("/films/chosen.mov"));
  EXPECT_EQ(panel->asked, "Open Video|Select|2|/docs");
  setUIServices(previous);
}

TEST(ShellTest, PassesEachArgumentAsItIsAndCapturesTheOutput) {
  const auto r = shell("/usr/bin/printf", {"[%s]\\n", "two words", "$HOME;|*", ""});
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.output, "[two words]\n[$HOME;|*]\n[]\n");
}

TEST(ShellTest, ExitStatusIgnoredOutputAndPathLookup) {
  EXPECT_EQ(shell("/bin/sh", {"-c", "exit 3"}).exitStatus, 3);
  const auto quiet = shell("/usr/bin/printf", {"noise"}, true);
  EXPECT_EQ(quiet.exitStatus, 0);
  EXPECT_EQ(quiet.output, "");
  EXPECT_EQ(shell("printf", {"found"}).output, "found");  // a bare name is looked up in PATH
}

TEST(ShellTest, AProgramThatCannotStartGivesMinusOne) {
  kittest::TempFolder folder;
  writeFile(folder / "not-executable", "#!/bin/sh\n");
  for (const auto& program : {(folder / "missing").string(), (folder / "not-executable").string(),
                              folder.path().string(), std::string()})
    EXPECT_EQ(shell(program, {}).exitStatus, -1) << program;
}

TEST(ShellTest, OutputLargerThanAPipeDoesNotBlock) {
  const auto r = shell("/usr/bin/head", {"-c", "1000000", "/dev/zero"});
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.output.size(), 1000000u);
}

}  // namespace
