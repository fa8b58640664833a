// What the session says when the frames a file lists could not all be read.

#include <string>

#include "cuts/Vexlo.h"

// Below half, the cuts found would describe less of the movie than they leave out: the run
// fails. Up to 1 % (at least 3 frames) is what a well-formed file may lose to an open group
// of pictures at its start, or to a frame or two cut at its end: nothing is said. Between the
// two the results stand, with a warning that names both numbers.

std::string Vexlo::partlyUnreadableText(std::int64_t read, std::int64_t listed) {
  return "could read only " + std::to_string(read) + " of the " + std::to_string(listed) +
         " frames of the video (the file is damaged)";
}

std::optional<std::string> Vexlo::missingFramesNote(std::int64_t read, std::int64_t listed) {
  const std::int64_t missing = listed - read;
  if (missing < 3 || missing * 100 <= listed) return std::nullopt;
  return "only " + std::to_string(read) + " of the " + std::to_string(listed) +
         " frames of the video could be read; the cuts cover those";
}
