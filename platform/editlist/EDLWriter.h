#pragma once
// CMX 3600 edit decision lists (.edl) of one media file: a TITLE line, the FCM line of the
// file's timecode (DROP FRAME or NON-DROP FRAME), then numbered video events ("V", cut
// "C") with source in/out in the file's timecode and record in/out on the timeline, each
// followed by "* FROM CLIP NAME: <file name>". Out times are exclusive, as CMX counts them.
// Drop-frame timecodes are written with ';' before the frames. Event numbers have three
// digits up to 999 and more beyond (CMX itself stops at 999).

#include <cstdint>
#include <string>
#include <vector>

#include "platform/editlist/EditList.h"

namespace EDLWriter {

// The reel: the file name without its extension, letters, digits and '_' only, at most
// 8 characters; "AX" (an auxiliary source) when nothing is left.
std::string reelName(const std::string& fileName);

// One event per shot, in order; the timeline runs from recordStart (a timecode frame
// number) without gaps.
std::string timelineDocument(const EditListMedia& media, const std::vector<FrameRange>& shots,
                             std::int64_t recordStart);
// The same with transitions: as locators ("* LOC: <record timecode of its first frame>
// PURPLE <name>" under the event that holds that frame), or as CMX dissolves: the shot
// before the edit ends where the transition begins, and the next event is written twice
// under one number, a cut of no length to the outgoing source, then "D" with the length in
// three digits, from the transition's first frame to the shot's end. A transition whose
// edit is no shot boundary is written as a locator.
std::string timelineDocument(const EditListMedia& media, const std::vector<FrameRange>& shots,
                             std::int64_t recordStart,
                             const std::vector<EditListTransition>& transitions,
                             TransitionElements as);

// One event of the whole file and a locator on every frame n of markerFrames, in the order
// given: "* LOC: <record timecode> <colour> Cut at n".
std::string markersDocument(const EditListMedia& media,
                            const std::vector<std::int64_t>& markerFrames,
                            std::int64_t recordStart, const std::string& color = "YELLOW");
// The same with named markers: "* LOC: <record timecode> <colour> <name>" at each marker's
// first frame (CMX locators have no length: a transition's name says it).
std::string markersDocument(const EditListMedia& media, const std::vector<EditListMarker>& markers,
                            std::int64_t recordStart, const std::string& color = "YELLOW");

}  // namespace EDLWriter
