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

// Writes any text file atomically, as QXXML does. On failure *error (when given) holds the
// system's reason: no space left, permission denied, a read-only file system; is_a_directory
// or file_exists when the target is a folder or another kind of file that is not replaced.
bool fu_writeFileAtomically(const fs::path& url, const std::string& contents,
                            std::error_code* error = nullptr);

struct ShellResult {
  int exitStatus = -1;  // -1 when the program could not be started
  std::string output;   // standard output (empty with ignoreOut)
};
// Runs a program with fork/exec, never through a shell; waits for it.
ShellResult shell(const std::string& launchPath, const std::vector<std::string>& arguments,
                  bool ignoreOut = false);
