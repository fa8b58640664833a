#pragma once
// Allowed: controllers use the timeline and the views.
#include "timeline/Strip.h"
#include "views/Panel.h"
