/*
 * Narrows the project dictionary built by the base export to the selected language codes. The
 * language list is filtered and, if needed, given a new default, while the scenes are walked down
 * through filmed lines to spoken lines, where the language of each decides whether it stays. Every
 * level is rebuilt as a new list, because the nested variants hold maps and lists by value.
 */
#include "Document/ZNFilteredDataExportAsJSONTask.h"

#include <algorithm>

namespace zn {

namespace {

const QString kChildren = QStringLiteral("children");
const QString kIsDefault = QStringLiteral("isDefault");
const QString kIsSecondary = QStringLiteral("isSecondary");

// The result keeps the order of the project's list, not that of the codes; the order of the codes
// matters only for choosing the fallback default.
QVariantList filteredLanguages(const QVariantList& all, const QStringList& codes)
{
    QVariantList languages;
    for (const QVariant& l : all)
        if (codes.contains(l.toMap().value(QStringLiteral("code")).toString()))
            languages.append(l);
    const bool hasDefault = std::any_of(languages.cbegin(), languages.cend(),
                                        [](const QVariant& l) { return l.toMap().value(kIsDefault).toBool(); });
    // With no codes the list is empty, and returning here also keeps first() from being called on
    // an empty list.
    if (hasDefault || codes.isEmpty())
        return languages;
    const QString fallback = codes.first();
    // With codes "fr", "de" and neither of them the project default, "fr" becomes default and
    // loses its secondary mark, while "de" is written as not default and keeps its secondary mark
    // as it was.
    for (QVariant& l : languages) {
        QVariantMap d = l.toMap();
        const bool isDefault = d.value(QStringLiteral("code")).toString() == fallback;
        d.insert(kIsDefault, isDefault);
        // The default is never the secondary language too.
        if (isDefault)
            d.insert(kIsSecondary, false);
        // toMap() gave a copy, so the changed map must be stored back into the list.
        l = d;
    }
    return languages;
}

QVariantList filteredSpokenLines(const QVariantList& lines, const QStringList& codes)
{
    QVariantList out;
    for (const QVariant& l : lines)
        if (codes.contains(l.toMap().value(QStringLiteral("language")).toString()))
            out.append(l);
    return out;
}

// Every filmed line stays, also when none of its spoken lines does.
QVariantList filteredFilmedLines(const QVariantList& lines, const QStringList& codes)
{
    QVariantList out;
    for (const QVariant& l : lines) {
        QVariantMap line = l.toMap();
        // A filmed line without this key is passed on without one, whereas a scene always leaves
        // with a children list, even if empty.
        if (line.contains(kChildren))
            line.insert(kChildren, filteredSpokenLines(line.value(kChildren).toList(), codes));
        out.append(line);
    }
    return out;
}

QVariantList filteredScenes(const QVariantList& scenes, const QStringList& codes)
{
    QVariantList out;
    for (const QVariant& s : scenes) {
        QVariantMap scene = s.toMap();
        scene.insert(kChildren, filteredFilmedLines(scene.value(kChildren).toList(), codes));
        out.append(scene);
    }
    return out;
}

} // namespace

QVariantMap ZNFilteredDataExportAsJSONTask::filteredProjectData(QVariantMap full, const QVariantList& allLanguages,
                                                                const QStringList& selectedLanguageCodes)
{
    // The languages come from the separate list and replace whatever the full data held under this
    // key.
    full.insert(QStringLiteral("languages"), filteredLanguages(allLanguages, selectedLanguageCodes));
    full.insert(QStringLiteral("scenes"),
                filteredScenes(full.value(QStringLiteral("scenes")).toList(), selectedLanguageCodes));
    return full;
}

QVariantMap ZNFilteredDataExportAsJSONTask::projectDictionaryRepresentation()
{
    return filteredProjectData(ZNDataExportAsJSONTask::projectDictionaryRepresentation(), languageDictionaries({}),
                               m_selectedLanguageCodes);
}

} // namespace zn
