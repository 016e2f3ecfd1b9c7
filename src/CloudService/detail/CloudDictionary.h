#pragma once

#include <QVariantMap>

namespace zn::detail {

// A key with a value: absent and JSON null read alike.
inline bool hasValue(const QVariantMap& item, const QString& key)
{
    const auto found = item.constFind(key);
    return found != item.constEnd() && found->isValid() && !found->isNull();
}

} // namespace zn::detail
