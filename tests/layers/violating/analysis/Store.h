#pragma once
// The analysis reaching up into the session.
#include "cuts/Vexlo.h"
#include "platform/media/Decoder.h"
