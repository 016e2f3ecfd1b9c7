/*
 * Keeps a report's list of columns in step with the categories a user switches on and off. A click
 * goes through toggle, which settles the marks, and apply, which carries that one category over to
 * dataColumns. syncUIFromDataColumns works the other way and rebuilds all marks from the columns,
 * so it belongs after dataColumns has been replaced as a whole. Lines differs from the other
 * categories throughout: it makes one column per language, where they make a single column with
 * optional filters. Table cells and sort key choices are derived from dataColumns at each call.
 */
#include "Reports/AdvancedReport/ZNReportColumnChooser.h"

#include "Models/ZNCharacter.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Reports/ReportsLog.h"

#include <QCoreApplication>

#include <algorithm>

namespace zn {

namespace {

ZNScriptReportDataCategory category(const char* name, const char* keyPath)
{
    return {QString::fromUtf8(name), QString::fromLatin1(keyPath), {}, false};
}

// Answers 0 both for the first entry and for an unknown name. Callers pass the list from
// sortKeyOptions, whose entry 0 is "-", so 0 means no sort key either way.
int sortKeyNameIndex(const std::vector<ZNReportSortKey>& list, const QString& name)
{
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].name == name)
            return int(i);
    return 0;
}

} // namespace

QVariantMap ZNScriptReportDataField::filterEntry() const
{
    return {{QStringLiteral("name"), name}, {QStringLiteral("uuid"), uuid}};
}

bool ZNScriptReportDataCategory::anySubFieldEnabled() const
{
    return std::any_of(possibleSubFields.cbegin(), possibleSubFields.cend(),
                       [](const ZNScriptReportDataField& field) { return field.enabled; });
}

// For Lines, one name per language in the order of possibleSubFields, such as "Lines (English)";
// the bare "Lines" is not among them. filterWithName relies on the matching positions.
QStringList ZNScriptReportDataCategory::allNames() const
{
    if (!isLinesColumn())
        return {name};
    QStringList names;
    for (const ZNScriptReportDataField& field : possibleSubFields)
        names.append(QStringLiteral("%1 (%2)").arg(name, field.itemName));
    return names;
}

QStringList ZNScriptReportDataCategory::enabledNamesWithField() const
{
    if (!isLinesColumn())
        return {name};
    QStringList names;
    for (const ZNScriptReportDataField& field : possibleSubFields)
        if (field.enabled)
            names.append(QStringLiteral("%1 (%2)").arg(name, field.itemName));
    return names;
}

// Turns a position in allNames into a sub field index. The bound check covers a category without
// sub fields, whose own name is found at 0 with no field behind it. The bare "Lines" gives -1.
int ZNScriptReportDataCategory::filterWithName(const QString& text) const
{
    const qsizetype index = allNames().indexOf(text);
    return index >= 0 && std::size_t(index) < possibleSubFields.size() ? int(index) : -1;
}

// Without a context the categories are still listed, but without sub fields. The sub fields must
// be filled in before the list is built, as the list takes copies of the three categories.
std::vector<ZNScriptReportDataCategory> ZNReportColumnChooser::buildReportDataCategories(ObjectContext* context)
{
    ZNScriptReportDataCategory characters = category("Character", "character.name");
    ZNScriptReportDataCategory scenes = category("Scene", "scene.exportScriptText");
    ZNScriptReportDataCategory lines = category("Lines", "exportScriptText");
    if (context) {
        for (ZNCharacter* character : context->fetch<ZNCharacter>({}, {SortDescriptor::by(ZNCharacter::Order)})) {
            const QString name = character->name().value_or(QString());
            characters.possibleSubFields.push_back({name, name, character->uuid().value_or(QString()), false});
        }
        if (ZNProject* project = ZNProject::projectInManagedObjectContext(context)) {
            for (ZNScene* scene : project->allSortedScenes()) {
                const QString text = scene->scriptText();
                scenes.possibleSubFields.push_back({text, text, scene->uuid().value_or(QString()), false});
            }
        }
        // A language's uuid member holds its code, which columns carry as languageCode.
        for (ZNLanguage* language : context->fetch<ZNLanguage>({}, {SortDescriptor::by(ZNLanguage::Code)})) {
            const QString name = language->name().value_or(QString());
            lines.possibleSubFields.push_back(
                {language->isDefault().value_or(false) ? name + QChar(0x2190) + QStringLiteral("Default") : name, name,
                 language->code().value_or(QString()), false});
        }
    }
    std::vector<ZNScriptReportDataCategory> list{characters,
                                                 scenes,
                                                 category("Comments", "note"),
                                                 category("Duration", "durationTimeCode"),
                                                 category("Timecode In", "startTimeCode"),
                                                 category("Timecode Out", "endTimeCode"),
                                                 category("Cue Number", "cueNumber"),
                                                 category("Line Number", "lineNumber"),
                                                 lines,
                                                 category("Word Count", "numberOfWords"),
                                                 category("Letter Count", "numberOfLetters"),
                                                 category("Character Description", "character.characterDesc"),
                                                 category("Character Actor", "character.actorName"),
                                                 category("Character Talent", "character.talent"),
                                                 category("Character Gender", "character.genderString"),
                                                 category("Character Misc. Information", "character.miscInfo")};
    std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return list;
}

const ZNScriptReportDataCategory* ZNReportColumnChooser::linesCategory() const
{
    for (const ZNScriptReportDataCategory& c : m_categories)
        if (c.isLinesColumn())
            return &c;
    return nullptr;
}

// Matches by key path and not by name, because a Lines column is named after its language, as in
// "Lines (German)". The pointer leads into m_categories and is null when no category fits.
ZNScriptReportDataCategory* ZNReportColumnChooser::categoryFor(const ZNScriptDataColumn& column)
{
    for (ZNScriptReportDataCategory& c : m_categories)
        if (c.extractingKeyPath == column.extractingDataKeyPath)
            return &c;
    return nullptr;
}

void ZNReportColumnChooser::toggle(int categoryIndex, int field)
{
    if (categoryIndex < 0 || std::size_t(categoryIndex) >= m_categories.size())
        return;
    ZNScriptReportDataCategory& c = m_categories[std::size_t(categoryIndex)];
    if (field >= 0 && std::size_t(field) < c.possibleSubFields.size()) {
        ZNScriptReportDataField& f = c.possibleSubFields[std::size_t(field)];
        f.enabled = !f.enabled;
        // Switching off the last character or scene switches off the category, and its column
        // goes. Lines stays on without a language, and apply then falls back to the bare "Lines"
        // column.
        if (f.enabled)
            c.enabled = true;
        else if (!c.isLinesColumn())
            c.enabled = c.anySubFieldEnabled();
    } else {
        // A field outside the sub fields, such as -1, means the category itself. Character and
        // Scene sub fields follow it both ways. Lines passes on only switching off; switched on,
        // it starts with no language and so with the bare column.
        c.enabled = !c.enabled;
        for (ZNScriptReportDataField& f : c.possibleSubFields)
            if (!c.isLinesColumn() || !c.enabled)
                f.enabled = c.enabled;
    }
    apply(c);
}

void ZNReportColumnChooser::removeColumnsNamed(const QStringList& names)
{
    std::erase_if(dataColumns, [&](const ZNScriptDataColumn& column) { return names.contains(column.name); });
}

// Columns that stay keep their position, so an order set with moveColumn survives; new ones go to
// the end.
void ZNReportColumnChooser::apply(ZNScriptReportDataCategory& c)
{
    if (c.isLinesColumn()) {
        // Starts with all names the category can have and loses the enabled ones, so what is left
        // must go. With English and German on and "Lines (English)" present, that column stays and
        // only "Lines (German)" is added.
        QStringList remove = c.allNames();
        remove.append(c.name);
        if (!c.enabled) {
            removeColumnsNamed(remove);
            return;
        }
        const QStringList enabled = c.enabledNamesWithField();
        for (const QString& name : enabled)
            remove.removeAll(name);
        removeColumnsNamed(remove);
        QStringList add;
        for (const QString& name : enabled)
            if (std::none_of(dataColumns.cbegin(), dataColumns.cend(),
                             [&](const auto& col) { return col.name == name; }))
                add.append(name);
        // With no language on, the bare column takes over, with an empty language code. Any
        // earlier one was removed just above, so it cannot appear twice.
        if (add.isEmpty() && !c.anySubFieldEnabled())
            add.append(c.name);
        for (const QString& name : add) {
            const int field = c.filterWithName(name);
            dataColumns.push_back({name, c.extractingKeyPath,
                                   field >= 0 ? c.possibleSubFields[std::size_t(field)].uuid : QString(),
                                   std::nullopt});
        }
        return;
    }
    if (!c.enabled) {
        const auto it = std::find_if(dataColumns.begin(), dataColumns.end(), [&](const ZNScriptDataColumn& col) {
            return col.extractingDataKeyPath == c.extractingKeyPath;
        });
        if (it != dataColumns.end())
            dataColumns.erase(it);
        return;
    }
    // No value means the category has nothing to filter by, as opposed to a list of chosen
    // entries.
    std::optional<QVariantList> filters;
    if (!c.possibleSubFields.empty()) {
        filters = QVariantList();
        for (const ZNScriptReportDataField& f : c.possibleSubFields)
            if (f.enabled)
                filters->append(f.filterEntry());
    }
    for (ZNScriptDataColumn& column : dataColumns) {
        if (column.name == c.name) {
            column.filters = filters;
            return;
        }
    }
    dataColumns.push_back({c.name, c.extractingKeyPath, QString(), filters});
}

// Changes the columns as well as the marks: filters and language codes are set anew from the
// categories. Columns that match no category are left as they are.
void ZNReportColumnChooser::syncUIFromDataColumns()
{
    for (ZNScriptReportDataCategory& c : m_categories) {
        c.enabled = false;
        for (ZNScriptReportDataField& f : c.possibleSubFields)
            f.enabled = false;
    }
    std::vector<ZNScriptDataColumn> missing;
    for (ZNScriptDataColumn& column : dataColumns) {
        ZNScriptReportDataCategory* c = categoryFor(column);
        if (!c)
            continue;
        c->enabled = true;
        if (c->isLinesColumn()) {
            const int field = c->filterWithName(column.name);
            if (field >= 0) {
                ZNScriptReportDataField& f = c->possibleSubFields[std::size_t(field)];
                column.filters = QVariantList{f.filterEntry()};
                f.enabled = true;
                column.languageCode = f.uuid;
            } else {
                // The bare "Lines" in any letter case is not missing. The copy is made before the
                // code is cleared, so m_missingLanguageColumns keeps the code the column came
                // with.
                if (column.name.toLower() != c->name.toLower()) {
                    qCInfo(lcReports) << "Not found for" << column.name;
                    missing.push_back(column);
                }
                column.languageCode.clear();
            }
        } else if (!c->possibleSubFields.empty()) {
            // Marks all sub fields and writes them all as filters, whatever narrower list the
            // column held; narrowing is done by toggle and apply.
            QVariantList entries;
            for (ZNScriptReportDataField& f : c->possibleSubFields) {
                f.enabled = true;
                entries.append(f.filterEntry());
            }
            column.filters = entries;
            column.languageCode.clear();
        }
    }
    m_missingLanguageColumns = std::move(missing);
}

// Drops all Lines columns, those with a known language too, and puts one bare "Lines" at the end.
// The sync then finds nothing missing.
void ZNReportColumnChooser::resetMissingLanguages()
{
    const ZNScriptReportDataCategory* lines = linesCategory();
    if (!lines)
        return;
    std::erase_if(dataColumns, [&](const ZNScriptDataColumn& column) {
        return column.extractingDataKeyPath == lines->extractingKeyPath;
    });
    dataColumns.push_back({lines->name, lines->extractingKeyPath, QString(), std::nullopt});
    m_missingLanguageColumns.clear();
    syncUIFromDataColumns();
}

// Columns come in the order of m_categories, so an earlier arrangement is lost. The closing sync
// sets the marks and empties the list of missing languages.
void ZNReportColumnChooser::selectAllColumns()
{
    dataColumns.clear();
    for (ZNScriptReportDataCategory& c : m_categories) {
        if (c.isLinesColumn()) {
            for (ZNScriptReportDataField& f : c.possibleSubFields) {
                f.enabled = true;
                dataColumns.push_back({QStringLiteral("%1 (%2)").arg(c.name, f.itemName), c.extractingKeyPath, f.uuid,
                                       QVariantList{f.filterEntry()}});
            }
            continue;
        }
        std::optional<QVariantList> filters;
        if (!c.possibleSubFields.empty()) {
            filters = QVariantList();
            for (const ZNScriptReportDataField& f : c.possibleSubFields)
                filters->append(f.filterEntry());
        }
        dataColumns.push_back({c.name, c.extractingKeyPath, QString(), filters});
    }
    syncUIFromDataColumns();
}

void ZNReportColumnChooser::removeAllColumns()
{
    dataColumns.clear();
    syncUIFromDataColumns();
}

// The column ends up at index to. Moving 0 to 2 in A B C D leaves B C D after the erase and gives
// B C A D after the insert. Indexes past the end are ignored.
void ZNReportColumnChooser::moveColumn(std::size_t from, std::size_t to)
{
    if (from >= dataColumns.size() || to >= dataColumns.size() || from == to)
        return;
    ZNScriptDataColumn column = dataColumns[from];
    dataColumns.erase(dataColumns.begin() + std::ptrdiff_t(from));
    dataColumns.insert(dataColumns.begin() + std::ptrdiff_t(to), std::move(column));
}

// At least one row, since row 0 shows a text even for a column without filters.
int ZNReportColumnChooser::tableRowCount() const
{
    qsizetype rows = 1;
    for (const ZNScriptDataColumn& column : dataColumns)
        rows = std::max(rows, column.numberOfActiveFilters());
    return int(rows);
}

QString ZNReportColumnChooser::tableCell(std::size_t index, int row, const QString& defaultLanguageName) const
{
    if (index >= dataColumns.size() || row < 0)
        return {};
    const ZNScriptDataColumn& column = dataColumns[index];
    if (column.isLineColumn()) {
        if (row != 0)
            return {};
        // A code that matches no language falls through to the text used for columns without a
        // code.
        if (const ZNScriptReportDataCategory* lines = linesCategory(); lines && !column.languageCode.isEmpty())
            for (const ZNScriptReportDataField& f : lines->possibleSubFields)
                if (f.uuid == column.languageCode)
                    return f.itemName;
        return defaultLanguageName.isEmpty() ? QStringLiteral("Current") : defaultLanguageName;
    }
    if (row < column.numberOfActiveFilters()) {
        // An entry is either a map as filterEntry makes it or a plain text.
        const QVariant entry = column.filters->at(row);
        return entry.metaType().id() == QMetaType::QVariantMap ? entry.toMap().value(QStringLiteral("name")).toString()
                                                               : entry.toString();
    }
    return row == 0 ? QCoreApplication::translate("zn::ZNAdvancedReportBuilderWindowController", "All") : QString();
}

// Option 0 stands for no key and option i + 1 for dataColumns[i], so indexes hold only until the
// columns change.
std::vector<ZNReportSortKey> ZNReportColumnChooser::sortKeyOptions() const
{
    std::vector<ZNReportSortKey> options{{QStringLiteral("-"), QStringLiteral("-"), true}};
    for (const ZNScriptDataColumn& column : dataColumns)
        options.push_back({column.name, column.extractingDataKeyPath, true});
    return options;
}

// Removes from stored the keys whose column is gone, then answers the option index for each of
// three choices. With columns Scene and Lines and stored keys Duration and Lines, Duration goes
// and the answer is {2, 0, 0}. Keys past the third stay in stored but are not answered.
std::array<int, 3> ZNReportColumnChooser::updateSortKeys(std::vector<ZNReportSortKey>& stored) const
{
    const std::vector<ZNReportSortKey> options = sortKeyOptions();
    std::erase_if(stored, [&](const ZNReportSortKey& key) { return sortKeyNameIndex(options, key.name) == 0; });
    std::array<int, 3> selected{0, 0, 0};
    for (std::size_t i = 0; i < selected.size() && i < stored.size(); ++i)
        selected[i] = sortKeyNameIndex(options, stored[i].name);
    return selected;
}

// Choices of "-" are skipped, so later keys move up: {2, 0, 1} gives two keys, option 2 before
// option 1. Indexes past the options are ignored.
std::vector<ZNReportSortKey> ZNReportColumnChooser::sortKeysFromPopUps(const std::array<int, 3>& indexes) const
{
    const std::vector<ZNReportSortKey> options = sortKeyOptions();
    std::vector<ZNReportSortKey> keys;
    for (int index : indexes)
        if (index > 0 && std::size_t(index) < options.size())
            keys.push_back(options[std::size_t(index)]);
    return keys;
}

} // namespace zn
