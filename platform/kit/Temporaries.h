#pragma once
// Our temporary files: short hidden names that carry the id of the process writing them, the
// list of those this process holds now (removed at once when it ends on a signal), and the
// sweep of those a process that no longer runs left behind.
//
// A name is ".vx-<pid>-<8 letters or digits><suffix>", short whatever the destination's name
// (a 250-byte file name leaves no room for a longer temporary beside it). Earlier versions
// used ".<name>.partial-<pid>-<n>" and ".<name>.tmp-<8 letters or digits>"; the sweep knows
// those too.

#include <filesystem>
#include <optional>
#include <string>

namespace Temporaries {

namespace fs = std::filesystem;

// ".vx-<pid>-<random>" + suffix (".tmp", ".mov"...); a fresh random part on every call.
std::string makeName(const std::string& suffix = ".tmp");

// The process that made a temporary of this name (either pattern with an id); absent for
// any other name.
std::optional<long> ownerOf(const std::string& fileName);

// Removes the temporaries in the folder that are ours and stale: our name pattern, a regular
// file of this user, made by a process that no longer exists (a process of another user
// still counts as running). An old name without a process id counts as stale once it is a day
// old. Returns how many were removed.
int removeStale(const fs::path& folder);
// removeStale, the first time this process writes into the folder (a batch of many videos in
// one folder reads it once).
void removeStaleOnce(const fs::path& folder);

// The temporaries this process is writing: each one from its creation until it is moved into
// place or removed.
void hold(const fs::path& path);
void release(const fs::path& path);
// Removes every temporary still held; for a process that ends on a signal before its writers
// could clean up. Safe to call from any thread.
void removeHeld();

}  // namespace Temporaries
