/*
 * Converts report presets to and from a keyed archive and derives from them what a report needs:
 * sort descriptors, column filters and the header image. Writing collects the fields in a map
 * under fixed key names; reading goes through the same names with typed helpers, so that a missing
 * or mistyped field becomes empty or false instead of failing the whole preset. Columns and sort
 * keys have their own converters, and sort keys are accepted in an older form too.
 */
#include "Reports/AdvancedReport/ZNAdvancedReportBuildSetting.h"

#include "Common/ViewUtilities/NNImageUtils.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Reports/AdvancedReport/ZNKeyedArchive.h"

#include <QBuffer>
#include <QHash>

// Stands outside the namespace because Q_INIT_RESOURCE cannot be used inside one. Called before
// the resource paths are handed out or read.
static void initReportsResources()
{
    Q_INIT_RESOURCE(Reports);
}

namespace zn {

namespace {

// Class names stored in the archives: changing one would make presets saved earlier unreadable.
const QString kSettingClass = QStringLiteral("ZNAdvancedReportBuildSetting");
const QString kColumnClass = QStringLiteral("ZNScriptDataColumn");
const QString kSortDescriptorClass = QStringLiteral("NSSortDescriptor");

// Titles of the sort keys that older presets stored as sort descriptors.
const QHash<QString, QString>& nameKeyPathPairs()
{
    // Also the list of key paths accepted from old descriptors; sortKeyFromArchive drops one that
    // is not here.
    static const QHash<QString, QString> pairs{
        {QStringLiteral("note"), QStringLiteral("Comments")},
        {QStringLiteral("durationTimeCode"), QStringLiteral("Duration")},
        {QStringLiteral("startTimeCode"), QStringLiteral("Timecode In")},
        {QStringLiteral("endTimeCode"), QStringLiteral("Timecode Out")},
        {QStringLiteral("lineNumber"), QStringLiteral("Line Number")},
        {QStringLiteral("cueNumber"), QStringLiteral("Cue Number")},
        {QStringLiteral("scriptText"), QStringLiteral("Lines")},
        {QStringLiteral("numberOfWords"), QStringLiteral("Word Count")},
        {QStringLiteral("numberOfLetters"), QStringLiteral("Letter Count")},
    };
    return pairs;
}

// No conversion takes place: a number under the key counts as no text, while an empty string is
// still a text.
std::optional<QString> textField(const QVariantMap& fields, const QString& key)
{
    const QVariant value = fields.value(key);
    if (value.metaType().id() == QMetaType::QString)
        return value.toString();
    return std::nullopt;
}

// Numbers are accepted beside booleans, so a stored 1 reads as true. A missing key or a text gives
// false, even the text "true".
bool boolField(const QVariantMap& fields, const QString& key)
{
    const QVariant value = fields.value(key);
    switch (value.metaType().id()) {
    case QMetaType::Bool:
    case QMetaType::LongLong:
    case QMetaType::Double:
        return value.toBool();
    default:
        return false;
    }
}

// The one shape of a filter entry, shared by the reader and by updateScriptDataColumnsWithProject;
// filterUUIDs relies on its uuid key.
QVariantMap filterEntry(const QString& name, const QString& uuid)
{
    return {{QStringLiteral("name"), name}, {QStringLiteral("uuid"), uuid}};
}

QVariant archivedColumn(const ZNScriptDataColumn& column)
{
    ZNArchivedObject object{kColumnClass, {}};
    object.fields.insert(QStringLiteral("name"), column.name);
    object.fields.insert(QStringLiteral("extractingDataKeyPath"), column.extractingDataKeyPath);
    // An absent list and an empty one differ: the first is not written, the second is, and
    // columnFromArchive restores both as they were.
    if (column.filters)
        object.fields.insert(QStringLiteral("filters"), *column.filters);
    if (!column.languageCode.isEmpty())
        object.fields.insert(QStringLiteral("languageCode"), column.languageCode);
    return QVariant::fromValue(object);
}

// The counterpart of archivedColumn. A value of another type or class gives nothing, and the
// caller skips it; missing texts within a column become empty.
std::optional<ZNScriptDataColumn> columnFromArchive(const QVariant& value)
{
    if (value.metaType() != QMetaType::fromType<ZNArchivedObject>())
        return std::nullopt;
    const ZNArchivedObject object = value.value<ZNArchivedObject>();
    if (object.className != kColumnClass)
        return std::nullopt;
    ZNScriptDataColumn column;
    column.name = textField(object.fields, QStringLiteral("name")).value_or(QString());
    column.extractingDataKeyPath =
        textField(object.fields, QStringLiteral("extractingDataKeyPath")).value_or(QString());
    column.languageCode = textField(object.fields, QStringLiteral("languageCode")).value_or(QString());
    const QVariant filters = object.fields.value(QStringLiteral("filters"));
    // Without a list the column's filters stay unset.
    if (filters.metaType().id() == QMetaType::QVariantList) {
        QVariantList kept;
        // Only texts and dictionaries of texts: nothing else of a file reaches the filters.
        for (const QVariant& entry : filters.toList()) {
            if (entry.metaType().id() == QMetaType::QString) {
                kept.append(entry);
            } else if (entry.metaType().id() == QMetaType::QVariantMap) {
                const QVariantMap map = entry.toMap();
                // Rebuilt from the two known keys, so other keys in the dictionary are dropped and
                // a missing one becomes an empty text.
                kept.append(filterEntry(textField(map, QStringLiteral("name")).value_or(QString()),
                                        textField(map, QStringLiteral("uuid")).value_or(QString())));
            }
        }
        column.filters = kept;
    }
    return column;
}

// Reads two forms: the dictionary that archivedData writes, and the archived sort descriptor of
// older presets.
std::optional<ZNReportSortKey> sortKeyFromArchive(const QVariant& value)
{
    if (value.metaType().id() == QMetaType::QVariantMap) {
        const QVariantMap map = value.toMap();
        ZNReportSortKey key{textField(map, QStringLiteral("name")).value_or(QString()),
                            textField(map, QStringLiteral("keypath")).value_or(QString()), std::nullopt};
        // Left unset when the key is absent, so that saving again does not add a direction the
        // preset never stated; sortDescriptors treats unset as ascending.
        if (map.contains(QStringLiteral("ascending")))
            key.ascending = boolField(map, QStringLiteral("ascending"));
        return key;
    }
    if (value.metaType() == QMetaType::fromType<ZNArchivedObject>()) {
        const ZNArchivedObject object = value.value<ZNArchivedObject>();
        if (object.className != kSortDescriptorClass)
            return std::nullopt;
        const QString keyPath = textField(object.fields, QStringLiteral("NSKey")).value_or(QString());
        const auto title = nameKeyPathPairs().constFind(keyPath);
        if (title == nameKeyPathPairs().cend())
            return std::nullopt;
        // A descriptor holds no title, so it comes from the table: the key cueNumber gives the
        // name Cue Number with the key path kept.
        return ZNReportSortKey{*title, keyPath, boolField(object.fields, QStringLiteral("NSAscending"))};
    }
    return std::nullopt;
}

} // namespace

// Plain text entries are passed over, so the result can be shorter than the filters. Unset filters
// give an empty list.
QStringList ZNScriptDataColumn::filterUUIDs() const
{
    QStringList uuids;
    if (filters)
        for (const QVariant& entry : *filters)
            if (entry.metaType().id() == QMetaType::QVariantMap)
                uuids.append(entry.toMap().value(QStringLiteral("uuid")).toString());
    return uuids;
}

// Both the default image and one read from an archive pass through here, which gives them the same
// 256 by 256 bound.
QImage ZNAdvancedReportBuildSetting::fittedHeaderImage(const QImage& image)
{
    return getResizedImageIfRequired(image, 256, 256);
}

QString ZNAdvancedReportBuildSetting::predefinedPresetFolder()
{
    initReportsResources();
    return QStringLiteral(":/Reports/presets");
}

QImage ZNAdvancedReportBuildSetting::defaultHeaderImage()
{
    initReportsResources();
    return fittedHeaderImage(QImage(QStringLiteral(":/Reports/images/Background.png")));
}

// Differs from a default-constructed setting in having a header image.
ZNAdvancedReportBuildSetting ZNAdvancedReportBuildSetting::newPreset()
{
    ZNAdvancedReportBuildSetting preset;
    preset.headerImage = defaultHeaderImage();
    return preset;
}

// Takes over the content of a preset but not its identity. The three values are saved first
// because the assignment overwrites every field, and put back afterwards.
void ZNAdvancedReportBuildSetting::copyPropertiesFrom(const ZNAdvancedReportBuildSetting& other)
{
    const QString keptName = name;
    const bool keptPredefined = predefinedDefault;
    const QString keptPath = path;
    *this = other;
    name = keptName;
    predefinedDefault = keptPredefined;
    path = keptPath;
}

// A key named "-" is skipped as no sort. The others keep their order, so the first remains the
// main one.
std::vector<SortDescriptor> ZNAdvancedReportBuildSetting::sortDescriptors() const
{
    std::vector<SortDescriptor> sorts;
    for (const ZNReportSortKey& key : sortDescriptorKeys)
        if (key.name != u"-")
            sorts.push_back({key.keypath, key.ascending.value_or(true), {}});
    return sorts;
}

// One column for which isForAll is false is enough to refuse; with no columns the answer is true.
bool ZNAdvancedReportBuildSetting::canExport() const
{
    return std::all_of(scriptDataColumns.cbegin(), scriptDataColumns.cend(),
                       [](const ZNScriptDataColumn& column) { return column.isForAll(); });
}

// Replaces the filters of the character and scene columns with entries for the project's own
// characters and scenes, so earlier choices in them are lost. Other columns keep theirs. Without a
// project or its context nothing changes.
void ZNAdvancedReportBuildSetting::updateScriptDataColumnsWithProject(ZNProject* project)
{
    if (!project || !project->context())
        return;
    for (ZNScriptDataColumn& column : scriptDataColumns) {
        if (column.extractingDataKeyPath == u"character.name") {
            QVariantList entries;
            // Fetched without a predicate, in the characters' own order, which becomes the order
            // of the entries.
            for (ZNCharacter* character :
                 project->context()->fetch<ZNCharacter>({}, {SortDescriptor::by(ZNCharacter::Order)}))
                entries.append(
                    filterEntry(character->name().value_or(QString()), character->uuid().value_or(QString())));
            column.filters = entries;
        } else if (column.extractingDataKeyPath == u"scene.scriptText") {
            QVariantList entries;
            for (ZNScene* scene : project->allSortedScenes())
                entries.append(filterEntry(scene->name().value_or(QString()), scene->uuid().value_or(QString())));
            column.filters = entries;
        }
    }
}

// The path and the predefinedDefault flag are not written, so a preset read back has their default
// values.
QByteArray ZNAdvancedReportBuildSetting::archivedData() const
{
    ZNArchivedObject object{kSettingClass, {}};
    QVariantMap& f = object.fields;
    f.insert(QStringLiteral("name"), name);
    f.insert(QStringLiteral("includeHeader"), includeHeader);
    f.insert(QStringLiteral("includeStatsInHeader"), includeStatsInHeader);
    f.insert(QStringLiteral("useDefaultSortDescriptors"), useDefaultSortDescriptors);
    f.insert(QStringLiteral("headerContainsImage"), headerContainsImage);
    f.insert(QStringLiteral("embedImage"), embedImage);
    f.insert(QStringLiteral("includeFooter"), includeFooter);
    // An unset text is left out rather than stored empty, so that reading can tell the two apart.
    const auto putText = [&f](const char* key, const std::optional<QString>& text) {
        if (text)
            f.insert(QString::fromLatin1(key), *text);
    };
    putText("headerExtraInformationString", headerExtraInformationString);
    QVariantList columns;
    for (const ZNScriptDataColumn& column : scriptDataColumns)
        columns.append(archivedColumn(column));
    f.insert(QStringLiteral("scriptDataColumns"), columns);
    QVariantList keys;
    for (const ZNReportSortKey& key : sortDescriptorKeys) {
        QVariantMap entry{{QStringLiteral("name"), key.name}, {QStringLiteral("keypath"), key.keypath}};
        if (key.ascending)
            entry.insert(QStringLiteral("ascending"), *key.ascending);
        keys.append(entry);
    }
    f.insert(QStringLiteral("sortDescriptorKeys"), keys);
    putText("headerTitle", headerTitle);
    putText("headerSubTitle", headerSubTitle);
    // The image goes in when it is both shown and to be embedded. Otherwise the preset comes back
    // with the default image, even if another was set here.
    if (embedImage && headerContainsImage && !headerImage.isNull()) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        headerImage.save(&buffer, "PNG");
        f.insert(QStringLiteral("headerImage"), png);
    }
    putText("csvDelimiter", csvDelimiter);
    putText("footerLeft", footerLeft);
    putText("footerCentre", footerCentre);
    putText("footerRight", footerRight);
    f.insert(QStringLiteral("exportAsTXT"), exportAsTXT);
    f.insert(QStringLiteral("exportAsCSV"), exportAsCSV);
    f.insert(QStringLiteral("exportAsHTML"), exportAsHTML);
    return ZNKeyedArchive::archivedData(object);
}

// Fails if the archive cannot be read or its root is not a preset. Below that level damage is
// tolerated: unusable columns and sort keys are dropped and the rest is kept.
Expected<ZNAdvancedReportBuildSetting> ZNAdvancedReportBuildSetting::fromArchivedData(const QByteArray& data)
{
    // The sort descriptor class is named for the sake of older presets; archivedData no longer
    // produces it.
    Expected<QVariant> root = ZNKeyedArchive::unarchive(data, {kSettingClass, kColumnClass, kSortDescriptorClass});
    if (!root)
        return unexpected(root.error());
    // The type is tested first, since value on a different type would yield an empty object
    // instead of an error.
    if (root->metaType() != QMetaType::fromType<ZNArchivedObject>() ||
        root->value<ZNArchivedObject>().className != kSettingClass)
        return unexpected(ZNError(QString::fromLatin1(kZNKeyedArchiveErrorDomain), 2,
                                  QStringLiteral("the archive does not hold a report preset")));
    const QVariantMap f = root->value<ZNArchivedObject>().fields;

    ZNAdvancedReportBuildSetting preset;
    preset.name = textField(f, QStringLiteral("name")).value_or(QString());
    // A flag missing from the archive is set to false here, whatever default the struct gives it.
    preset.includeHeader = boolField(f, QStringLiteral("includeHeader"));
    preset.includeStatsInHeader = boolField(f, QStringLiteral("includeStatsInHeader"));
    preset.useDefaultSortDescriptors = boolField(f, QStringLiteral("useDefaultSortDescriptors"));
    preset.headerContainsImage = boolField(f, QStringLiteral("headerContainsImage"));
    preset.embedImage = boolField(f, QStringLiteral("embedImage"));
    preset.includeFooter = boolField(f, QStringLiteral("includeFooter"));
    preset.exportAsTXT = boolField(f, QStringLiteral("exportAsTXT"));
    preset.exportAsCSV = boolField(f, QStringLiteral("exportAsCSV"));
    preset.exportAsHTML = boolField(f, QStringLiteral("exportAsHTML"));
    preset.headerExtraInformationString = textField(f, QStringLiteral("headerExtraInformationString"));
    preset.headerTitle = textField(f, QStringLiteral("headerTitle"));
    preset.headerSubTitle = textField(f, QStringLiteral("headerSubTitle"));
    preset.csvDelimiter = textField(f, QStringLiteral("csvDelimiter"));
    preset.footerLeft = textField(f, QStringLiteral("footerLeft"));
    preset.footerCentre = textField(f, QStringLiteral("footerCentre"));
    preset.footerRight = textField(f, QStringLiteral("footerRight"));
    // A missing list reads as empty. Columns that convert keep their relative order.
    for (const QVariant& value : f.value(QStringLiteral("scriptDataColumns")).toList())
        if (auto column = columnFromArchive(value))
            preset.scriptDataColumns.push_back(std::move(*column));
    for (const QVariant& value : f.value(QStringLiteral("sortDescriptorKeys")).toList())
        if (auto key = sortKeyFromArchive(value))
            preset.sortDescriptorKeys.push_back(std::move(*key));
    const QVariant image = f.value(QStringLiteral("headerImage"));
    // The format is given explicitly, matching what archivedData writes, so data in another image
    // format is not decoded.
    if (image.metaType().id() == QMetaType::QByteArray)
        preset.headerImage = fittedHeaderImage(QImage::fromData(image.toByteArray(), "PNG"));
    // One test covers an archive without an image and one whose image could not be decoded.
    if (preset.headerImage.isNull())
        preset.headerImage = defaultHeaderImage();
    return preset;
}

} // namespace zn
