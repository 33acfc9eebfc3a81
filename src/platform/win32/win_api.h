#pragma once

// <windows.h> for the sources of this folder, without the min and max macros that break std::min and std::max.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
