/*
 * Indexes the existing and the merging identifiers by lowercase key and looks each key up in the
 * other index, giving the missing, shared and adding sets, which change only when evaluate() runs.
 */
#include "GenericImport/Merge/ZNMergeProjectEvaluator.h"

#include <QHash>

namespace zn {

namespace {

struct Comparison {
    QSet<QString> missing, shared, adding;
};

Comparison compare(const QStringList& existing, const QStringList& merging)
{
    // A later insert under the same key replaces the earlier value, so repeats collapse and the
    // last spelling wins: "ab1" followed by "AB1" leaves the one entry "AB1".
    QHash<QString, QString> existingByKey, mergingByKey;
    for (const auto& id : existing)
        existingByKey.insert(id.toLower(), id);
    for (const auto& id : merging)
        mergingByKey.insert(id.toLower(), id);
    Comparison c;
    for (auto it = existingByKey.cbegin(); it != existingByKey.cend(); ++it) {
        if (mergingByKey.contains(it.key()))
            c.shared.insert(it.value());
        else
            c.missing.insert(it.value());
    }
    for (auto it = mergingByKey.cbegin(); it != mergingByKey.cend(); ++it) {
        if (!existingByKey.contains(it.key()))
            c.adding.insert(it.value());
    }
    return c;
}

} // namespace

void ZNMergeProjectEvaluator::evaluate()
{
    auto scenes = compare(existingSceneUUIDs, mergingSceneUUIDs);
    m_missingScenes = std::move(scenes.missing);
    m_sharedScenes = std::move(scenes.shared);
    m_addingScenes = std::move(scenes.adding);
    auto lines = compare(existingFilmedLineUUIDs, mergingFilmedLineUUIDs);
    m_missingLines = std::move(lines.missing);
    m_sharedLines = std::move(lines.shared);
    m_addingLines = std::move(lines.adding);
}

} // namespace zn
