// File names, folders and URLs.

#include "platform/kit/Files.h"

#include <cstdlib>
#include <fstream>
#include <system_error>

#include "platform/kit/UIServices.h"
#include "platform/kit/UserDirs.h"

std::optional<fs::path> fu_openFile(const std::string& title, const std::string& message,
                                    const std::vector<std::string>& availableExtensions,
                                    const std::optional<fs::path>& defaultPath) {
  return uiServices().openFilePanel(title, message, availableExtensions, defaultPath);
}

bool fu_deleteFile(const fs::path& path) {
  std::error_code ec;
  const auto status = fs::symlink_status(path, ec);
  if (ec || !fs::exists(status) || fs::is_directory(status)) return false;
  return fs::remove(path, ec) && !ec;
}

std::string fu_getFileNameFromURL(const fs::path& url) {
  if (!url.has_filename() && url.has_parent_path() && url.parent_path() != url)
    return url.parent_path().filename().string();  // "dir/name/" -> "name"
  return url.filename().string();
}

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percentDecode(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
        hexValue(text[i + 2]) >= 0) {
      out += char(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

std::string fu_stripFileAtBegnning(const std::string& text) {
  constexpr std::string_view kScheme = "file://";
  if (text.rfind(kScheme, 0) == 0) {
    std::string rest = text.substr(kScheme.size());
    if (!rest.empty() && rest[0] != '/') {  // "file://host/path": drop the host
      const auto slash = rest.find('/');
      rest = slash == std::string::npos ? std::string() : rest.substr(slash);
    }
    return percentDecode(rest);
  }
  if (text.rfind("file:/", 0) == 0) return percentDecode(text.substr(5));
  return text;
}

fs::path fu_getDocumentsDirectory() {
  const fs::path home = ud_homeDirectory();
  // The desktop's own setting, as xdg-user-dirs writes it: XDG_DOCUMENTS_DIR="$HOME/Docs"
  std::ifstream dirs(ud_xdgBaseDirectory("XDG_CONFIG_HOME", ".config") / "user-dirs.dirs");
  for (std::string line; std::getline(dirs, line);) {
    constexpr std::string_view kKey = "XDG_DOCUMENTS_DIR=\"";
    if (line.rfind(kKey, 0) != 0 || line.back() != '"') continue;
    std::string value = line.substr(kKey.size(), line.size() - kKey.size() - 1);
    if (value.rfind("$HOME", 0) == 0) return home.string() + value.substr(5);
    if (!value.empty() && value[0] == '/') return value;
  }
  return home / "Documents";
}

fs::path fu_getApplicationSupportFolderURL(bool user) {
  (void)user;  // there is no system-wide folder we may write to; both are the user's
  fs::path folder = ud_xdgBaseDirectory("XDG_DATA_HOME", ".local/share") / "vexlo";
  std::error_code ec;
  fs::create_directories(folder, ec);
  return folder;
}

std::string fu_fileURLString(const fs::path& path) {
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  if (ec) absolute = path;
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  for (unsigned char c : absolute.lexically_normal().string()) {
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                            (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                            c == '~' || c == '/';
    if (unreserved) {
      url += char(c);
    } else {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 15];
    }
  }
  return url;
}

namespace FUName {

fs::path addSuffix(const fs::path& url, const std::string& suffix, bool rename) {
  const fs::path dir = url.parent_path();
  const std::string stem = url.stem().string();
  const std::string ext = url.extension().string();
  fs::path candidate = dir / (stem + suffix + ext);
  if (!rename) return candidate;
  for (unsigned n = 2;; ++n) {
    std::error_code ec;
    // symlink_status: a dangling link also takes the name.
    if (!fs::exists(fs::symlink_status(candidate, ec))) return candidate;
    candidate = dir / (stem + suffix + " " + std::to_string(n) + ext);
  }
}

}  // namespace FUName
