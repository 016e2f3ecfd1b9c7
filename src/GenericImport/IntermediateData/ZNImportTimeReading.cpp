#include "GenericImport/IntermediateData/ZNImportTimeReading.h"

#include "Common/Timecode/ZNTimeCodeOption.h"
#include "GenericImport/IntermediateData/ZNScriptImportDataRow.h"

#include <QRegularExpression>

#include <cmath>

namespace zn {

namespace {

// Beyond this a clock time is no time of any picture, and its frames would not fit a count.
constexpr double kLongestClockTime = 3600.0 * 1e6;

bool isClockKind(ZNTimeFormatType format)
{
    switch (format) {
    case ZNTimeFormatType::HHMMSS:
    case ZNTimeFormatType::MMSS:
    case ZNTimeFormatType::HHMM:
    case ZNTimeFormatType::VariableLengthHHMMSS:
    case ZNTimeFormatType::Mixed:
        return true;
    default:
        return false;
    }
}

// Four fields with a frames field of at most two digits; three digits are milliseconds.
bool isWholeTimecode(const QString& text)
{
    static const QRegularExpression timecode(QStringLiteral("^-?[0-9]+[:;][0-9]+[:;][0-9]+[:;][0-9]{1,2}$"));
    return timecode.match(text).hasMatch();
}

// Digits alone name a timecode only written in whole pairs from the hours down to the seconds
// at least: a lone "5" would be 50:00:00:00.
bool isDigitsOnlyTimecode(const QString& text)
{
    static const QRegularExpression digits(QStringLiteral("^-?[0-9]+$"));
    if (!digits.match(text).hasMatch())
        return true;
    const qsizetype count = text.size() - (text.startsWith(u'-') ? 1 : 0);
    return count == 6 || count == 8;
}

ZNImportTime timecodeOn(const ZNTimeCodeOption& option, const QString& text)
{
    if (const auto time = option.timeCodeStringToTimeInterval(text); time && std::isfinite(*time))
        return {ZNImportTime::Kind::Time, *time};
    // A frame the rate has no label for: carried into the next second it would name another line's.
    if (option.timeCodeStringToTimeIntervalWithoutFrameLimitCheck(text))
        return {ZNImportTime::Kind::FrameBeyondRate, 0};
    return {};
}

ZNImportTime labelOfClockSeconds(const ZNTimeCodeOption& option, double seconds)
{
    if (!std::isfinite(seconds) || std::abs(seconds) >= kLongestClockTime)
        return {};
    const auto whole = static_cast<std::int64_t>(std::llround(std::abs(seconds)));
    const double time = clockTimeOnLabel(option, {whole / 3600, whole / 60 % 60, whole % 60});
    if (isInvalidTime(time))
        return {};
    return {ZNImportTime::Kind::Time, seconds < 0 ? -time : time};
}

} // namespace

std::uint64_t znFramesFieldOf(const QString& cell, const ZNTimeStringConverter* converter)
{
    if (converter && !isWholeTimecode(cell.trimmed()))
        return 0;
    return ZNScriptImportDataRow::frameFromString(cell);
}

double clockTimeOnLabel(const ZNTimeCodeOption& option, const ZNClockTime& clock)
{
    // The option's own reading of the label, which knows the labels its count drops.
    const QString label = QStringLiteral("%1:%2:%3:00")
                              .arg(clock.hours, 2, 10, QLatin1Char('0'))
                              .arg(clock.minutes, 2, 10, QLatin1Char('0'))
                              .arg(clock.seconds, 2, 10, QLatin1Char('0'));
    // A project that writes feet and frames still counts its labels by the clock.
    const ZNTimeCodeOption byClock =
        option.asFeetAndFrames() ? ZNTimeCodeOption(option.frameRate(), option.dropFrames()) : option;
    const auto time = byClock.timeCodeStringToTimeInterval(label);
    return time ? *time : kZNInvalidTime;
}

ZNImportTime znReadImportTime(const QString& cell, const ZNTimeStringConverter* converter,
                              const ZNTimeCodeOption& option)
{
    const QString text = cell.trimmed();
    if (text.isEmpty())
        return {};
    if (isWholeTimecode(text))
        return timecodeOn(option, text);
    if (const auto clock = clockTimeInTimecodeColumn(text))
        return labelOfClockSeconds(option, clock->labelSeconds());
    if (!converter) {
        if (!option.asFeetAndFrames() && !isDigitsOnlyTimecode(text))
            return {};
        return timecodeOn(option, text);
    }
    const double seconds = converter->timeFromTimeString(cell);
    if (isInvalidTime(seconds) || !std::isfinite(seconds))
        return {};
    if (isClockKind(converter->format()))
        return labelOfClockSeconds(option, seconds);
    return {ZNImportTime::Kind::Time, seconds};
}

QString znImportTimeText(double seconds, const ZNTimeStringConverter* converter, const ZNTimeCodeOption& option)
{
    if (!converter)
        return option.timeCodeStringFromTimeInterval(seconds);
    if (!isClockKind(converter->format()))
        return converter->timeToTimeString(seconds);
    const ZNTimeCodeComponentsOfTime label = option.convertTimeToGetTimecode(seconds);
    const double clock = double(label.hours) * 3600.0 + double(label.minutes) * 60.0 + double(label.seconds);
    return converter->timeToTimeString(label.negative ? -clock : clock);
}

double znTimeOnFrame(const ZNTimeCodeOption& option, double seconds)
{
    return option.startOfFrameNamedBy(seconds);
}

double znTimeOnReelDay(const ZNTimeCodeOption& option, double seconds, double reelStart)
{
    // The day as the labels count it: 24 h of 59.94 labels last 86486.4 s, of 29.97 DF ones 86399.9 s.
    const double day = option.timeWithHours(24, 0, 0, 0, false);
    if (!(seconds >= 0.0 && seconds < day && seconds < reelStart && reelStart < day))
        return seconds;
    return seconds + day - reelStart < reelStart - seconds ? seconds + day : seconds;
}

} // namespace zn
