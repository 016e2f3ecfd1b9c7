#pragma once

#include "Platform/ZNError.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace zn {

// Counts the properties of an asset or track whose asynchronous loading has not finished.
// Main thread only.
class ZNMediaAssetItemBase {
public:
    virtual ~ZNMediaAssetItemBase() = default;

    // Adds the names to the pending set; an empty list changes nothing (the set stays absent).
    void setKeysToLoad(const QStringList& keys);
    QStringList keysToLoad() const;
    void valueWithKeyLoaded(const QString& key);
    // As valueWithKeyLoaded, and logs the error of a key that failed.
    void valueWithKeyLoadedSuccess(const QString& key, bool success, const ZNError& error);
    // True only once keys were given and all of them have loaded: an item never given keys is not ready.
    bool allValuesReady() const;

private:
    std::optional<QSet<QString>> m_keySetToLoad;
};

} // namespace zn
