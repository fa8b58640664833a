#pragma once
// A view reaching up into the timeline.
#include "timeline/Strip.h"
