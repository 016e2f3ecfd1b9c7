#pragma once

#include "Platform/ZNError.h"

namespace zn {

// What a step the user cancelled (a sheet or a panel) ends with: a failure with nothing to tell.
inline ZNError znUserCancelled()
{
    return ZNError(QStringLiteral("zn.user-cancelled"), 1, QString());
}
inline bool znIsUserCancelled(const ZNError& error)
{
    return error.domain == QLatin1String("zn.user-cancelled");
}

} // namespace zn
