#pragma once

// Helpers shared by the files of the timeline play controller.

#include "Platform/Media/MediaTime.h"
#include "Platform/Media/Player.h"
#include "Platform/UserDefaults.h"

#include <QString>
#include <QVariant>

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

} // namespace zn::playcontroller
