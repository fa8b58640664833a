#include "platform/editlist/OTIOWriter.h"

#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::ordered_json;

// Keys in the order OpenTimelineIO itself writes them, so a document it rewrites differs
// only where something changed.
Json rationalTime(std::int64_t frames, Rational rate) {
  return Json{{"OTIO_SCHEMA", "RationalTime.1"},
              {"rate", double(rate.num) / double(rate.den)},
              {"value", double(frames)}};
}

Json timeRange(std::int64_t startFrame, std::int64_t frames, Rational rate) {
  return Json{{"OTIO_SCHEMA", "TimeRange.1"},
              {"duration", rationalTime(frames, rate)},
              {"start_time", rationalTime(startFrame, rate)}};
}

Json externalReference(const EditListMedia& media) {
  return Json{{"OTIO_SCHEMA", "ExternalReference.1"},
              {"metadata", Json::object()},
              {"name", media.name},
              {"available_range", timeRange(media.startFrame, media.frameCount, media.rate)},
              {"available_image_bounds", nullptr},
              {"target_url", media.url}};
}

Json clip(const EditListMedia& media, std::int64_t first, std::int64_t end, Json markers) {
  return Json{{"OTIO_SCHEMA", "Clip.2"},
              {"metadata", Json::object()},
              {"name", media.name},
              {"source_range", timeRange(media.startFrame + first, end - first, media.rate)},
              {"effects", Json::array()},
              {"markers", std::move(markers)},
              {"enabled", true},
              {"media_references", Json{{"DEFAULT_MEDIA", externalReference(media)}}},
              {"active_media_reference_key", "DEFAULT_MEDIA"}};
}

Json composition(const char* schema, const std::string& name, Json children) {
  return Json{{"OTIO_SCHEMA", schema},
              {"metadata", Json::object()},
              {"name", name},
              {"source_range", nullptr},
              {"effects", Json::array()},
              {"markers", Json::array()},
              {"enabled", true},
              {"children", std::move(children)}};
}

Json marker(const EditListMedia& media, const EditListMarker& m, const std::string& color) {
  return Json{{"OTIO_SCHEMA", "Marker.2"},
              {"metadata", Json::object()},
              {"name", m.name},
              {"color", color},
              {"marked_range", timeRange(media.startFrame + m.frame, m.frames, media.rate)}};
}

std::string timeline(const EditListMedia& media, Json clips) {
  Json track = composition("Track.1", "V1", std::move(clips));
  track["kind"] = "Video";
  const Json document{
      {"OTIO_SCHEMA", "Timeline.1"},
      {"metadata", Json::object()},
      {"name", media.name},
      {"global_start_time", rationalTime(media.startFrame, media.rate)},
      {"tracks", composition("Stack.1", "tracks", Json::array({std::move(track)}))}};
  // UTF-8 kept as it is (not \u escapes); a byte that is not UTF-8 becomes U+FFFD.
  return document.dump(4, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace

namespace OTIOWriter {

std::string timelineDocument(const EditListMedia& media, const std::vector<FrameRange>& shots) {
  return timelineDocument(media, shots, {}, TransitionElements::markers);
}

std::string timelineDocument(const EditListMedia& media, const std::vector<FrameRange>& shots,
                             const std::vector<EditListTransition>& transitions,
                             TransitionElements as) {
  std::vector<Json> markers(shots.size(), Json::array());
  std::vector<const EditListTransition*> before(shots.size(), nullptr);  // at shot k's start
  for (const EditListTransition& t : transitions) {
    std::size_t k = 0;
    while (k < shots.size() && shots[k].first != t.edit) ++k;
    if (as == TransitionElements::transitions && k > 0 && k < shots.size() && !before[k]) {
      before[k] = &t;
      continue;
    }
    for (std::size_t c = 0; c < shots.size(); ++c)
      if (t.first >= shots[c].first && t.first < shots[c].end) {
        markers[c].push_back(marker(media, {t.first, t.frames(), t.name, kTransitionMarkerColor}, ""));
        break;
      }
  }
  Json children = Json::array();
  for (std::size_t k = 0; k < shots.size(); ++k) {
    if (const EditListTransition* t = before[k]) {
      children.push_back(Json{{"OTIO_SCHEMA", "Transition.1"},
                              {"metadata", Json::object()},
                              {"name", t->name},
                              {"in_offset", rationalTime(t->edit - t->first, media.rate)},
                              {"out_offset", rationalTime(t->last + 1 - t->edit, media.rate)},
                              {"transition_type", "SMPTE_Dissolve"}});
    }
    children.push_back(clip(media, shots[k].first, shots[k].end, std::move(markers[k])));
  }
  return timeline(media, std::move(children));
}

std::string markersDocument(const EditListMedia& media,
                            const std::vector<std::int64_t>& markerFrames,
                            const std::string& color) {
  std::vector<EditListMarker> markers;
  for (std::int64_t n : markerFrames) markers.push_back({n, 1, "Cut at " + std::to_string(n), ""});
  return markersDocument(media, markers, color);
}

std::string markersDocument(const EditListMedia& media, const std::vector<EditListMarker>& markers,
                            const std::string& color) {
  Json list = Json::array();
  for (const EditListMarker& m : markers)
    list.push_back(marker(media, m, color));
  Json clips = Json::array({clip(media, 0, media.frameCount, std::move(list))});
  return timeline(media, std::move(clips));
}

}  // namespace OTIOWriter
