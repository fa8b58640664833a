#pragma once
// Allowed: media may use the kit.
#include "platform/kit/Clock.h"
