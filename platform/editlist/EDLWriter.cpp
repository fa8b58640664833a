#include "platform/editlist/EDLWriter.h"

#include <algorithm>
#include <filesystem>

#include "platform/kit/Utf8.h"

namespace {

// CMX 3600 allows 70 characters of title.
constexpr std::size_t kTitleCharacters = 70;
constexpr std::size_t kReelCharacters = 8;

std::string eventNumber(std::size_t number) {
  std::string digits = std::to_string(number);
  if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
  return digits;
}

// At most `characters` code points of well-formed UTF-8 text.
std::string firstCharacters(const std::string& text, std::size_t characters) {
  std::size_t at = 0;
  for (std::size_t count = 0; at < text.size() && count < characters; ++count) {
    const std::size_t length = utf8SequenceLength(text, at);
    at += length > 0 ? length : 1;
  }
  return text.substr(0, at);
}

std::string header(const EditListMedia& media) {
  std::string out = "TITLE: " + firstCharacters(EditList::oneLine(media.name), kTitleCharacters);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  out += '\n';
  out += EditList::countsDropFrame(media.rate, media.dropFrame) ? "FCM: DROP FRAME\n"
                                                                 : "FCM: NON-DROP FRAME\n";
  out += '\n';
  return out;
}

// "001  REEL     V     C        src-in src-out rec-in rec-out" and the clip name; with a
// dissolve length "D    012 " in place of "C        ".
void appendEvent(std::string& out, std::size_t number, const std::string& reel,
                 const EditListMedia& media, std::int64_t sourceIn, std::int64_t sourceOut,
                 std::int64_t recordIn, std::int64_t recordOut, std::int64_t dissolve = 0) {
  const auto tc = [&](std::int64_t frame) {
    return EditList::timecode(frame, media.rate, media.dropFrame);
  };
  std::string paddedReel = reel;
  paddedReel.resize(std::max(paddedReel.size(), kReelCharacters), ' ');
  std::string edit = "C        ";
  if (dissolve > 0) {
    std::string length = std::to_string(std::min<std::int64_t>(dissolve, 999));
    length.insert(0, 3 - length.size(), '0');
    edit = "D    " + length + ' ';
  }
  out += eventNumber(number) + "  " + paddedReel + " V     " + edit + tc(sourceIn) + ' ' +
         tc(sourceOut) + ' ' + tc(recordIn) + ' ' + tc(recordOut) + '\n';
  out += "* FROM CLIP NAME: " + EditList::oneLine(media.name) + '\n';
}

}  // namespace

namespace EDLWriter {

std::string reelName(const std::string& fileName) {
  const std::string stem = std::filesystem::path(fileName).stem().string();
  std::string reel;
  for (char c : stem) {
    // ASCII only, whatever the locale says is a letter.
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')
      reel += c;
    if (reel.size() == kReelCharacters) break;
  }
  return reel.empty() ? "AX" : reel;
}

std::string timelineDocument(const EditListMedia& media, const std::vector<FrameRange>& shots,
                             std::int64_t recordStart) {
  return timelineDocument(media, shots, recordStart, {}, TransitionElements::markers);
}

std::string timelineDocument(const EditListMedia& media, const std::vector<FrameRange>& shots,
                             std::int64_t recordStart,
                             const std::vector<EditListTransition>& transitions,
                             TransitionElements as) {
  std::string out = header(media);
  const std::string reel = reelName(media.name);
  // The record side follows the file frame for frame: frame n is recordStart + n.
  const auto record = [&](std::int64_t frame) { return recordStart + frame; };
  std::vector<const EditListTransition*> dissolveInto(shots.size(), nullptr);
  std::vector<std::vector<const EditListTransition*>> locators(shots.size());
  for (const EditListTransition& t : transitions) {
    std::size_t k = 0;
    while (k < shots.size() && shots[k].first != t.edit) ++k;
    const bool fits = k > 0 && k < shots.size() && t.first > shots[k - 1].first &&
                      t.last < shots[k].end && !dissolveInto[k];
    if (as == TransitionElements::transitions && fits) {
      dissolveInto[k] = &t;
      continue;
    }
    for (std::size_t c = 0; c < shots.size(); ++c)
      if (t.first >= shots[c].first && t.first < shots[c].end) {
        locators[c].push_back(&t);
        break;
      }
  }
  std::size_t number = 0;
  for (std::size_t k = 0; k < shots.size(); ++k) {
    // A shot dissolved into begins with its transition; the one before ends there.
    const std::int64_t first = dissolveInto[k] ? dissolveInto[k]->first : shots[k].first;
    const std::int64_t end =
        k + 1 < shots.size() && dissolveInto[k + 1] ? dissolveInto[k + 1]->first : shots[k].end;
    ++number;
    if (const EditListTransition* t = dissolveInto[k]) {
      appendEvent(out, number, reel, media, media.startFrame + first, media.startFrame + first,
                  record(first), record(first));
      appendEvent(out, number, reel, media, media.startFrame + first, media.startFrame + end,
                  record(first), record(end), t->frames());
    } else {
      appendEvent(out, number, reel, media, media.startFrame + first, media.startFrame + end,
                  record(first), record(end));
    }
    for (const EditListTransition* t : locators[k]) {
      out += "* LOC: " + EditList::timecode(record(t->first), media.rate, media.dropFrame) + ' ' +
             std::string(kTransitionMarkerColor) + "  " + EditList::oneLine(t->name) + '\n';
    }
    out += '\n';
  }
  return out;
}

std::string markersDocument(const EditListMedia& media,
                            const std::vector<std::int64_t>& markerFrames,
                            std::int64_t recordStart, const std::string& color) {
  std::string out = header(media);
  appendEvent(out, 1, reelName(media.name), media, media.startFrame,
              media.startFrame + media.frameCount, recordStart, recordStart + media.frameCount);
  std::string paddedColor = color;
  paddedColor.resize(std::max<std::size_t>(paddedColor.size(), 7), ' ');
  for (std::int64_t n : markerFrames) {
    out += "* LOC: " + EditList::timecode(recordStart + n, media.rate, media.dropFrame) + ' ' +
           paddedColor + " Cut at " + std::to_string(n) + '\n';
  }
  return out;
}

std::string markersDocument(const EditListMedia& media, const std::vector<EditListMarker>& markers,
                            std::int64_t recordStart, const std::string& color) {
  std::string out = header(media);
  appendEvent(out, 1, reelName(media.name), media, media.startFrame,
              media.startFrame + media.frameCount, recordStart, recordStart + media.frameCount);
  for (const EditListMarker& m : markers) {
    std::string paddedColor = m.color.empty() ? color : m.color;
    paddedColor.resize(std::max<std::size_t>(paddedColor.size(), 7), ' ');
    out += "* LOC: " + EditList::timecode(recordStart + m.frame, media.rate, media.dropFrame) +
           ' ' + paddedColor + ' ' + EditList::oneLine(m.name) + '\n';
  }
  return out;
}

}  // namespace EDLWriter
