#pragma once
// The timeline's colours, drawn from the app's theme in one place.

#include <QColor>

#include "views/Theme.h"

namespace TimelineStyle {

inline QColor waveform() { return Theme::secondaryText(); }
// The film strip's ground where a picture has not arrived yet: grey 0.5 at alpha 0.5.
inline QColor stripPlaceholder() { return QColor(128, 128, 128, 128); }
inline QColor playhead() { return QColor(255, 0, 0); }
// The hover play-head: the play-head's red, lighter, so the two are told apart.
inline QColor hoverPlayhead() { return QColor(255, 110, 110, 200); }
inline QColor cutInForce() { return Theme::accent(); }
// Outside the In/Out range the clip is dimmed.
inline QColor outsideRange() { return QColor(0, 0, 0, 130); }
inline QColor rangeEdge() { return Theme::text(); }

}  // namespace TimelineStyle
