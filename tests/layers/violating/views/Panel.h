#pragma once
// Allowed: the desktop layer uses the core and Qt.
#include <QWidget>
#include "cuts/Vexlo.h"
