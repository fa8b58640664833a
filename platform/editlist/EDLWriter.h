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

// One event of the whole file and a locator on every frame n of markerFrames, in the order
// given: "* LOC: <record timecode> <colour> Cut at n".
std::string markersDocument(const EditListMedia& media,
                            const std::vector<std::int64_t>& markerFrames,
                            std::int64_t recordStart, const std::string& color = "YELLOW");

}  // namespace EDLWriter
