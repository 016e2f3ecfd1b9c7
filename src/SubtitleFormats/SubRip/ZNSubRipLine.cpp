#include "SubtitleFormats/SubRip/ZNSubRipLine.h"

#include "Common/MarkDown/ZNMarkDownHelper.h"
#include "SubtitleFormats/ZNTextEncoding.h"

#include <algorithm>

namespace zn {

namespace {

bool isNumberRow(const QString& row)
{
    return !row.isEmpty() && std::all_of(row.begin(), row.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

bool isDigit(QChar c, char16_t highest = u'9')
{
    return c >= u'0' && c <= highest;
}

// A time as the pattern [0-9][0-9]:[0-5][0-9]:[0-5][0-9][,.:][0-9]{2,3} at pos; pos moves past it.
bool readTime(QStringView row, qsizetype& pos)
{
    const qsizetype p = pos;
    if (row.size() < p + 11)
        return false;
    if (!isDigit(row[p]) || !isDigit(row[p + 1]) || row[p + 2] != u':' || !isDigit(row[p + 3], u'5') ||
        !isDigit(row[p + 4]) || row[p + 5] != u':' || !isDigit(row[p + 6], u'5') || !isDigit(row[p + 7]))
        return false;
    const QChar separator = row[p + 8];
    if ((separator != u',' && separator != u'.' && separator != u':') || !isDigit(row[p + 9]) || !isDigit(row[p + 10]))
        return false;
    pos = p + 11;
    if (pos < row.size() && isDigit(row[pos]))
        ++pos;
    return true;
}

// A time row: "^time\s-->\stime" (whatever follows the second time is not part of it). The
// pattern is anchored, so it matches a row once at most.
bool isTimeRow(const QString& row, QString* matched = nullptr)
{
    qsizetype pos = 0;
    if (!readTime(row, pos) || pos + 5 > row.size() || !row[pos].isSpace() ||
        QStringView(row).mid(pos + 1, 3) != u"-->" || !row[pos + 4].isSpace())
        return false;
    pos += 5;
    if (!readTime(row, pos))
        return false;
    if (matched)
        *matched = row.left(pos);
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
        if (isNumberRow(row)) {
            const bool timeFollows = i + 1 < rows.size() && isTimeRow(rows[i + 1]);
            const bool openCueUntimed = cues.empty() || !cues.back().timecodeIn;
            if (timeFollows || openCueUntimed) {
                ZNSubRipLine& cue = cues.emplace_back();
                cue.lineNumber = row.toLongLong();
                continue;
            }
        } else if (isTimeRow(row, &matched)) {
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
        text += converter.timeToTimeString(cue.start) + QStringLiteral(" --> ") + converter.timeToTimeString(cue.end) +
                u'\n';
        for (const QString& row : cue.rows)
            text += row + u'\n';
        text += u'\n';
    }
    return text.toUtf8();
}

} // namespace zn
