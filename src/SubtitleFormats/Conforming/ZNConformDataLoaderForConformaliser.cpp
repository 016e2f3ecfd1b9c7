#include "SubtitleFormats/Conforming/ZNConformDataLoaderForConformaliser.h"

#include "Common/Timecode/ZNTimeCodeOption.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNTimelineMarker.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "SubtitleFormats/Conforming/ZNConformLookup.h"
#include "SubtitleFormats/SubtitleFormatsLog.h"

#include <QCoreApplication>

namespace zn {

namespace {

QString loaderTr(const char* text)
{
    return QCoreApplication::translate("zn::ZNConformDataLoaderForConformaliser", text);
}

constexpr qsizetype kColumnCount = 5;

QString notEnoughColumns(const QStringList& columns)
{
    return loaderTr("Not enough columns %1 (%2)").arg(columns.size()).arg(columns.join(QStringLiteral(", ")));
}

} // namespace

QStringList znConformColumns(const QString& row)
{
    QStringList columns = row.split(u'\t');
    for (QString& column : columns)
        column = column.trimmed();
    return columns;
}

ZNConformDataValidatorForConformaliser::ZNConformDataValidatorForConformaliser(
    QStringList lines, std::shared_ptr<const ZNTimeCodeOption> timecodeOption)
    : m_lines(std::move(lines)), m_timecodeOption(std::move(timecodeOption))
{
}

bool ZNConformDataValidatorForConformaliser::validate()
{
    m_validationResultMessage.clear();
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        if (!validateLine(znConformColumns(m_lines[i]))) {
            m_validationResultMessage = loaderTr("Line %1: %2").arg(i + 1).arg(m_validationResultMessage);
            return false;
        }
    }
    return true;
}

bool ZNConformDataValidatorForConformaliser::validateLine(const QStringList& columns)
{
    if (columns.size() < kColumnCount) {
        m_validationResultMessage = notEnoughColumns(columns);
        return false;
    }
    for (qsizetype i = 0; i < 2; ++i) {
        const QString timecode = ZNConformResultItem::insideBrackets(columns[i]);
        if (timecode.isEmpty()) {
            m_validationResultMessage = loaderTr("Can't translate timecode '%1'").arg(columns[i]);
            return false;
        }
        const Expected<double> time = m_timecodeOption->timeCodeStringToTimeInterval(timecode);
        if (!time) {
            m_validationResultMessage = loaderTr("%1 (%2)").arg(time.error().domain, columns[i]);
            return false;
        }
    }
    return true;
}

ZNConformDataLoaderForConformaliser::ZNConformDataLoaderForConformaliser(
    QStringList lines, std::shared_ptr<const ZNTimeCodeOption> timecodeOption)
    : m_lines(std::move(lines)), m_timecodeOption(std::move(timecodeOption))
{
}

std::optional<ZNConformResultItem> ZNConformDataLoaderForConformaliser::itemFromLine(const QString& row) const
{
    const QStringList columns = znConformColumns(row);
    if (columns.size() < kColumnCount) {
        qCInfo(lcSubtitleFormats, "%s", qPrintable(notEnoughColumns(columns)));
        return std::nullopt;
    }
    const Expected<double> in = m_timecodeOption->timeCodeStringToTimeIntervalWithoutFrameLimitCheck(
        ZNConformResultItem::insideBrackets(columns[0]));
    if (!in || ZNConformResultItem::insideBrackets(columns[0]).isEmpty()) {
        qCInfo(lcSubtitleFormats, "No Timecode found from %s", qPrintable(row));
        return std::nullopt;
    }
    const Expected<double> out = m_timecodeOption->timeCodeStringToTimeIntervalWithoutFrameLimitCheck(
        ZNConformResultItem::insideBrackets(columns[1]));
    if (!out || ZNConformResultItem::insideBrackets(columns[1]).isEmpty()) {
        qCInfo(lcSubtitleFormats, "No Timecode out found from %s", qPrintable(row));
        return std::nullopt;
    }
    return ZNConformResultItem(columns[0], columns[1], columns[2], columns[3], columns[4], *in, *out);
}

std::vector<ZNConformResultItem>
ZNConformDataLoaderForConformaliser::conformResultItemsInContext(ObjectContext& context)
{
    const ZNConformLookup lookup(context);
    std::vector<ZNConformResultItem> items;
    items.reserve(std::size_t(m_lines.size()));
    for (const QString& row : m_lines) {
        std::optional<ZNConformResultItem> item = itemFromLine(row);
        if (!item) {
            qCInfo(lcSubtitleFormats, "Couldn't create conform result item from %s", qPrintable(row));
            continue;
        }
        std::optional<ZNConformOriginal> original;
        if (item->marker()) {
            if (const ZNTimelineMarker* marker = lookup.marker(item->lineID())) {
                const QString time = m_timecodeOption->timeCodeStringFromTimeInterval(marker->markingTime());
                original =
                    ZNConformOriginal{marker->objectId(), time, time, loaderTr("Marker"), marker->markingColour()};
            }
        } else if (const ZNFilmedLine* line = lookup.line(item->lineID())) {
            const ZNCharacter* character = line->character();
            original = ZNConformOriginal{line->objectId(), line->startTimeCode(), line->endTimeCode(),
                                         character ? character->name().value_or(QString()) : QString(),
                                         character ? character->color() : QColor()};
        }
        item->resolve(original, *m_timecodeOption);
        items.push_back(std::move(*item));
    }
    return items;
}

} // namespace zn
