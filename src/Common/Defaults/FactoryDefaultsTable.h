#pragma once

#include <QString>
#include <QVariant>

#include <optional>
#include <vector>

namespace zn {

// The kind under which a preference profile carries a user default (its code is the number).
enum class ZNPreferenceType : int { Flag = 0, Integer = 1, Float = 2, Double = 3, Text = 4, Object = 5 };

// One user-default key: its profile type (none for the keys profiles do not carry) and its
// factory value (invalid for the few typed keys that have none).
struct ZNPreferenceKey {
    QString key;
    std::optional<ZNPreferenceType> type;
    QVariant factoryValue;
};

// Every registered key in table order, the keys without a factory value last. Built anew on
// each call, since one value depends on the fonts of the running application.
std::vector<ZNPreferenceKey> preferenceKeyTable();

} // namespace zn
