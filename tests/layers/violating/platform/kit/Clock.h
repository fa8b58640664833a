#pragma once
// The kit reaching up into the media folder.
#include "platform/media/Decoder.h"
#include "platform/kit/Geometry.h"
