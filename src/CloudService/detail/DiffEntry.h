#pragma once

#include "CloudService/detail/QuickItemComparison.h"

#include <QString>
#include <QVariantMap>

#include <optional>

namespace zn::detail {

// One item of a list being compared: the item as given (shared, never copied), its lower-cased
// primary key, and for a filmed line the lower-cased key of its scene, which the item itself
// does not carry, with what the line diff reads of it in the same walk.
struct DiffEntry {
    QVariantMap item;
    QString key;
    std::optional<QString> sceneUUID;
    double start = 0;
    double createdAt = 0;
    bool modified = false; // "modifiedAfterSync"
    std::optional<QuickItemComparison::Digest> digest;
    QString name; // the filmed line's "scriptText"

    // The item as the merge reads it: a filmed line names its scene.
    QVariantMap data() const
    {
        if (!sceneUUID)
            return item;
        QVariantMap withScene = item;
        withScene.insert(QStringLiteral("sceneUUID"), *sceneUUID);
        return withScene;
    }
};

} // namespace zn::detail
