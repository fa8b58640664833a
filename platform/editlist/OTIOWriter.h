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
// The same with transitions: as markers (Marker.2 over the transition's frames, on the
// clip that holds its first frame, in that clip's source time), or as Transition.1
// elements (SMPTE_Dissolve) between the two clips of their edit, in_offset the frames
// before the edit and out_offset those from it on. A transition whose edit is no shot
// boundary is written as a marker.
std::string timelineDocument(const EditListMedia& media, const std::vector<FrameRange>& shots,
                             const std::vector<EditListTransition>& transitions,
                             TransitionElements as);

// A timeline holding one clip of the whole file with a one-frame marker "Cut at n" (in
// the given colour) on every frame n of markerFrames, in the order given.
std::string markersDocument(const EditListMedia& media,
                            const std::vector<std::int64_t>& markerFrames,
                            const std::string& color = "YELLOW");
// The same with markers of any length and name (a transition: its frames and its name).
std::string markersDocument(const EditListMedia& media, const std::vector<EditListMarker>& markers,
                            const std::string& color = "YELLOW");

}  // namespace OTIOWriter
