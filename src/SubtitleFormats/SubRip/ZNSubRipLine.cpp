#include "SubtitleFormats/SubRip/ZNSubRipLine.h"

#include "Common/MarkDown/ZNMarkDownHelper.h"
#include "SubtitleFormats/ZNTextEncoding.h"

#include <QRegularExpression>

namespace zn {

namespace {

const QRegularExpression& numberRow()
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9]+$"));
    return pattern;
}

const QRegularExpression& timeRow()
{
    static const QRegularExpression pattern = [] {
        const QString time = QStringLiteral("[0-9][0-9]:[0-5][0-9]:[0-5][0-9][,.:][0-9]{2,3}");
        return QRegularExpression(QStringLiteral("^%1\\s-->\\s%1").arg(time));
    }();
    return pattern;
}

bool matchesOnce(const QRegularExpression& pattern, const QString& row, QString* matched = nullptr)
{
    QRegularExpressionMatchIterator it = pattern.globalMatch(row);
    if (!it.hasNext())
        return false;
    const QRegularExpressionMatch first = it.next();
    if (it.hasNext())
        return false;
    if (matched)
        *matched = first.captured(0);
    return true;
}

bool isLineEnd(QChar c)
{
    switch (c.unicode()) {
    case u'\n':
    case u'\r':
    case 0x0B:
    case 0x0C:
    case 0x85:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

// Every line-end character ends a row, so CR LF leaves an empty row between.
QList<QStringView> rowsOf(const QString& text)
{
    QList<QStringView> rows;
    qsizetype begin = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isLineEnd(text[i])) {
            rows.append(QStringView(text).mid(begin, i - begin));
            begin = i + 1;
        }
    }
    rows.append(QStringView(text).mid(begin));
    return rows;
}

} // namespace

const ZNTimeStringConverter& ZNSubRipLine::subRipTimeConverter()
{
    static const ZNTimeStringConverter converter(ZNTimeFormatType::SRT);
    return converter;
}

QStringList ZNSubRipLine::tagStrippedLines() const
{
    QStringList rows;
    const ZNMarkDownHelper& helper = ZNMarkDownHelper::sharedHelper();
    for (const QString& row : lines)
        rows << helper.htmlStringToMarkdown(row);
    return rows;
}

double ZNSubRipLine::inTime() const
{
    return subRipTimeConverter().timeFromTimeString(timecodeIn.value_or(QString()));
}

double ZNSubRipLine::outTime() const
{
    return subRipTimeConverter().timeFromTimeString(timecodeOut.value_or(QString()));
}

QString ZNSubRipLine::description() const
{
    return QStringLiteral("%1 %2(%3s) - %4(%5s) : %6")
        .arg(lineNumber)
        .arg(timecodeIn.value_or(QString()))
        .arg(inTime(), 0, 'f', 3)
        .arg(timecodeOut.value_or(QString()))
        .arg(outTime(), 0, 'f', 3)
        .arg(tagStrippedLines().join(u' '));
}

std::optional<QString> subRipTextFromBytes(QByteArrayView bytes)
{
    if (std::optional<QString> text = decodeStrictUtf8(bytes))
        return text;
    return decodeText(bytes, "CP1252");
}

std::vector<ZNSubRipLine> subRipLinesFromString(const QString& text, const std::function<void(const QString&)>& textRow)
{
    const QList<QStringView> raw = rowsOf(text);
    QStringList rows;
    rows.reserve(raw.size());
    for (QStringView row : raw) {
        const QStringView trimmed = row.trimmed();
        if (!trimmed.isEmpty())
            rows << trimmed.toString();
    }
    std::vector<ZNSubRipLine> cues;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QString& row = rows[i];
        QString matched;
        if (matchesOnce(numberRow(), row)) {
            const bool timeFollows = i + 1 < rows.size() && matchesOnce(timeRow(), rows[i + 1]);
            const bool openCueUntimed = cues.empty() || !cues.back().timecodeIn;
            if (timeFollows || openCueUntimed) {
                ZNSubRipLine& cue = cues.emplace_back();
                cue.lineNumber = row.toLongLong();
                continue;
            }
        } else if (matchesOnce(timeRow(), row, &matched)) {
            const QStringList pieces = matched.split(QStringLiteral(" --> "));
            if (pieces.size() >= 2 && !cues.empty()) {
                cues.back().timecodeIn = pieces[0].trimmed();
                cues.back().timecodeOut = pieces[1].trimmed();
            }
            continue;
        }
        if (cues.empty())
            continue;
        if (textRow)
            textRow(row);
        cues.back().lines << row;
    }
    return cues;
}

QByteArray subRipBytesFromCues(const std::vector<ZNSubRipCue>& cues)
{
    const ZNTimeStringConverter& converter = ZNSubRipLine::subRipTimeConverter();
    QString text;
    std::size_t number = 1;
    for (const ZNSubRipCue& cue : cues) {
        text += QString::number(number++) + u'\n';
        text += converter.timeToTimeString(cue.start) + QStringLiteral(" --> ") + converter.timeToTimeString(cue.end)
            + u'\n';
        for (const QString& row : cue.rows)
            text += row + u'\n';
        text += u'\n';
    }
    return text.toUtf8();
}

} // namespace zn
