#pragma once
// The timeline reaching up into a pane controller.
#include "controllers/Pane.h"
#include "views/Panel.h"
