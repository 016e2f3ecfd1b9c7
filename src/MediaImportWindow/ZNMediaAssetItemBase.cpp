/*
 * Tracks loading through a set with three states: absent before keys are given, filled while some
 * are pending, empty once all have loaded.
 */
#include "MediaImportWindow/ZNMediaAssetItemBase.h"

#include "Document/DocumentLog.h"

namespace zn {

void ZNMediaAssetItemBase::setKeysToLoad(const QStringList& keys)
{
    if (keys.isEmpty())
        return;
    if (!m_keySetToLoad)
        m_keySetToLoad.emplace();
    for (const QString& key : keys)
        m_keySetToLoad->insert(key);
}

QStringList ZNMediaAssetItemBase::keysToLoad() const
{
    return m_keySetToLoad ? QStringList(m_keySetToLoad->begin(), m_keySetToLoad->end()) : QStringList();
}

void ZNMediaAssetItemBase::valueWithKeyLoaded(const QString& key)
{
    // An unknown key, or one reported before any were set, changes nothing.
    if (m_keySetToLoad)
        m_keySetToLoad->remove(key);
}

void ZNMediaAssetItemBase::valueWithKeyLoadedSuccess(const QString& key, bool success, const ZNError& error)
{
    // A failed key leaves the set too, so one failure cannot keep allValuesReady false for good.
    valueWithKeyLoaded(key);
    if (!success)
        qCWarning(lcDocument).noquote()
            << QStringLiteral("Failed to load value for key %1 (%2)").arg(key, error.message);
}

bool ZNMediaAssetItemBase::allValuesReady() const
{
    return m_keySetToLoad && m_keySetToLoad->isEmpty();
}

} // namespace zn
