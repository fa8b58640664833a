#pragma once
// Text helpers. Numbers never depend on the user's locale.

#include <string>

// Shortest decimal that reads back to the same value, ".0" after whole numbers: 0.04, 2.0.
std::string numText(double value);
std::string numText(float value);

// "HH:MM:SS:FF" of a time in seconds at a frame rate; a rate of 0 or less gives frames 00.
// Hours wrap at 24 as timecode does (a time past midnight reads as the next day's).
std::string tc_getHHMMSSFF(double seconds, double timeBase);
// The same, counted as a drop-frame timecode track counts when dropFrame is set and the
// rate is 29.97 or 59.94 (frame numbers 00 and 01, or 00 to 03, skipped at every minute
// but each tenth), written "HH:MM:SS;FF"; otherwise as above.
std::string tc_getHHMMSSFF(double seconds, double timeBase, bool dropFrame);
std::string strUt_doubleToString(double number, int decimalPlaces);
// 0.256 with 1 decimal -> "25.6%"
std::string strUt_getPercentageString(double value, int decimalPlaces);

namespace VersionUpdate {
std::string getBuildLongString();  // "0.1.0 (build <date>)"
}
