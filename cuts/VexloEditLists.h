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

// Where the EDL's timeline starts: the start timecode, or 01:00:00:00 without one or when
// the timeline would pass midnight from there (00:00:00:00 for one of 23 hours or more).
std::int64_t recordStart(const EditListMedia& media);

// The transitions among the cuts as the writers take them: frames, the edit at the
// middle, the name ("Dissolve, 12 frames").
std::vector<EditListTransition> transitionsOf(const std::vector<ExportCut>& cuts);

// Transitions: markers over their frames (markers kind), or on a timeline what `as` says.
std::string otioDocument(VexloExport::Kind kind, const ExportMedia& media,
                         const std::vector<ExportCut>& cutsInForce,
                         VexloExport::TransitionsAs as = VexloExport::TransitionsAs::markers);
std::string edlDocument(VexloExport::Kind kind, const ExportMedia& media,
                        const std::vector<ExportCut>& cutsInForce,
                        VexloExport::TransitionsAs as = VexloExport::TransitionsAs::markers);
// One row per cut in force, in time order; with transitions among them the rows carry
// kind, start and end.
std::string csvDocument(const ExportMedia& media, const std::vector<ExportCut>& cutsInForce);

}  // namespace VexloEditLists
