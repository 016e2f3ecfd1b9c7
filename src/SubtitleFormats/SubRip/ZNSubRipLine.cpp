#include "SubtitleFormats/SubRip/ZNSubRipLine.h"

#include "Common/Files/ZNTextDecoding.h"
#include "Common/MarkDown/ZNMarkDownHelper.h"

#include <QRegularExpression>

#include <algorithm>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zn {

namespace {

bool isNumberRow(QStringView row)
{
    return !row.isEmpty() && std::all_of(row.begin(), row.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

bool isDigit(QChar c, char16_t highest = u'9')
{
    return c >= u'0' && c <= highest;
}

// Digits at p, at least one and at most most; p moves past them.
qsizetype readDigits(QStringView row, qsizetype& p, qsizetype most)
{
    const qsizetype first = p;
    while (p < row.size() && p - first < most && isDigit(row[p]))
        ++p;
    return p - first;
}

// A time at pos: an optional "-", hours of one digit or more, minutes and seconds of one or two
// digits below 60, then [,.:] and one to three digits of milliseconds, as other readers take
// "0:00:09,6"; pos moves past it.
bool readTime(QStringView row, qsizetype& pos)
{
    qsizetype p = pos;
    if (p < row.size() && row[p] == u'-')
        ++p;
    if (readDigits(row, p, std::numeric_limits<qsizetype>::max()) == 0)
        return false;
    for (int field = 0; field < 2; ++field) {
        if (p >= row.size() || row[p] != u':')
            return false;
        const qsizetype start = ++p;
        const qsizetype count = readDigits(row, p, 2);
        if (count == 0 || (count == 2 && !isDigit(row[start], u'5')))
            return false;
    }
    if (p >= row.size() || (row[p] != u',' && row[p] != u'.' && row[p] != u':'))
        return false;
    ++p;
    if (readDigits(row, p, 3) == 0)
        return false;
    pos = p;
    return true;
}

// A time row: a time, "-->" with or without white space around it, a time (whatever follows the
// second time is not part of it). in and out are the two times as written.
bool isTimeRow(QStringView row, QStringView* in = nullptr, QStringView* out = nullptr)
{
    qsizetype pos = 0;
    if (!readTime(row, pos))
        return false;
    const qsizetype firstEnd = pos;
    while (pos < row.size() && row[pos].isSpace())
        ++pos;
    if (row.sliced(pos).left(3) != u"-->")
        return false;
    pos += 3;
    while (pos < row.size() && row[pos].isSpace())
        ++pos;
    const qsizetype second = pos;
    if (!readTime(row, pos))
        return false;
    if (in)
        *in = row.first(firstEnd);
    if (out)
        *out = row.sliced(second, pos - second);
    return true;
}

// A row that begins as a time and holds an arrow, yet is no time row that can be read.
bool isUnreadableTimeRow(QStringView row)
{
    const qsizetype digit = row.startsWith(u'-') ? 1 : 0;
    return row.size() > digit && isDigit(row[digit]) && row.contains(u"-->");
}

bool isLineEnd(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= 0x0A && u <= 0x0D)
        return true;
    return u >= 0x85 && (u == 0x85 || u == 0x2028 || u == 0x2029);
}

// Where the next line end lies from i on, or size. Eight characters are looked at together while
// none of them can be one (none at 0Dh or below, none at 85h or above).
qsizetype nextLineEnd(const QChar* data, qsizetype i, qsizetype size)
{
#if defined(__SSE2__)
    const __m128i low = _mm_set1_epi16(0x0D);
    const __m128i high = _mm_set1_epi16(0x84);
    const __m128i zero = _mm_setzero_si128();
    for (; i + 8 <= size; i += 8) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        const __m128i atOrBelowLow = _mm_cmpeq_epi16(_mm_subs_epu16(chunk, low), zero);
        const __m128i aboveHigh =
            _mm_andnot_si128(_mm_cmpeq_epi16(_mm_subs_epu16(chunk, high), zero), _mm_cmpeq_epi16(zero, zero));
        if (_mm_movemask_epi8(_mm_or_si128(atOrBelowLow, aboveHigh)))
            break;
    }
#endif
    for (; i < size; ++i)
        if (isLineEnd(data[i]))
            return i;
    return size;
}

// The rows that are not blank, trimmed, one after another, with the number of the line each
// stands on (counted as an editor counts them: CR LF ends one line). Every line-end character
// ends a row, so CR LF leaves an empty row between.
class FilledRows {
public:
    explicit FilledRows(const QString& text) : m_data(text.constData()), m_size(text.size()) { }
    std::optional<QStringView> next(qsizetype* lineNumber)
    {
        while (m_begin <= m_size) {
            const qsizetype end = nextLineEnd(m_data, m_begin, m_size);
            const QStringView trimmed = QStringView(m_data + m_begin, end - m_begin).trimmed();
            *lineNumber = m_line;
            if (end < m_size && !(m_data[end] == u'\n' && end > 0 && m_data[end - 1] == u'\r'))
                ++m_line;
            m_begin = end + 1;
            if (!trimmed.isEmpty())
                return trimmed;
        }
        return std::nullopt;
    }

private:
    const QChar* m_data;
    qsizetype m_size;
    qsizetype m_begin = 0;
    qsizetype m_line = 1;
};

// The number of a row of digits, as QString::toLongLong gives it (0 past its range).
std::int64_t numberOfRow(QStringView digits)
{
    if (digits.size() > 18)
        return digits.toLongLong();
    std::int64_t number = 0;
    for (const QChar c : digits)
        number = number * 10 + (c.unicode() - u'0');
    return number;
}

// The seconds of a time as readTime takes it; the digits after the seconds count milliseconds,
// so ",6" is 6 ms and ",50" is 50 ms. 0 for anything else.
double subRipSeconds(QStringView time)
{
    qsizetype end = 0;
    if (!readTime(time, end))
        return 0.0;
    const bool negative = time.startsWith(u'-');
    double fields[4] = {};
    int field = 0;
    for (qsizetype i = negative ? 1 : 0; i < end; ++i) {
        if (isDigit(time[i]))
            fields[field] = fields[field] * 10 + (time[i].unicode() - u'0');
        else
            ++field;
    }
    const double seconds = fields[0] * 3600.0 + fields[1] * 60.0 + fields[2] + fields[3] / 1000.0;
    return negative ? -seconds : seconds;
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
    // Colours, fonts and strike-through, WebVTT's classes (<c.yellow>) and the placement tags of
    // ASS-minded editors ({\an8}) are not the script's: only bold, italic and underline are kept,
    // in any case.
    static const QRegularExpression dropped(
        QStringLiteral("</?font(?:\\s[^>]*)?>|</?s>|</?c(?:\\.[^\\s<>]*)?>|\\{\\\\[^}]*\\}"),
        QRegularExpression::CaseInsensitiveOption);
    for (QString row : lines) {
        row.remove(dropped);
        for (const char* tag : {"<b>", "</b>", "<i>", "</i>", "<u>", "</u>"})
            row.replace(QLatin1String(tag), QLatin1String(tag), Qt::CaseInsensitive);
        rows << helper.htmlStringToMarkdown(row);
    }
    return rows;
}

double ZNSubRipLine::inTime() const
{
    return subRipSeconds(timecodeIn.value_or(QString()));
}

double ZNSubRipLine::outTime() const
{
    return subRipSeconds(timecodeOut.value_or(QString()));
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
    // A byte-order mark, or the NUL bytes of UTF-16 without one, name the encoding as they do for
    // script tables; other text is strict UTF-8, else Windows-1252.
    DecodedText sniffed = decodeUnlabelledText(bytes);
    const bool eightBit = sniffed.encoding == TextEncoding::UTF8 || sniffed.encoding == TextEncoding::CP1252;
    if (!eightBit || (sniffed.encoding == TextEncoding::UTF8 && !sniffed.hadByteOrderMark))
        return std::move(sniffed.text);
    if (std::optional<QString> text = decodeStrictUtf8(bytes))
        return text;
    return decodeText(bytes, "CP1252");
}

std::vector<ZNSubRipLine> subRipLinesFromString(const QString& text, const std::function<void(const QString&)>& textRow,
                                                ZNSubRipBadRow* badRow)
{
    FilledRows rows(text);
    std::vector<ZNSubRipLine> cues;
    // A cue seldom takes fewer characters.
    cues.reserve(std::size_t(text.size() / 48));
    qsizetype followingLine = 0;
    std::optional<QStringView> following = rows.next(&followingLine);
    while (following) {
        const QStringView row = *following;
        const qsizetype line = followingLine;
        following = rows.next(&followingLine);
        QStringView in, out;
        if (isNumberRow(row)) {
            const bool timeFollows = following && isTimeRow(*following);
            const bool openCueUntimed = cues.empty() || !cues.back().timecodeIn;
            if (timeFollows || openCueUntimed) {
                ZNSubRipLine& cue = cues.emplace_back();
                cue.lineNumber = numberOfRow(row);
                continue;
            }
        } else if (isTimeRow(row, &in, &out)) {
            if (!cues.empty()) {
                cues.back().timecodeIn = in.toString();
                cues.back().timeRowLine = line;
                cues.back().timecodeOut = out.toString();
            }
            continue;
        } else if (isUnreadableTimeRow(row)) {
            // Taken as text, its cue would keep no time or another cue's.
            if (badRow) {
                *badRow = {line, row.toString()};
                return {};
            }
        }
        if (cues.empty())
            continue;
        QString kept = row.toString();
        if (textRow)
            textRow(kept);
        QStringList& lines = cues.back().lines;
        // Two rows are the common cue: room for both at once.
        if (lines.isEmpty())
            lines.reserve(2);
        lines << std::move(kept);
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
