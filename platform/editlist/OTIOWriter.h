#pragma once
// OpenTimelineIO documents (.otio, JSON) of one media file, in the schema versions that
// OpenTimelineIO 0.15 and every later release read natively: Timeline.1, Stack.1,
// Track.1, Clip.2 (media_references), ExternalReference.1, Marker.2, TimeRange.1 and
// RationalTime.1. Every RationalTime counts whole frames (value) at the file's exact rate
// (rate as a double: 30000/1001 is 29.97002997002997), and every time is in the file's
// timecode: frame n of the file is startFrame + n.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/editlist/EditList.h"

namespace OTIOWriter {

// A timeline whose one video track ("V1") holds one clip per shot, in order, each an
// ExternalReference to media.url (its available range the whole file) cut to the shot's
// frames. The timeline starts at the file's start timecode (global_start_time).
std::string timelineDocument(const EditListMedia& media, const std::vector<FrameRange>& shots);

// A timeline holding one clip of the whole file with a one-frame marker "Cut at n" (in
// the given colour) on every frame n of markerFrames, in the order given.
std::string markersDocument(const EditListMedia& media,
                            const std::vector<std::int64_t>& markerFrames,
                            const std::string& color = "YELLOW");

}  // namespace OTIOWriter
