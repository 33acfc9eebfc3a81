#pragma once

// The program's version as the window's version label shows it and the help centre's version file names it.
inline constexpr char16_t kVersionLabel[] = u"v1.99u14";
