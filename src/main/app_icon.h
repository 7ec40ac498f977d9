#pragma once
#include "platform/host.h"

// The application's 32 x 32 RGBA icon, compiled into the program: the tray's and the windows' default.
[[nodiscard]] const host::RgbaImage& app_icon();
