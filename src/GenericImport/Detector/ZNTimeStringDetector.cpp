/*
 * Recognises the notation of a clock time and converts between such text and seconds. Detection
 * searches the trimmed text with the timecode pattern and then with the shared detectors, and the
 * first hit names the format. The converter works from its own format and does not consult those
 * patterns: it splits at colons and reads the leading number of each field, without checking
 * ranges. Text with too few fields gives kZNInvalidTime.
 */
#include "GenericImport/Detector/ZNTimeStringDetector.h"

#include "GenericImport/Detector/GenericImportLog.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace zn {

// The pattern is anchored at both ends, so "1:02:03" gives 1, 2 and 3, while "01:02:03:04" with
// its frames is refused.
std::optional<ZNClockTime> clockTimeInTimecodeColumn(const QString& text)
{
    static const QRegularExpression clock(QStringLiteral("^([0-9]{1,2}):([0-5][0-9]):([0-5][0-9])$"));
    const QRegularExpressionMatch match = clock.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    return ZNClockTime{match.captured(1).toLongLong(), match.captured(2).toLongLong(), match.captured(3).toLongLong()};
}

QString timeFormatTitle(ZNTimeFormatType type)
{
    switch (type) {
    case ZNTimeFormatType::Timecode:
        return QCoreApplication::translate("ZNTimeFormat", "hh:mm:ss:ff or feet+frames");
    case ZNTimeFormatType::HHMMSS:
        return QCoreApplication::translate("ZNTimeFormat", "hh:mm:ss");
    case ZNTimeFormatType::MMSS:
        return QCoreApplication::translate("ZNTimeFormat", "mm:ss");
    case ZNTimeFormatType::HHMM:
        return QCoreApplication::translate("ZNTimeFormat", "hh:mm");
    case ZNTimeFormatType::VariableLengthHHMMSS:
        return QCoreApplication::translate("ZNTimeFormat", "hhmmss");
    case ZNTimeFormatType::SRT:
        return QCoreApplication::translate("ZNTimeFormat", "hh:mm:ss,sss or hh:mm:ss.sss (for SRT)");
    case ZNTimeFormatType::Mixed:
        return QCoreApplication::translate("ZNTimeFormat", "Mixed (hh:mm:ss or mm:ss)");
    case ZNTimeFormatType::MMSSFF:
        return QCoreApplication::translate("ZNTimeFormat", "mm:ss:ff (no hours)");
    // These two have no title, and selectableTimeFormatTypes does not list them either.
    case ZNTimeFormatType::Ticks:
    case ZNTimeFormatType::Unknown:
        break;
    }
    return {};
}

std::vector<ZNTimeFormatType> selectableTimeFormatTypes()
{
    using T = ZNTimeFormatType;
    return {T::Timecode, T::HHMMSS, T::HHMM, T::MMSS, T::VariableLengthHHMMSS, T::SRT, T::Mixed, T::MMSSFF};
}

ZNTimeStringDetector::ZNTimeStringDetector()
{
    prepare();
}

// The blanks allowed around the colons let "1 : 02" match as well. None of the patterns is
// anchored, so a time inside a longer text is found too.
void ZNTimeStringDetector::setTimeFormatType(ZNTimeFormatType type)
{
    const QString hhmmss = QStringLiteral("[0-9][0-9](\\s*):(\\s*)[0-5][0-9](\\s*):(\\s*)[0-5][0-9]");
    const QString hmmss = QStringLiteral("[0-9](\\s*):(\\s*)[0-5][0-9](\\s*):(\\s*)[0-5][0-9]");
    const QString mmss = QStringLiteral("[0-5][0-9](\\s*):(\\s*)[0-5][0-9]");
    const QString mss = QStringLiteral("[0-9](\\s*):(\\s*)[0-5][0-9]");
    const QString hhmm = QStringLiteral("[0-9][0-9](\\s*):(\\s*)[0-5][0-9]");
    QString pattern;
    switch (type) {
    case ZNTimeFormatType::HHMMSS:
        pattern = hhmmss + u'|' + hmmss;
        break;
    case ZNTimeFormatType::MMSS:
        pattern = mmss + u'|' + mss;
        break;
    case ZNTimeFormatType::SRT:
        pattern = QStringLiteral("[0-9][0-9]:[0-5][0-9]:[0-5][0-9][,.:][0-9]{2,3}");
        break;
    case ZNTimeFormatType::Mixed:
        // The three-field forms precede the two-field ones; otherwise "1:23:45" would match only
        // as "1:23".
        pattern = hmmss + u'|' + hhmmss + u'|' + mmss + u'|' + mss;
        break;
    case ZNTimeFormatType::Ticks:
        pattern = QStringLiteral("[0-9]+t");
        break;
    default:
        // A type without a pattern of its own, such as Timecode, is replaced by HHMM, so
        // timeFormatType() can differ from what was asked for.
        type = ZNTimeFormatType::HHMM;
        pattern = hhmm + u'|' + mss;
        break;
    }
    m_type = type;
    QString error;
    if (!prepareRegExWithString(pattern, &error))
        qCWarning(lcGenericImport, "%s", qUtf8Printable(error));
}

const std::vector<ZNTimeStringDetector>& ZNTimeStringDetector::sharedDetectors()
{
    static const std::vector<ZNTimeStringDetector> shared = [] {
        std::vector<ZNTimeStringDetector> detectors;
        // The sequence decides what detectFormatFromString answers, because longer notations
        // contain shorter ones: "00:00:01,500" also holds an hh:mm:ss, and "01:02:03" also holds
        // an mm:ss. A plain "12:34" is answered as MMSS.
        for (auto type : {ZNTimeFormatType::SRT, ZNTimeFormatType::HHMMSS, ZNTimeFormatType::MMSS,
                          ZNTimeFormatType::HHMM, ZNTimeFormatType::Ticks, ZNTimeFormatType::Mixed}) {
            detectors.emplace_back().setTimeFormatType(type);
        }
        return detectors;
    }();
    return shared;
}

ZNTimeFormatType ZNTimeStringDetector::detectFormatFromString(const QString& text)
{
    const QString trimmed = text.trimmed();
    // Timecode has to be tried before SRT, whose pattern accepts a colon and two digits at the end
    // and would claim "01:02:03:04". With three digits, "01:02:03:045" is refused here and becomes
    // SRT.
    if (ZNTimecodeStringDetector::sharedDetector().matchesExistInString(trimmed))
        return ZNTimeFormatType::Timecode;
    for (const auto& detector : sharedDetectors()) {
        if (detector.matchesExistInString(trimmed))
            return detector.timeFormatType();
    }
    return ZNTimeFormatType::Unknown;
}

namespace {

// A decimal integer prefix: leading blanks and a sign allowed; no digits reads as 0.
long long integerPrefix(const QString& text)
{
    const QByteArray bytes = text.toLatin1();
    // Reading stops at the first character that is not a digit, so "12abc" is 12, and a number too
    // large for the type is held at its limit.
    return std::strtoll(bytes.constData(), nullptr, 10);
}

// A decimal number prefix in the C locale's notation; no number reads as 0.
double decimalPrefix(const QString& text)
{
    const QByteArray bytes = text.trimmed().toLatin1();
    qsizetype end = 0;
    if (end < bytes.size() && (bytes[end] == '+' || bytes[end] == '-'))
        ++end;
    // Exponents are not taken in, so "1e5" reads as 1. Several dots are collected together and
    // then fail to convert, so "1.2.3" gives 0.
    while (end < bytes.size() && (std::isdigit(static_cast<unsigned char>(bytes[end])) || bytes[end] == '.'))
        ++end;
    bool ok = false;
    const double value = QByteArray(bytes.constData(), end).toDouble(&ok);
    return ok ? value : 0.0;
}

QStringList trimmedComponents(const QString& text)
{
    QStringList parts = text.split(u':');
    for (auto& part : parts)
        part = part.trimmed();
    return parts;
}

// Digits are paired from the right, and an odd length leaves a single digit in front: "12345"
// becomes 1, 23 and 45, which is 5025 seconds. Only the last three groups count.
double variableLengthTime(const QString& text)
{
    if (text.isEmpty())
        return kZNInvalidTime;
    QStringList groups;
    qsizetype position = text.size() % 2;
    if (position == 1)
        groups << text.left(1);
    for (; position < text.size(); position += 2)
        groups << text.mid(position, 2);
    const double factors[] = {1.0, 60.0, 3600.0};
    double seconds = 0;
    for (int i = 0; i < 3 && i < groups.size(); ++i)
        seconds += factors[i] * double(integerPrefix(groups[groups.size() - 1 - i]));
    return seconds;
}

QString twoDigits(long long value)
{
    // Two is the least width, not a limit: 123 hours stay "123".
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

} // namespace

QString ZNTimeStringConverter::timeToTimeString(double seconds) const
{
    // A cell can name any number: past a few thousand years the text only has to stay digits.
    constexpr double kLongest = 1e12;
    // The sign is dropped here and only the SRT form restores it. NaN and infinity become 0, and
    // the cap also keeps the casts to integer below within range.
    const double t = std::isfinite(seconds) ? std::min(std::fabs(seconds), kLongest) : 0.0;
    // Each step truncates: 3725.5 gives 1 hour with 125.5 left, then 2 minutes with 5.5 left, then
    // 5 whole seconds.
    const auto hours = static_cast<long long>(t) / 3600;
    const double rest = t - 3600.0 * double(hours);
    const auto minutes = static_cast<long long>(rest) / 60;
    const double secs = rest - 60.0 * double(minutes);
    const auto wholeSeconds = static_cast<long long>(secs);
    switch (m_format) {
    case ZNTimeFormatType::MMSS:
        return twoDigits(minutes) + u':' + twoDigits(wholeSeconds);
    case ZNTimeFormatType::HHMM:
        return twoDigits(hours) + u':' + twoDigits(minutes);
    case ZNTimeFormatType::SRT: {
        // The limit stops 59.9996 from being rounded up to "60.000". The format does not pad to
        // six characters, so the loop turns "5.500" into "05.500".
        QString text = QString::asprintf("%02.3f", std::min(secs, 59.999));
        while (text.size() < 6)
            text.prepend(u'0');
        QString written = twoDigits(hours) + u':' + twoDigits(minutes) + u':' + text;
        written.replace(u'.', u',');
        // Its own reading takes the sign back.
        if (seconds < 0.0 && written != QLatin1String("00:00:00,000"))
            written.prepend(u'-');
        return written;
    }
    case ZNTimeFormatType::VariableLengthHHMMSS:
        // Digits only, so that the kind's own reading takes the text back.
        return twoDigits(hours) + twoDigits(minutes) + twoDigits(wholeSeconds);
    default:
        return twoDigits(hours) + u':' + twoDigits(minutes) + u':' + twoDigits(wholeSeconds);
    }
}

double ZNTimeStringConverter::timeFromTimeString(const QString& text) const
{
    // This kind and ticks contain no colons, so both are read before the text is split into
    // fields.
    if (m_format == ZNTimeFormatType::VariableLengthHHMMSS)
        return variableLengthTime(text);
    if (m_format == ZNTimeFormatType::Ticks) {
        if (text.isEmpty())
            return kZNInvalidTime;
        // The last character is taken to be the "t" and cut off unchecked: "240t" at a rate of 24
        // is 10 seconds.
        const long long ticks = integerPrefix(text.chopped(1));
        if (m_tickRate == 0) {
            qCWarning(lcGenericImport, "Zero tick unit");
            return kZNInvalidTime;
        }
        return double(ticks) / double(m_tickRate);
    }
    QString normalised = text;
    normalised.replace(u';', u':');
    QStringList c = trimmedComponents(normalised);
    // Only with fewer than three colon fields do dots and commas separate too: "00.01.02,500"
    // becomes four fields and reads as 62.5. Doing so at once would split the fraction from a
    // regular "00:01:02,500".
    if (m_format == ZNTimeFormatType::SRT && c.size() < 3) {
        qCDebug(lcGenericImport, "Not a good SRT format...");
        normalised.replace(u'.', u':').replace(u',', u':');
        c = trimmedComponents(normalised);
    }
    const auto n = c.size();
    // Neither this nor mmss checks the number of fields, so each case below has to test n before
    // calling them.
    auto hhmmss = [&] {
        return 3600.0 * double(integerPrefix(c[0])) + 60.0 * double(integerPrefix(c[1])) + double(integerPrefix(c[2]));
    };
    // Fields are counted from the end, so under MMSS "00:02:05" gives 125.
    auto mmss = [&] { return 60.0 * double(integerPrefix(c[n - 2])) + double(integerPrefix(c[n - 1])); };
    switch (m_format) {
    case ZNTimeFormatType::HHMMSS:
        return n >= 3 ? hhmmss() : kZNInvalidTime;
    case ZNTimeFormatType::MMSS:
        return n >= 2 ? mmss() : kZNInvalidTime;
    case ZNTimeFormatType::HHMM:
        return n >= 2 ? 3600.0 * double(integerPrefix(c[0])) + 60.0 * double(integerPrefix(c[1])) : kZNInvalidTime;
    case ZNTimeFormatType::SRT: {
        if (n < 3)
            return kZNInvalidTime;
        qCDebug(lcGenericImport, "SRT...");
        // A fourth field is the fraction, joined as text so that its leading zeros count: "03" and
        // "045" make 3.045. With three fields the fraction is still inside the last one, after a
        // comma or dot.
        const double secs =
            n == 4 ? decimalPrefix(c[2] + u'.' + c[3]) : decimalPrefix(QString(c[2]).replace(u',', u'.'));
        // A sign before the hours is the whole time's, also before zero hours.
        const bool negative = c[0].startsWith(u'-');
        // The hours enter without their sign so that all parts add up before it is applied:
        // "-01:00:30,000" is -3630, not -3570.
        const double magnitude =
            3600.0 * double(std::llabs(integerPrefix(c[0]))) + 60.0 * double(integerPrefix(c[1])) + secs;
        return negative ? -magnitude : magnitude;
    }
    case ZNTimeFormatType::Mixed:
        // The number of fields alone chooses the reading: "1:02:03" is 3723 and "02:03" is 123.
        if (n >= 3)
            return hhmmss();
        return n == 2 ? mmss() : kZNInvalidTime;
    default:
        return kZNInvalidTime;
    }
}

} // namespace zn
