#pragma once

// What the files of the spoken line share.

#include "Common/WordTimingUpdateLogic/ZNWordTimingLine.h"

namespace zn::spokenline {

inline constexpr double MIN = kZNMinimumWordDuration;

} // namespace zn::spokenline
