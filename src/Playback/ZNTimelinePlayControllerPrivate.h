#pragma once

// Helpers shared by the files of the timeline play controller.

#include "Platform/Media/MediaTime.h"
#include "Platform/Media/Player.h"
#include "Platform/UserDefaults.h"

#include <QString>
#include <QVariant>

#include <cmath>
#include <cstdint>

namespace zn::playcontroller {

inline bool boolDefault(const QString& key, bool fallback)
{
    const QVariant value = UserDefaults::standard().objectForKey(key);
    return value.isValid() ? value.toBool() : fallback;
}

inline double doubleDefault(const QString& key, double fallback)
{
    const QVariant value = UserDefaults::standard().objectForKey(key);
    bool ok = false;
    const double number = value.toDouble(&ok);
    return value.isValid() && ok ? number : fallback;
}

inline bool isReady(const PlayerItemPtr& item)
{
    return item && item->status() == PlayerItemStatus::ReadyToPlay;
}

inline MediaTime zeroTolerance()
{
    return MediaTime::zero();
}

// A frame's start on a coarser timescale: rounded down it would fall in the frame before.
inline MediaTime notBefore(double seconds, std::int32_t timescale)
{
    if (std::isnan(seconds) || timescale <= 0)
        return {};
    return {std::int64_t(std::ceil(seconds * double(timescale) - 1e-6)), timescale};
}

} // namespace zn::playcontroller
