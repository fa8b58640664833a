#pragma once
// Qt in the core, and a relative path.
#include <QString>
#include "../views/Panel.h"
#include "analysis/Store.h"
