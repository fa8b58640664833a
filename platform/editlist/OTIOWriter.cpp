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
  Json clips = Json::array();
  for (const FrameRange& shot : shots) clips.push_back(clip(media, shot.first, shot.end, Json::array()));
  return timeline(media, std::move(clips));
}

std::string markersDocument(const EditListMedia& media,
                            const std::vector<std::int64_t>& markerFrames,
                            const std::string& color) {
  Json markers = Json::array();
  for (std::int64_t n : markerFrames) {
    markers.push_back(Json{{"OTIO_SCHEMA", "Marker.2"},
                           {"metadata", Json::object()},
                           {"name", "Cut at " + std::to_string(n)},
                           {"color", color},
                           {"marked_range", timeRange(media.startFrame + n, 1, media.rate)}});
  }
  Json clips = Json::array({clip(media, 0, media.frameCount, std::move(markers))});
  return timeline(media, std::move(clips));
}

}  // namespace OTIOWriter
