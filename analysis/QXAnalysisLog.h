#pragma once
// The analysis' diagnostic log. The engine writes one line per frame, so the lines are only
// made and written when the log is on (environment VEXLO_LOG=1, or qxSetLogEnabled); callers
// test qxLogEnabled() before building a line.

#include <functional>
#include <string_view>

bool qxLogEnabled();
void qxSetLogEnabled(bool enabled);
// Writes one line to standard output (or to the sink) when the log is on.
void qxLog(std::string_view line);
// Lines go to the sink instead of standard output (an empty sink restores standard output).
// The sink is called from any analysis thread, one call at a time.
void qxSetLogSink(std::function<void(std::string_view)> sink);
