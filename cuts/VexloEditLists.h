#pragma once
// The OpenTimelineIO, CMX 3600 EDL and CSV documents of the analysed video, from the same
// facts as the FCPXML ones (ExportMedia, the cuts in force): the session's side of the
// edit-list writers in platform/editlist.
//
// Every document counts whole frames of the stream's exact rate in the file's timecode.
// timeline: one clip (event) per shot, cut on the cut frames, contiguous from the first
//           frame to the last; the EDL's record side runs from the file's start timecode,
//           or from 01:00:00:00 when it has none.
// markers:  one clip of the whole video with a marker "Cut at n" on every cut frame n.

#include <cstdint>
#include <string>
#include <vector>

#include "cuts/VexloExport.h"
#include "platform/editlist/CSVWriter.h"
#include "platform/editlist/EditList.h"

namespace VexloEditLists {

// The facts of file (the analysed video or the opened one) for the writers: its name, its
// file:// URL, the exact rate, the start timecode as a frame number, drop frame, frames.
EditListMedia editListMedia(const ExportMedia& media, const fs::path& file);

// The frame of each cut time (VexloExport::frameIndex), in time order; cuts outside the
// video are left out (they mark no frame of it).
std::vector<std::int64_t> cutFrames(const std::vector<ExportCut>& cuts, const ExportMedia& media);

// Where the EDL's timeline starts: the start timecode, or 01:00:00:00 without one.
std::int64_t recordStart(const EditListMedia& media);

std::string otioDocument(VexloExport::Kind kind, const ExportMedia& media,
                         const std::vector<ExportCut>& cutsInForce);
std::string edlDocument(VexloExport::Kind kind, const ExportMedia& media,
                        const std::vector<ExportCut>& cutsInForce);
// One row per cut in force, in time order.
std::string csvDocument(const ExportMedia& media, const std::vector<ExportCut>& cutsInForce);

}  // namespace VexloEditLists
