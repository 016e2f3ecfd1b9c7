/*
 * Turns a project's filmed lines into rows of text with one cell per column. A fixed table maps
 * each key path to a function that reads one value from a line, and columns, sort keys and
 * valueForKeyPath all look their reader up there. Extraction renumbers the lines, filters scenes
 * and then characters, reads the sort values once, sorts indexes instead of lines, and writes the
 * rows in that order. Columns and sort descriptors have to be set before it runs; with no sort
 * set, it adds one by "order".
 */
#include "Reports/AdvancedReport/ZNScriptDataMiner.h"

#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Models/ZNSpokenLine.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <functional>

namespace zn {

namespace {

using Reader = std::function<QVariant(const ZNFilmedLine&, bool keepMarkup)>;

// An absent string becomes an invalid QVariant, while a present but empty one stays valid.
// compareValues tells the two apart and puts the absent one first.
QVariant text(const std::optional<QString>& value)
{
    return value ? QVariant(*value) : QVariant();
}

// Keeps the null check in one place: a line without a character gives nothing, and read is not
// called.
QVariant characterText(const ZNFilmedLine& line, const std::function<std::optional<QString>(const ZNCharacter&)>& read)
{
    const ZNCharacter* character = line.character();
    return character ? text(read(*character)) : QVariant();
}

// The closed table of what a report column may read on a line.
const QHash<QString, Reader>& readers()
{
    // Built on the first call and constant afterwards, so the pointers readerOf hands out stay
    // valid however long a caller keeps them.
    static const QHash<QString, Reader> table{
        {QStringLiteral("character.name"),
         [](const ZNFilmedLine& l, bool) { return characterText(l, [](const ZNCharacter& c) { return c.name(); }); }},
        {QStringLiteral("character.actorName"),
         [](const ZNFilmedLine& l, bool) {
             return characterText(l, [](const ZNCharacter& c) { return c.actorName(); });
         }},
        {QStringLiteral("character.characterDesc"),
         [](const ZNFilmedLine& l, bool) {
             return characterText(l, [](const ZNCharacter& c) { return c.characterDesc(); });
         }},
        {QStringLiteral("character.genderString"),
         [](const ZNFilmedLine& l, bool) {
             return characterText(l, [](const ZNCharacter& c) { return std::optional(c.genderString()); });
         }},
        {QStringLiteral("character.miscInfo"),
         [](const ZNFilmedLine& l, bool) {
             return characterText(l, [](const ZNCharacter& c) { return c.miscInfo(); });
         }},
        {QStringLiteral("character.talent"),
         [](const ZNFilmedLine& l, bool) { return characterText(l, [](const ZNCharacter& c) { return c.talent(); }); }},
        {QStringLiteral("scene.exportScriptText"),
         [](const ZNFilmedLine& l, bool markup) {
             // The reader is given a const line but scene() is called on a non-const one, hence
             // the cast. The markup flag matters only here and in the line's own
             // "exportScriptText"; the other readers ignore it.
             ZNScene* scene = const_cast<ZNFilmedLine&>(l).scene();
             return scene ? QVariant(scene->exportScriptText(markup)) : QVariant();
         }},
        {QStringLiteral("scene.scriptText"),
         [](const ZNFilmedLine& l, bool) {
             ZNScene* scene = const_cast<ZNFilmedLine&>(l).scene();
             return scene ? QVariant(scene->scriptText()) : QVariant();
         }},
        {QStringLiteral("note"),
         [](const ZNFilmedLine& l, bool) { return QVariant(ZNScriptNode::noteString(l.note())); }},
        {QStringLiteral("startTimeCode"), [](const ZNFilmedLine& l, bool) { return QVariant(l.startTimeCode()); }},
        {QStringLiteral("endTimeCode"), [](const ZNFilmedLine& l, bool) { return QVariant(l.endTimeCode()); }},
        {QStringLiteral("durationTimeCode"),
         [](const ZNFilmedLine& l, bool) { return QVariant(l.durationTimeCode()); }},
        {QStringLiteral("cueNumber"), [](const ZNFilmedLine& l, bool) { return text(l.cueNumber()); }},
        {QStringLiteral("lineNumber"), [](const ZNFilmedLine& l, bool) { return QVariant(l.lineNumber()); }},
        {QStringLiteral("exportScriptText"),
         [](const ZNFilmedLine& l, bool markup) { return QVariant(l.exportScriptText(markup)); }},
        {QStringLiteral("scriptText"), [](const ZNFilmedLine& l, bool) { return QVariant(l.scriptText()); }},
        {QStringLiteral("numberOfWords"), [](const ZNFilmedLine& l, bool) { return QVariant(l.numberOfWords()); }},
        {QStringLiteral("numberOfLetters"), [](const ZNFilmedLine& l, bool) { return QVariant(l.numberOfLetters()); }},
        {QStringLiteral("order"),
         [](const ZNFilmedLine& l, bool) {
             // A line without an order gives nothing instead of 0, so in an ascending sort it
             // comes before the lines that have one.
             const std::optional<double> order = l.order();
             return order ? QVariant(*order) : QVariant();
         }},
    };
    return table;
}

// Lists the types that compare by value. A reader returning some other numeric type, such as
// float, would be compared as text, where "10" comes before "9", so its type must be added here.
bool isNumber(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::Double:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
        return true;
    default:
        return false;
    }
}

// Nothing first, then numbers by value, then texts by their characters (case-sensitive).
int compareValues(const QVariant& a, const QVariant& b)
{
    // Both absent gives 0, only a absent gives -1, only b absent gives 1.
    if (!a.isValid() || !b.isValid())
        return int(a.isValid()) - int(b.isValid());
    // Going through double lets an integer key be compared with a fractional one, so 2 sorts
    // before 2.5.
    if (isNumber(a) && isNumber(b)) {
        const double x = a.toDouble();
        const double y = b.toDouble();
        return x < y ? -1 : (y < x ? 1 : 0);
    }
    // Values of mixed kinds still need a fixed order, or the sort would have no consistent result:
    // the number goes before the text.
    if (isNumber(a) != isNumber(b))
        return isNumber(a) ? -1 : 1;
    // Compares code units, not language rules, so "Z" comes before "a".
    return a.toString().compare(b.toString(), Qt::CaseSensitive);
}

// The reader of a key path of the table, or none for any other.
const Reader* readerOf(const QString& keyPath)
{
    // constFind neither adds an entry for an unknown key path nor copies the reader; the result
    // points into the table itself.
    const auto reader = readers().constFind(keyPath);
    return reader == readers().cend() ? nullptr : &*reader;
}

QString textOf(const QVariant& value)
{
    return value.isValid() ? value.toString() : QString();
}

} // namespace

// The first match in column order wins. The pointer leads into m_columns, so it must not be kept
// across a call to setColumns.
const ZNScriptDataColumn* ZNScriptDataMiner::columnWithExtractingKeyPath(const QString& keyPath) const
{
    for (const ZNScriptDataColumn& column : m_columns)
        if (column.extractingDataKeyPath == keyPath)
            return &column;
    return nullptr;
}

// The prefix "scene" matches both "scene.scriptText" and "scene.exportScriptText"; whichever
// column stands first is returned.
const ZNScriptDataColumn* ZNScriptDataMiner::columnWithExtractingKeyPathAsPrefix(const QString& prefix) const
{
    for (const ZNScriptDataColumn& column : m_columns)
        if (column.extractingDataKeyPath.startsWith(prefix))
            return &column;
    return nullptr;
}

QVariant ZNScriptDataMiner::valueForKeyPath(const ZNFilmedLine& line, const QString& keyPath, bool keepMarkup)
{
    // Uses the same table as the extraction but knows nothing of column languages; those are
    // handled only while the rows are built.
    const Reader* reader = readerOf(keyPath);
    return reader ? (*reader)(line, keepMarkup) : QVariant();
}

std::vector<QStringList> ZNScriptDataMiner::extractedScriptDataInArrayWithContext(ObjectContext* context)
{
    // A null context is passed on as a null project, which gives no rows.
    return extractedScriptDataInArrayWithProject(context ? ZNProject::projectInManagedObjectContext(context) : nullptr);
}

std::vector<QStringList> ZNScriptDataMiner::extractedScriptDataInArrayWithProject(ZNProject* project)
{
    if (!project || !project->context())
        return {};
    ObjectContext* context = project->context();

    // Resolved once per column, in the project's own context; a missing language stays null.
    std::vector<ZNLanguage*> languages;
    // Null entries are kept too, so that languages[i] belongs to m_columns[i] when the rows are
    // built.
    languages.reserve(m_columns.size());
    for (const ZNScriptDataColumn& column : m_columns)
        languages.push_back(column.languageCode.isEmpty()
                                ? nullptr
                                : ZNLanguage::exitingLanguageWithCode(column.languageCode, context));

    // Has to come before any reader runs, since both a sort by "lineNumber" and a column showing
    // it read the numbers.
    project->updateLineNumbers();

    // Only the first scene column decides which scenes stay; the filter of a second one is not
    // looked at.
    std::vector<ZNScene*> scenes = project->allScenes();
    if (const ZNScriptDataColumn* sceneColumn = columnWithExtractingKeyPathAsPrefix(QStringLiteral("scene"));
        sceneColumn && !sceneColumn->isForAll()) {
        const QStringList uuids = sceneColumn->filterUUIDs();
        // A scene without a uuid is looked up as the empty string, so it stays only if the filter
        // holds an empty entry.
        std::erase_if(scenes, [&](ZNScene* scene) { return !uuids.contains(scene->uuid().value_or(QString())); });
    }

    // As with scenes, the first character column's filter decides for the whole report.
    const ZNScriptDataColumn* characterColumn = columnWithExtractingKeyPathAsPrefix(QStringLiteral("character"));
    const bool filterCharacters = characterColumn && !characterColumn->isForAll();
    const QStringList characterUUIDs = filterCharacters ? characterColumn->filterUUIDs() : QStringList();
    std::vector<ZNFilmedLine*> lines;
    QSet<ZNFilmedLine*> seen;
    for (ZNScene* scene : scenes) {
        for (ZNFilmedLine* line : scene->sortedFilmedLine()) {
            if (filterCharacters) {
                const ZNCharacter* character = line->character();
                // Once characters are filtered, a line without a character is dropped; with no
                // filter it is kept.
                if (!character || !characterUUIDs.contains(character->uuid().value_or(QString())))
                    continue;
            }
            // A line met twice keeps its first place and gives one row.
            if (!seen.contains(line)) {
                seen.insert(line);
                lines.push_back(line);
            }
        }
    }

    // The default goes into the member, so sortDescriptors() shows it afterwards and later calls
    // use it as well.
    if (m_sortDescriptors.empty())
        m_sortDescriptors.push_back({QStringLiteral("order"), true, {}});
    // Read once, so that the sort keys and the cells of one report use the same setting.
    const bool keepMarkup = ZNScriptNode::exportsMarkup();
    // Key paths are looked up once, not per line; each line's sort values are read once, not at
    // every comparison, and kept side by side.
    std::vector<const Reader*> sortReaders;
    // An unknown key path gives a null reader. Its key is then absent for every line, all lines
    // tie on it, and it has no effect on the order.
    for (const SortDescriptor& sort : m_sortDescriptors)
        sortReaders.push_back(readerOf(sort.keyPath));
    const std::size_t keyCount = sortReaders.size();
    std::vector<QVariant> keys;
    keys.reserve(lines.size() * keyCount);
    for (const ZNFilmedLine* line : lines)
        for (const Reader* reader : sortReaders)
            keys.push_back(reader ? (*reader)(*line, keepMarkup) : QVariant());
    // Indexes are sorted, not the lines, because the keys stay where they are and are found by a
    // line's first position.
    std::vector<std::size_t> order(lines.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Being stable, the sort leaves lines that tie on every key in the order in which they were
    // collected, scene by scene.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        for (std::size_t k = 0; k < keyCount; ++k) {
            const int compared = compareValues(keys[a * keyCount + k], keys[b * keyCount + k]);
            // The first key that differs decides. Descending turns the whole comparison round, so
            // absent values then come last.
            if (compared != 0)
                return m_sortDescriptors[k].ascending ? compared < 0 : compared > 0;
        }
        // Equal lines must answer false in both directions, as std::stable_sort requires of its
        // comparison.
        return false;
    });

    // A lines column with a language reads that language's spoken line; any other its reader.
    std::vector<const Reader*> columnReaders;
    std::vector<bool> readsLanguage;
    for (const ZNScriptDataColumn& column : m_columns) {
        const QString& keyPath = column.extractingDataKeyPath;
        // Both conditions are needed: a language code on a column such as "character.name" has no
        // effect, and that column uses its normal reader.
        readsLanguage.push_back(!column.languageCode.isEmpty() &&
                                (keyPath == u"scriptText" || keyPath == u"exportScriptText"));
        columnReaders.push_back(readerOf(keyPath));
    }
    std::vector<QStringList> rows;
    rows.reserve(lines.size());
    for (const std::size_t index : order) {
        const ZNFilmedLine* line = lines[index];
        QStringList row;
        row.reserve(qsizetype(m_columns.size()));
        for (std::size_t i = 0; i < m_columns.size(); ++i) {
            if (readsLanguage[i]) {
                // A language the project lacks, or a line not spoken in it, gives an empty cell,
                // so each row still has one cell per column.
                const ZNSpokenLine* spoken = languages[i] ? line->spokenLineInLanguage(languages[i]) : nullptr;
                // Within a language column, "scriptText" and "exportScriptText" both give the
                // spoken line's export text.
                row.append(spoken ? spoken->exportScriptText(keepMarkup) : QString());
            } else {
                // An unknown key path also takes up its cell, as empty text.
                row.append(columnReaders[i] ? textOf((*columnReaders[i])(*line, keepMarkup)) : QString());
            }
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace zn
