#pragma once

#include "Models/ZNProjectSetting.h"

#include <QString>

#include <bit>

namespace zn::detail {

// The notification a settings group posts.
inline QString settingGroupNotification(quint32 group)
{
    return QString::fromLatin1(ZNProjectSetting::groupNotificationName(std::countr_zero(group)));
}

} // namespace zn::detail
