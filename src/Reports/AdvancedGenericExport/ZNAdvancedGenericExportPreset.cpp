/*
 * Turns export options into keyed archive bytes and back, and lists the preset files found under a
 * folder. Column kinds travel as archived objects with named fields, the other options as plain
 * values in one map, so the writing and reading halves must agree on every key. Reading is lenient
 * about single entries and missing keys, but fails as a whole when the archive cannot be read or
 * its root is no map.
 */
#include "Reports/AdvancedGenericExport/ZNAdvancedGenericExportPreset.h"

#include "Common/Files/NNFileUtils.h"
#include "Reports/AdvancedReport/ZNKeyedArchive.h"
#include "Reports/ReportsLog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace zn {

namespace {

// Used both when writing a kind and as the one class name passed to the unarchiver, so the two
// cannot drift apart.
const QString kKindClass = QStringLiteral("ZNFilmedLineColumnType");

// A kind without a language gets no "_languageCode" field at all, which kindsFrom reads back as no
// language rather than an empty one.
QVariantList archivedKinds(const std::vector<ZNFilmedLineColumnType>& kinds)
{
    QVariantList list;
    for (const ZNFilmedLineColumnType& kind : kinds) {
        ZNArchivedObject object{kKindClass, {}};
        object.fields.insert(QStringLiteral("_type"), qint64(kind.type));
        if (kind.languageCode)
            object.fields.insert(QStringLiteral("_languageCode"), *kind.languageCode);
        // The width is narrowed to single precision before it is stored, so it may come back
        // slightly changed: 0.1 returns as about 0.100000001.
        object.fields.insert(QStringLiteral("_desiredWidth"), double(float(kind.desiredWidth)));
        list.append(QVariant::fromValue(object));
    }
    return list;
}

// Entries that are not archived objects are skipped, and a value that is no list gives no kinds. A
// missing type or width reads as 0.
std::vector<ZNFilmedLineColumnType> kindsFrom(const QVariant& value)
{
    std::vector<ZNFilmedLineColumnType> kinds;
    for (const QVariant& entry : value.toList()) {
        if (entry.metaType() != QMetaType::fromType<ZNArchivedObject>())
            continue;
        const ZNArchivedObject object = entry.value<ZNArchivedObject>();
        ZNFilmedLineColumnType kind;
        kind.type = quint64(object.fields.value(QStringLiteral("_type")).toLongLong());
        const QVariant code = object.fields.value(QStringLiteral("_languageCode"));
        if (code.metaType().id() == QMetaType::QString)
            kind.languageCode = code.toString();
        kind.desiredWidth = object.fields.value(QStringLiteral("_desiredWidth")).toDouble();
        kinds.push_back(kind);
    }
    return kinds;
}

// Drops entries that are not strings instead of converting them, so a number in the list does not
// become a text.
QStringList textsFrom(const QVariant& value)
{
    QStringList texts;
    for (const QVariant& entry : value.toList())
        if (entry.metaType().id() == QMetaType::QString)
            texts.append(entry.toString());
    return texts;
}

} // namespace

QByteArray ZNAdvancedGenericExportOptions::archivedData() const
{
    const QVariantMap options{
        {QStringLiteral("name"), name},
        {QStringLiteral("order"), archivedKinds(order)},
        {QStringLiteral("selected"), archivedKinds(selected)},
        {QStringLiteral("allLanguages"), allLanguages},
        {QStringLiteral("usedLanauges"), usedLanguages},
        {QStringLiteral("filteredLanguages"), filteredLanguages},
        {QStringLiteral("filteredCharacters"), filteredCharacters},
        {QStringLiteral("allCharacters"), allCharacters},
    };
    return ZNKeyedArchive::archivedRootValue(options);
}

Expected<ZNAdvancedGenericExportOptions> ZNAdvancedGenericExportOptions::fromArchivedData(const QByteArray& data)
{
    Expected<QVariant> root = ZNKeyedArchive::unarchive(data, {kKindClass});
    if (!root)
        return unexpected(root.error());
    if (root->metaType().id() != QMetaType::QVariantMap)
        return unexpected(ZNError(QString::fromLatin1(kZNKeyedArchiveErrorDomain), 2,
                                  QStringLiteral("the archive does not hold export options")));
    const QVariantMap map = root->toMap();
    ZNAdvancedGenericExportOptions options;
    options.name = map.value(QStringLiteral("name")).toString();
    options.order = kindsFrom(map.value(QStringLiteral("order")));
    options.selected = kindsFrom(map.value(QStringLiteral("selected")));
    options.allLanguages = textsFrom(map.value(QStringLiteral("allLanguages")));
    // The key must match the one in archivedData letter for letter; any other spelling would read
    // as an empty list.
    options.usedLanguages = textsFrom(map.value(QStringLiteral("usedLanauges")));
    options.filteredLanguages = textsFrom(map.value(QStringLiteral("filteredLanguages")));
    options.filteredCharacters = textsFrom(map.value(QStringLiteral("filteredCharacters")));
    options.allCharacters = textsFrom(map.value(QStringLiteral("allCharacters")));
    return options;
}

std::vector<ZNAdvancedGenericExportPresetItem> ZNAdvancedGenericExportPresets::loadPresets(const QString& folder)
{
    // The two fixed entries come first and exist even without a folder; neither has a file path
    // nor can be edited.
    std::vector<ZNAdvancedGenericExportPresetItem> items(2);
    items[0].name = QStringLiteral("- All");
    items[0].selectAll = true;
    items[1].name = QStringLiteral("- Last used");
    items[1].fromUserDefaults = true;
    if (folder.isEmpty())
        return items;
    QStringList paths;
    for (const QString& path : NNFileUtils::findAllFilesUnder(folder))
        if (QFileInfo(path).suffix() == QLatin1String(kExtension))
            paths.append(path);
    paths.sort();
    for (const QString& path : paths) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // Reading one byte past the limit keeps the memory use bounded, yet still lets a file that
        // is too large be told from one exactly at the limit.
        Expected<ZNAdvancedGenericExportOptions> options =
            ZNAdvancedGenericExportOptions::fromArchivedData(file.read(ZNKeyedArchive::Limits().maxBytes + 1));
        if (!options) {
            qCWarning(lcReports) << "Cannot read export preset" << path << options.error().message;
            continue;
        }
        ZNAdvancedGenericExportPresetItem item;
        item.name = options->name.isEmpty() ? QStringLiteral("No name") : options->name;
        // The name has been copied out by now; moving the options any earlier would leave it empty
        // or undefined for the line above.
        item.preset = std::move(*options);
        item.filepath = path;
        item.canEdit = true;
        items.push_back(std::move(item));
    }
    return items;
}

QString ZNAdvancedGenericExportPresets::freePresetPath(const QString& folder, const QDateTime& now)
{
    // Fields run from year to second at fixed width, so sorting the paths as loadPresets does also
    // sorts these stamps by time.
    const QString stem = now.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
    const QDir dir(folder);
    QString path = dir.filePath(QStringLiteral("%1.%2").arg(stem, QLatin1String(kExtension)));
    // Only looks for a free name and creates nothing, so the file has to be written before the
    // next path is asked for, or the same one may be returned twice.
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = dir.filePath(QStringLiteral("%1_%2.%3").arg(stem).arg(n).arg(QLatin1String(kExtension)));
    return path;
}

} // namespace zn
