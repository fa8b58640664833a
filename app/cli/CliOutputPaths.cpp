#include "app/cli/CliOutputPaths.h"

#include <sys/stat.h>

#include <map>
#include <utility>

namespace fs = std::filesystem;

namespace {

using Identity = std::pair<dev_t, ino_t>;

std::optional<Identity> identityOf(const fs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return std::nullopt;
  return Identity{st.st_dev, st.st_ino};
}

fs::path absoluteNormal(const fs::path& path) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec);
  return (ec ? path : absolute).lexically_normal();
}

// The video's path below the root, or absent when it is not below it. Compared as written
// first, then with links resolved (/data -> /mnt/archive).
std::optional<fs::path> below(const fs::path& video, const fs::path& root) {
  const auto relative = [](const fs::path& file, const fs::path& base) -> std::optional<fs::path> {
    const fs::path rel = file.lexically_relative(base);
    if (rel.empty() || *rel.begin() == ".." || rel == ".") return std::nullopt;
    return rel;
  };
  if (auto rel = relative(absoluteNormal(video), absoluteNormal(root))) return rel;
  std::error_code ec1, ec2;
  const fs::path realVideo = fs::weakly_canonical(video, ec1), realRoot = fs::weakly_canonical(root, ec2);
  if (ec1 || ec2) return std::nullopt;
  return relative(realVideo, realRoot);
}

// "clip.mp4" -> "clip": the name without its last extension.
fs::path withoutExtension(const fs::path& file) {
  fs::path stem = file;
  stem.replace_extension();
  return stem;
}

}  // namespace

fs::path exportPath(const fs::path& stem, const std::string& extension) {
  return fs::path(stem.string() + "." + extension);
}

std::vector<CliOutputPlan> planOutputs(const std::vector<CliInput>& inputs, const CliOutputRoots& roots,
                                       const std::vector<std::string>& extensions) {
  std::vector<CliOutputPlan> plans(inputs.size());
  // The stems given out so far, with the video (its identity, and its path for the notice).
  std::map<fs::path, std::pair<std::optional<Identity>, std::string>> taken;
  for (std::size_t k = 0; k < inputs.size(); ++k) {
    const CliInput& input = inputs[k];
    CliOutputPlan& plan = plans[k];
    if (input.error) continue;
    const fs::path video = absoluteNormal(input.path);
    fs::path stem;
    if (!roots.outputDir) {
      stem = withoutExtension(video);
    } else if (roots.relativeTo) {
      const std::optional<fs::path> rel = below(input.path, *roots.relativeTo);
      if (!rel) {
        plan.error = "is not below --relative-to " + roots.relativeTo->string();
        continue;
      }
      stem = absoluteNormal(*roots.outputDir) / withoutExtension(*rel);
    } else {
      stem = absoluteNormal(*roots.outputDir) / withoutExtension(video.filename());
    }
    const std::optional<Identity> identity = identityOf(video);
    fs::path chosen = stem;
    for (int n = 2;; ++n) {
      const auto found = taken.find(chosen);
      if (found == taken.end()) break;
      // The same file twice (also under another path) writes its own exports again.
      if (identity && found->second.first == identity) break;
      if (chosen == stem) {
        // The notice names the first export, as the user would look for it.
        const std::string first = extensions.empty() ? "" : extensions.front();
        plan.notice = exportPath(stem, first).filename().string() + " is the export of " + found->second.second +
                      " in this run";
      }
      chosen = fs::path(stem.string() + " " + std::to_string(n));
    }
    if (plan.notice && !extensions.empty())
      *plan.notice += "; writing " + exportPath(chosen, extensions.front()).filename().string() + " instead";
    taken.emplace(chosen, std::make_pair(identity, input.path));
    plan.stem = chosen;
  }
  return plans;
}

bool exportsAreNewer(const fs::path& video, const fs::path& stem, const std::vector<std::string>& extensions) {
  struct stat source {};
  if (extensions.empty() || ::stat(video.c_str(), &source) != 0) return false;
  for (const std::string& extension : extensions) {
    struct stat done {};
    const fs::path file = exportPath(stem, extension);
    if (::lstat(file.c_str(), &done) != 0 || !S_ISREG(done.st_mode)) return false;
    const bool newer = done.st_mtim.tv_sec > source.st_mtim.tv_sec ||
                       (done.st_mtim.tv_sec == source.st_mtim.tv_sec && done.st_mtim.tv_nsec > source.st_mtim.tv_nsec);
    if (!newer) return false;
  }
  return true;
}
