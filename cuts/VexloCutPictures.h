#pragma once
// The pictures of cut candidates that the analysis did not keep, fetched in the background.
//
// A rebuild of the cut list never decodes: a candidate whose frames the analysis kept no
// thumbnail of gets its pictures later from this fetcher's one worker, which runs off the
// GUI thread and outside the cut-list lock. The worker decodes each missing frame from the
// analysis' source (QXMovieAnalysis::frameImage), shrinks it to the size of the kept ones,
// gives it to the cut and to the analysis' thumbnails (so that the next rebuild finds it),
// and posts picturesKeyword on the notification bus, at most every kPostInterval seconds
// and once when it has done, so that the cut list fills its rows. A new request replaces
// the one being worked on; pictures of an analysis that is no longer the session's (another
// video was opened, or a new run finished) are dropped.

#include <memory>
#include <vector>

#include "cuts/VexloCut.h"

class QXMovieAnalysis;

namespace VexloCutPictures {

inline constexpr const char* picturesKeyword = "VexloCut.picturesArrived";
inline constexpr double kPostInterval = 0.2;

// Fetches the pictures the cuts lack, in the order given. Returns at once.
void request(std::shared_ptr<QXMovieAnalysis> analysis, std::vector<VexloCutRef> cuts);
// Blocks until the worker has no request left or the time is up; true when idle.
bool waitUntilIdle(double timeoutSeconds);

}  // namespace VexloCutPictures
