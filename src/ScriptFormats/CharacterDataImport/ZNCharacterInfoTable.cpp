/*
 * Converts characters to a table of strings and back. On export, charactersIn gives the sorted
 * list, rowsFromCharacters turns it into rows under headerRow, and one of the save functions
 * writes them. On import, applyRows maps the first row's cells to details with keyOfHeader and
 * writes the cells below with setDetail. The functions share no state: rows and context are passed
 * in.
 */
#include "ScriptFormats/CharacterDataImport/ZNCharacterInfoTable.h"

#include "Models/ZNCharacter.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "GenericImport/Readers/ZNOfficeTables.h"
#include "ScriptFormats/ScriptFormatsLog.h"
#include "ScriptFormats/ZNScriptExportTask.h"
#include "ScriptFormats/ZNWorkbookWriter.h"

#include <QFile>
#include <QFileInfo>

#include <QObject>

#include <algorithm>
#include <array>

namespace zn {

namespace ZNCharacterInfoTable {

QStringList headerRow()
{
    // The order here must match the order of the cells in rowsFromCharacters, which puts this row
    // on top of them.
    return {QObject::tr("Name"),        QObject::tr("Gender"),    QObject::tr("Actor"), QObject::tr("Talent"),
            QObject::tr("Description"), QObject::tr("Misc Info"), QObject::tr("Colour")};
}

std::vector<QStringList> rowsFromCharacters(const std::vector<ZNCharacter*>& characters)
{
    std::vector<QStringList> rows{headerRow()};
    // A detail that is not set becomes an empty cell rather than being left out, so the later
    // cells stay under their headers.
    for (const ZNCharacter* character : characters)
        rows.push_back({character->name().value_or(QString()), character->genderString(),
                        character->actorName().value_or(QString()), character->talent().value_or(QString()),
                        character->characterDesc().value_or(QString()), character->miscInfo().value_or(QString()),
                        character->colorHex().value_or(QString())});
    return rows;
}

std::vector<ZNCharacter*> charactersIn(ObjectContext& context)
{
    std::vector<ZNCharacter*> characters = context.fetch<ZNCharacter>();
    // A missing order counts as 0: orders 2, none and 1 come out as none, 1, 2. Characters equal
    // in both order and name keep the order of the fetch.
    std::stable_sort(characters.begin(), characters.end(), [](const ZNCharacter* a, const ZNCharacter* b) {
        const double ao = a->order().value_or(0.0);
        const double bo = b->order().value_or(0.0);
        if (ao != bo)
            return ao < bo;
        return a->name().value_or(QString()) < b->name().value_or(QString());
    });
    return characters;
}

std::optional<ZNError> saveAsCSV(const QString& path, const std::vector<QStringList>& rows)
{
    QFile file(path);
    const QByteArray bytes = csvTextOfTable(rows);
    // flush belongs to the test because write may only fill a buffer, and a full disk can first
    // show when the buffer is emptied. Opening truncates, so a failure after it does not keep the
    // file's old contents.
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size() && file.flush())
        return std::nullopt;
    qCWarning(lcScriptFormats) << "Failed to save character info as CSV to" << path << file.errorString();
    return ZNError(
        kZNScriptExportWriteFailedCode,
        QStringLiteral("The file “%1” could not be written: %2").arg(QFileInfo(path).fileName(), file.errorString()));
}

std::optional<ZNError> saveAsXLSX(const QString& path, const std::vector<QStringList>& rows)
{
    std::vector<QStringList> trimmed = rows;
    for (QStringList& row : trimmed)
        for (QString& cell : row)
            cell = cell.trimmed();
    return writeWorkbookTable(path, trimmed);
}

std::optional<ZNCharacterInfoKey> keyOfHeader(const QString& cell)
{
    using K = ZNCharacterInfoKey;
    // A new word must not share a beginning with a word of another detail: "note" for MiscInfo
    // would make "n" ambiguous with "name", and the place in this table would decide.
    static const std::array<std::pair<QLatin1String, K>, 13> words = {{
        {QLatin1String("name"), K::Name},
        {QLatin1String("actor"), K::Actor},
        {QLatin1String("color"), K::Colour},
        {QLatin1String("colour"), K::Colour},
        {QLatin1String("gender"), K::Gender},
        {QLatin1String("sex"), K::Gender},
        {QLatin1String("talent"), K::Talent},
        {QLatin1String("voice"), K::Talent},
        {QLatin1String("description"), K::Description},
        {QLatin1String("desc"), K::Description},
        {QLatin1String("info"), K::Description},
        {QLatin1String("misc info"), K::MiscInfo},
        {QLatin1String("misc"), K::MiscInfo},
    }};
    const QString text = cell.trimmed().toLower();
    // An empty text is a beginning of every word, so without this test a blank header cell would
    // come out as Name.
    if (text.isEmpty())
        return std::nullopt;
    // The cell may be shorter than a word but not longer: "colo" gives Colour and "misc i" gives
    // MiscInfo, while "colours" gives nothing.
    for (const auto& [word, key] : words)
        if (text == word)
            return key;
    // Every beginning two words share belongs to one detail, so the first match is the answer.
    for (const auto& [word, key] : words)
        if (word.startsWith(text))
            return key;
    return std::nullopt;
}

namespace {

void setDetail(ZNCharacter& character, ZNCharacterInfoKey key, const QString& value)
{
    using K = ZNCharacterInfoKey;
    switch (key) {
    // The name is what the character was found by, so it is not written again.
    case K::Name:
        break;
    case K::Gender:
        character.setGenderString(value);
        break;
    case K::Actor:
        character.setActorName(value);
        break;
    case K::Talent:
        character.setTalent(value);
        break;
    case K::Description:
        character.setCharacterDesc(value);
        break;
    case K::MiscInfo:
        character.setMiscInfo(value);
        break;
    case K::Colour:
        character.setColorHex(value);
        break;
    }
}

} // namespace

void applyRows(const std::vector<QStringList>& rows, ObjectContext& context,
               const std::function<void(double)>& progress)
{
    if (rows.empty())
        return;
    std::vector<std::optional<ZNCharacterInfoKey>> keys;
    qsizetype nameColumn = -1;
    // Each column gets an entry, empty for an unknown header, so an index into keys is also a
    // column number. With several name columns the last one is used.
    for (const QString& cell : rows.front()) {
        keys.push_back(keyOfHeader(cell));
        if (keys.back() == ZNCharacterInfoKey::Name)
            nameColumn = qsizetype(keys.size()) - 1;
    }
    std::size_t first = 1;
    // Without a name header the first row is data too, so reading starts at row 0. Clearing keys
    // keeps the detail loop below from running.
    if (nameColumn < 0) {
        qCInfo(lcScriptFormats) << "Only name contains?";
        keys.clear();
        nameColumn = 0;
        first = 0;
    }
    const double count = double(rows.size());
    // The first row counts in the fraction: with a header and three characters the calls give
    // 0.25, 0.5, 0.75 and 1.0.
    if (progress)
        progress(1.0 / count);
    for (std::size_t r = first; r < rows.size(); ++r) {
        const QStringList& row = rows[r];
        // Rows may be shorter than the header. A row without a name is skipped but still moves the
        // progress on.
        if (nameColumn < row.size() && !row[nameColumn].trimmed().isEmpty()) {
            if (ZNCharacter* character = ZNCharacter::findOrCreateCharacterWithName(row[nameColumn], &context)) {
                // A blank cell leaves the character's present detail alone. Where two columns name
                // the same detail, the rightmost non-blank cell wins, and values are stored
                // untrimmed.
                for (std::size_t c = 0; c < keys.size() && qsizetype(c) < row.size(); ++c)
                    if (keys[c] && *keys[c] != ZNCharacterInfoKey::Name && !row[qsizetype(c)].trimmed().isEmpty())
                        setDetail(*character, *keys[c], row[qsizetype(c)]);
            }
        }
        if (progress)
            progress(double(r + 1) / count);
    }
}

} // namespace ZNCharacterInfoTable

} // namespace zn
