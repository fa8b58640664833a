#pragma once
// File helpers. Paths are std::filesystem::path; a "URL" in the interfaces is a path.

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

// Asks the user for a file (through the UI services; headless: absent).
std::optional<fs::path> fu_openFile(const std::string& title, const std::string& message,
                                    const std::vector<std::string>& availableExtensions,
                                    const std::optional<fs::path>& defaultPath = std::nullopt);
bool fu_deleteFile(const fs::path& path);  // false when it did not exist or could not be removed
std::string fu_getFileNameFromURL(const fs::path& url);  // last path component
std::string fu_stripFileAtBegnning(const std::string& text);  // "file://..." -> path text
fs::path fu_getDocumentsDirectory();
// $XDG_DATA_HOME/vexlo (default ~/.local/share/vexlo), created when missing.
fs::path fu_getApplicationSupportFolderURL(bool user = true);
// The absolute file:// URL of a path, percent-encoded as UTF-8 (space -> %20).
std::string fu_fileURLString(const fs::path& path);

namespace FUName {
// "dir/name.ext" -> "dir/name<suffix>.ext". With rename true the result is a name that
// does not exist yet: "name<suffix> 2.ext", "name<suffix> 3.ext"... when it is taken.
fs::path addSuffix(const fs::path& url, const std::string& suffix, bool rename);
}  // namespace FUName

namespace QXXML {
// Writes atomically (temporary file beside it, then rename); false on failure, and
// then an earlier file at url is left as it was and *error (when given) says why.
bool writeXMLStringToFile(const std::string& xml, const fs::path& url,
                          std::error_code* error = nullptr);
}  // namespace QXXML

// Why a write was refused although the system would have allowed it: what is in the
// target's place is not ours to replace. Their messages are sentences for the user.
enum class WriteRefusal {
  namedPipe = 1,  // a FIFO
  device,         // a character or block device
  socket,
  inputFile,      // the very file being read (same device and inode), under any name
};
const std::error_category& fu_writeRefusalCategory();
std::error_code make_error_code(WriteRefusal refusal);
namespace std {
template <>
struct is_error_code_enum<WriteRefusal> : true_type {};
}  // namespace std

// Whether two paths name one file: same device and inode, links followed. False when either
// cannot be read.
bool fu_sameFile(const fs::path& a, const fs::path& b);

// Writes any text file atomically, as QXXML does: a temporary file beside the target (a short
// hidden name, Temporaries.h), synced, then renamed over the target. A symbolic link at the
// target is replaced by the file, never written through: what it points to stays as it was.
// A file that is one of neverReplace (by identity: a hard link or a link to it counts) is
// refused. On failure *error (when given) holds the reason: the system's (no space left,
// permission denied, a read-only file system, is_a_directory for a folder) or a WriteRefusal.
bool fu_writeFileAtomically(const fs::path& url, const std::string& contents,
                            std::error_code* error = nullptr,
                            const std::vector<fs::path>& neverReplace = {});

struct ShellResult {
  int exitStatus = -1;  // -1 when the program could not be started
  std::string output;   // standard output (empty with ignoreOut)
};
// Runs a program with fork/exec, never through a shell; waits for it.
ShellResult shell(const std::string& launchPath, const std::vector<std::string>& arguments,
                  bool ignoreOut = false);
