/*
 * Turns tab-separated change list text into parsed rows, and those into result items tied to the
 * project's lines and markers. A row set is parsed once, on first use, and a validator and a
 * loader built on the same ZNConformRows read that one result. The validator stops at the first
 * row with a problem, while the loader drops just the rows that lack columns or one of the two
 * times, so a row can fail validation and still become an item. Calling setLines on one of them
 * gives it a new row set and leaves the other on the old one.
 */
#include "SubtitleFormats/Conforming/ZNConformDataLoaderForConformaliser.h"

#include "Common/Timecode/ZNTimeCodeOption.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNSpokenLine.h"
#include "Models/ZNTimelineMarker.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "SubtitleFormats/Conforming/ZNConformLookup.h"
#include "SubtitleFormats/SubtitleFormatsLog.h"

#include <QCoreApplication>

#include <unordered_map>

namespace zn {

namespace {

QString loaderTr(const char* text)
{
    return QCoreApplication::translate("zn::ZNConformDataLoaderForConformaliser", text);
}

// The row must have fewer than kConformColumnCount columns, because the loop indexes the fixed
// array by columnCount. A row "a", tab, "b" gives "Not enough columns 2 (a, b)".
QString notEnoughColumns(const ZNConformRow& row)
{
    QStringList columns;
    for (qsizetype i = 0; i < row.columnCount; ++i)
        columns << row.columns[std::size_t(i)].toString();
    return loaderTr("Not enough columns %1 (%2)").arg(row.columnCount).arg(columns.join(QStringLiteral(", ")));
}

} // namespace

ZNConformRow znConformRow(const QString& line, const ZNTimeCodeOption& option)
{
    // Views of the row: a long list would otherwise copy every column of every row.
    ZNConformRow row;
    // Counting goes on past the stored columns: a row with seven tabs ends with columnCount 8,
    // keeps its first five columns and is still accepted.
    for (const QStringView column : QStringView(line).tokenize(u'\t')) {
        if (row.columnCount < kConformColumnCount)
            row.columns[std::size_t(row.columnCount)] = column.trimmed();
        ++row.columnCount;
    }
    if (row.columnCount < kConformColumnCount) {
        row.problem = notEnoughColumns(row);
        return row;
    }
    // A bad start time does not end the loop, so the end time is read as well; problem keeps the
    // first failure found.
    for (std::size_t i = 0; i < row.times.size(); ++i) {
        const QStringView column = row.columns[i];
        const QStringView timecode = ZNConformResultItem::insideBrackets(column);
        // Without a timecode the time stays unset, and itemFromRow later refuses the row.
        if (timecode.isEmpty()) {
            if (row.problem.isEmpty())
                row.problem = loaderTr("Can't translate timecode '%1'").arg(column);
            continue;
        }
        // Read once with the frame limit: what passes it reads the same without.
        Expected<double> time = option.timeCodeStringToTimeInterval(timecode);
        if (!time) {
            if (row.problem.isEmpty())
                row.problem = loaderTr("%1 (%2)").arg(time.error().domain, column);
            // The problem stays set even if this second reading succeeds: the row fails validation
            // but has a time the loader can use.
            time = option.timeCodeStringToTimeIntervalWithoutFrameLimitCheck(timecode);
        }
        if (time)
            row.times[i] = *time;
    }
    return row;
}

ZNConformRows::ZNConformRows(QStringList lines, std::shared_ptr<const ZNTimeCodeOption> option)
    : m_lines(std::move(lines)), m_option(std::move(option))
{
}

const std::vector<ZNConformRow>& ZNConformRows::rows() const
{
    // Two threads asking at once still cause one parse, and the second waits for it. The rows hold
    // views into m_lines, so that list must not change once they are made.
    std::call_once(m_read, [this] {
        m_rows.reserve(std::size_t(m_lines.size()));
        for (const QString& line : m_lines)
            m_rows.push_back(znConformRow(line, *m_option));
    });
    return m_rows;
}

ZNConformDataValidatorForConformaliser::ZNConformDataValidatorForConformaliser(
    QStringList lines, std::shared_ptr<const ZNTimeCodeOption> timecodeOption)
    : m_rows(std::make_shared<const ZNConformRows>(std::move(lines), std::move(timecodeOption)))
{
}

ZNConformDataValidatorForConformaliser::ZNConformDataValidatorForConformaliser(
    std::shared_ptr<const ZNConformRows> rows)
    : m_rows(std::move(rows))
{
}

void ZNConformDataValidatorForConformaliser::setLines(QStringList lines)
{
    // The old row set is replaced, not changed: it is const, may be shared with a loader, and its
    // once_flag cannot be reset for a second reading. The timecode option carries over.
    m_rows = std::make_shared<const ZNConformRows>(std::move(lines), m_rows->option());
}

bool ZNConformDataValidatorForConformaliser::validate()
{
    m_validationResultMessage.clear();
    const std::vector<ZNConformRow>& rows = m_rows->rows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!rows[i].problem.isEmpty()) {
            m_validationResultMessage = loaderTr("Line %1: %2").arg(i + 1).arg(rows[i].problem);
            return false;
        }
    }
    return true;
}

ZNConformDataLoaderForConformaliser::ZNConformDataLoaderForConformaliser(
    QStringList lines, std::shared_ptr<const ZNTimeCodeOption> timecodeOption)
    : m_rows(std::make_shared<const ZNConformRows>(std::move(lines), std::move(timecodeOption)))
{
}

ZNConformDataLoaderForConformaliser::ZNConformDataLoaderForConformaliser(std::shared_ptr<const ZNConformRows> rows)
    : m_rows(std::move(rows))
{
}

void ZNConformDataLoaderForConformaliser::setLines(QStringList lines)
{
    m_rows = std::make_shared<const ZNConformRows>(std::move(lines), m_rows->option());
}

std::optional<ZNConformResultItem> ZNConformDataLoaderForConformaliser::itemFromRow(const ZNConformRow& row,
                                                                                    const QString& line)
{
    // Checked before the times, which a short row never has, so that the log names the real cause.
    if (row.columnCount < kConformColumnCount) {
        qCInfo(lcSubtitleFormats, "%s", qPrintable(notEnoughColumns(row)));
        return std::nullopt;
    }
    if (!row.times[0]) {
        qCInfo(lcSubtitleFormats, "No Timecode found from %s", qPrintable(line));
        return std::nullopt;
    }
    if (!row.times[1]) {
        qCInfo(lcSubtitleFormats, "No Timecode out found from %s", qPrintable(line));
        return std::nullopt;
    }
    return ZNConformResultItem(line, row.columns, *row.times[0], *row.times[1]);
}

std::vector<ZNConformResultItem>
ZNConformDataLoaderForConformaliser::conformResultItemsInContext(ObjectContext& context)
{
    // Built once for the whole load, since building it fetches all lines and markers of the
    // context.
    const ZNConformLookup lookup(context);
    // A project has few characters and many lines: each name and colour is read once.
    struct Character {
        QString name;
        QColor color;
    };
    std::unordered_map<const ZNCharacter*, Character> characters;
    // The returned reference stays good while more characters are added, because unordered_map
    // does not move its elements when it grows. A line without a character is cached under the
    // null key, with an empty name and an invalid colour.
    const auto characterOf = [&characters](const ZNCharacter* character) -> const Character& {
        auto found = characters.find(character);
        if (found == characters.end())
            found =
                characters
                    .emplace(character, character ? Character{character->name().value_or(QString()), character->color()}
                                                  : Character{})
                    .first;
        return found->second;
    };
    const ZNTimeCodeOption& option = *m_rows->option();
    const std::vector<ZNConformRow>& rows = m_rows->rows();
    std::vector<ZNConformResultItem> items;
    items.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Rows and lines share their index: parsing adds one row for each line, even a malformed
        // one.
        const QString& rowText = m_rows->lines()[qsizetype(i)];
        std::optional<ZNConformResultItem> item = itemFromRow(rows[i], rowText);
        if (!item) {
            qCInfo(lcSubtitleFormats, "Couldn't create conform result item from %s", qPrintable(rowText));
            continue;
        }
        // Stays empty when the identifier matches nothing in the project; the item is still
        // resolved and kept, so the row is not lost.
        std::optional<ZNConformOriginal> original;
        if (item->marker()) {
            if (const ZNTimelineMarker* marker = lookup.marker(item->lineIDView())) {
                // A marker has a single time, which serves as both start and end.
                const QString time = option.timeCodeStringFromTimeInterval(marker->markingTime());
                original =
                    ZNConformOriginal{marker->objectId(), time, time, loaderTr("Marker"), marker->markingColour()};
            }
        } else if (const ZNFilmedLine* line = lookup.line(item->lineIDView())) {
            const Character& character = characterOf(line->character());
            const ZNSpokenLine* spoken = line->currentlyDefaultSpokenLine();
            // A line without a current spoken line still yields an original, with its id,
            // character and colour but empty times.
            auto [start, end] = spoken ? spoken->startAndEndTimeCodes() : std::pair<QString, QString>();
            original =
                ZNConformOriginal{line->objectId(), std::move(start), std::move(end), character.name, character.color};
        }
        item->resolve(std::move(original), option);
        items.push_back(std::move(*item));
    }
    return items;
}

} // namespace zn
