/*
 * Converts between seconds, frame counts, timecode or feet+frames fields and text for one frame
 * rate. A time is rounded to a whole frame, which convertNumberOfFrameToGetTimecode splits into
 * fields; feet+frames truncates instead. Text goes the other way, through parse and
 * numberOfFramesFromHours to a count that is multiplied by m_inverseFrameRate. Labels are counted
 * at a whole nominal rate while time runs at the exact one, so prepareIntermidiateValues derives
 * both together and has to run after a change of rate or drop flag.
 */
#include "Common/Timecode/ZNTimeCodeOption.h"

#include "Common/CommonLog.h"
#include "Common/Timecode/ZNExactFrameRate.h"
#include "Common/Timecode/ZNTimeCode.h"
#include "Platform/MainQueue.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zn {

namespace {

constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kFramesPerFoot = 16;
// Past this the derived frame counts would no longer fit; such a rate is as unusable as 0.
constexpr float kMaxFrameRate = 1.0e6f;
constexpr double kWholeFrameTolerance = 1.0e-6;
// The largest count (of frames or whole seconds) a conversion goes to: anything further out,
// infinity included, stops here, where 64-bit arithmetic on it is still defined.
constexpr double kMaxCount = 9.2e18;

// A count as the conversions take it: NaN (a time nobody could give) is 0, and a count past
// kMaxCount, infinity included, stops there with its sign.
double usableCount(double x)
{
    // Tested apart because clamp hands NaN through, and llround has no defined result for it.
    if (std::isnan(x))
        return 0.0;
    return std::clamp(x, -kMaxCount, kMaxCount);
}

// Half away from zero, of a usable count.
std::int64_t roundHalfAwayFromZero(double x)
{
    return std::llround(usableCount(x));
}

// Writes the value read unsigned with at least minDigits digits ("%02ld") and returns the end.
template <typename Char> Char* writeNumber(Char* out, std::int64_t value, int minDigits)
{
    // Twenty places fit the largest unsigned 64-bit value, 18446744073709551615; minDigits has to
    // stay within that too.
    Char digits[20];
    int n = 0;
    auto v = static_cast<std::uint64_t>(value);
    do {
        digits[n++] = Char('0' + v % 10);
        v /= 10;
    } while (v != 0);
    // Digits were collected last first, so padding goes on at the end and comes out in front: 5
    // becomes 05.
    while (n < minDigits)
        digits[n++] = Char('0');
    while (n > 0)
        *out++ = digits[--n];
    return out;
}

// Writes no terminator; the end pointer returned is the only mark of the length, and the buffer
// must offer kTimeCodeTextCapacity characters.
template <typename Char> Char* writeTimeCodeText(Char* out, const ZNTimeCodeComponents& c, bool dropFrames)
{
    const Char separator = dropFrames ? Char(';') : Char(':');
    if (c.negative)
        *out++ = Char('-');
    out = writeNumber(out, c.hours, 2);
    *out++ = separator;
    out = writeNumber(out, c.minutes, 2);
    *out++ = separator;
    out = writeNumber(out, c.seconds, 2);
    *out++ = separator;
    return writeNumber(out, c.frames, 2);
}

QString timeCodeText(const ZNTimeCodeComponents& c, bool dropFrames)
{
    char16_t buffer[ZNTimeCodeOption::kTimeCodeTextCapacity];
    const char16_t* end = writeTimeCodeText(buffer, c, dropFrames);
    return QString(reinterpret_cast<const QChar*>(buffer), end - buffer);
}

// One body for char and char16_t output, so both print alike. Feet have no padding and frames two
// digits: 200 frames print as 12+08.
template <typename Char> Char* writeTimeCode(const ZNTimeCodeOption& option, Char* out, double time)
{
    if (option.asFeetAndFrames()) {
        const ZNFeetAndFrames f = option.convertTimeToGetFeet(time);
        if (f.negative)
            *out++ = Char('-');
        out = writeNumber(out, f.feet, 1);
        *out++ = Char('+');
        return writeNumber(out, f.frames, 2);
    }
    const ZNTimeCodeComponentsOfTime t = option.convertTimeToGetTimecode(time);
    return writeTimeCodeText(out, {t.hours, t.minutes, t.seconds, t.frames, t.negative}, option.dropFrames());
}

bool isAllowedCharacter(char16_t c)
{
    return (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u':' || c == u';' || c == u'.';
}

// '-' is allowed in text but splits nothing: parse takes it off the front or refuses it.
bool isDelimiter(char16_t c)
{
    return c == u':' || c == u';' || c == u'.' || c == u'+';
}

// The piece's leading run of digits (0 when there is none), saturating instead of overflowing.
std::int64_t leadingNumber(QStringView piece)
{
    std::int64_t value = 0;
    for (const QChar ch : piece) {
        const char16_t c = ch.unicode();
        if (c < u'0' || c > u'9')
            break;
        const int digit = c - u'0';
        // Tested before multiplying, as signed overflow is undefined. Once at kInt64Max the value
        // stays there, and the range checks in parse then refuse it.
        value = value > (kInt64Max - digit) / 10 ? kInt64Max : value * 10 + digit;
    }
    return value;
}

ZNError invalidTimeCode(const QString& message)
{
    return ZNError(QString::fromLatin1(kZNInvalidTimeCode), 1, message);
}

} // namespace

ZNTimeCodeOption::ZNTimeCodeOption()
{
    prepareIntermidiateValues();
}

ZNTimeCodeOption::ZNTimeCodeOption(float frameRate, bool dropFrames, bool asFeetAndFrames)
    : m_frameRate(frameRate), m_asFeetAndFrames(asFeetAndFrames)
{
    // setDropFrames does the deriving: it computes the frame counts and then the second lengths,
    // both of which need the rate set above.
    setDropFrames(dropFrames);
}

std::shared_ptr<ZNTimeCodeOption> ZNTimeCodeOption::defaultTimeCodeOption()
{
    auto option = std::make_shared<ZNTimeCodeOption>();
    option->setFrameRate(25.0f);
    option->setAsFeetAndFrames(false);
    option->setPullDown(false);
    option->setPullUp(false);
    option->setDropFrames(false);
    return option;
}

void ZNTimeCodeOption::setFrameRate(float frameRate)
{
    qCDebug(lcCommon, "New framerate = %f", double(frameRate));
    if (frameRate == 0.0f && MainQueue::isMainThread())
        qCDebug(lcCommon, "???");
    // NaN compares unequal to everything and so reaches prepareIntermidiateValues, which replaces
    // it by 25.
    if (frameRate != m_frameRate) {
        m_frameRate = frameRate;
        prepareIntermidiateValues();
    }
}

void ZNTimeCodeOption::setDropFrames(bool dropFrames)
{
    m_dropFrames = dropFrames;
    // Runs before the divisions below, since it may replace an unusable rate by 25. At 30 the
    // lengths come to 599.4 s for ten minutes, 3596.4 s for an hour and about 59.933 s for a short
    // minute.
    prepareIntermidiateValues();
    if (m_dropFrames) {
        const double rounded = std::round(double(m_frameRate));
        m_shortTenMinutesInSeconds = 600.0 - 18.0 / rounded;
        m_oneHourInSeconds = 6.0 * m_shortTenMinutesInSeconds;
        m_shortOneMinutesInSeconds = 60.0 - 2.0 / rounded;
    } else {
        m_shortTenMinutesInSeconds = 600.0;
        m_oneHourInSeconds = 3600.0;
        m_shortOneMinutesInSeconds = 60.0;
    }
}

// Both pulls together cancel out to 1.0. Each setter recomputes the ratio from both flags, so the
// order of calls doesn't matter.
void ZNTimeCodeOption::setPullUp(bool on)
{
    m_pullUp = on;
    m_pullingRatio = m_pullUp == m_pullDown ? 1.0 : (m_pullUp ? 1.001 : 0.999);
}

void ZNTimeCodeOption::setPullDown(bool on)
{
    m_pullDown = on;
    m_pullingRatio = m_pullUp == m_pullDown ? 1.0 : (m_pullUp ? 1.001 : 0.999);
}

void ZNTimeCodeOption::prepareIntermidiateValues()
{
    // NaN and absurdly large rates would make the counts below undefined, so they go the way of 0.
    if (!(m_frameRate > 0.0f) || !(m_frameRate <= kMaxFrameRate)) {
        qCWarning(lcCommon, "Invalid Frame Rate: %f", double(m_frameRate));
        m_frameRate = 25.0f;
    }
    // A rate of the table counts its labels at its nominal rate (25 for 25.001, whose 26th label
    // would name no frame), and its frames at the exact one.
    const std::optional<ZNExactFrameRate> exact = znExactFrameRateOf(m_frameRate);
    // At 29.97 this gives 30 labels a second, while a frame lasts 1001/30000 s. The two rates must
    // not be mixed up: splitting into labels needs r, and times need the exact values, or they
    // drift apart.
    const std::int64_t r = znLabelsPerSecond(m_frameRate);
    m_roundedFrameRate = r;
    m_exactFrameRate = exact ? exact->framesPerSecond() : double(m_frameRate);
    m_exactMinFrameTime = exact ? ZNMediaTime{exact->denominator, std::int32_t(exact->numerator)} : ZNMediaTime{};
    m_inverseFrameRate = exact ? double(exact->denominator) / double(exact->numerator) : 1.0 / m_exactFrameRate;
    // Two labels are skipped in nine of every ten minutes, 18 in all. With r = 30 that leaves
    // 17982 frames in ten minutes, 107892 in an hour and 1798 in a short minute. Without drop, the
    // drop-only fields keep their old values, which the conversions then don't read.
    if (m_dropFrames) {
        m_roundedDropFrameRate = r - 2;
        m_numberOfFramesInTenMinutes = r * 600 - 18;
        m_numberOfFramesInHour = (r * 600 - 18) * 6;
        m_numberOfFramesInDropMinute = r * 60 - 2;
    } else {
        m_numberOfFramesInHour = r * 3600;
    }
    m_numberOfFramesInFullMinute = r * 60;
}

bool ZNTimeCodeOption::isEqualFramerate(float frameRate) const
{
    // Stricter than the rate table: 23.976 and 23.98 differ here by 0.004 although both count as
    // 24000/1001.
    return std::abs(double(frameRate) - double(m_frameRate)) <= 0.0005;
}

double ZNTimeCodeOption::numberOfFramesForTime(double time) const
{
    return time * m_exactFrameRate;
}

ZNFrameCount ZNTimeCodeOption::numberOfFramesForTimeGetWithFraction(double time) const
{
    // A time just below a half-frame mark (within 0.0025 frame) belongs to the next frame, so
    // times that went through a float rate and back land on the frame they came from.
    const double nudge = 0.0025 * m_inverseFrameRate;
    // The nudge points away from zero, so a time and its negative get mirrored frames. At 25 fps
    // 0.01995 s counts as 0.50125 and rounds to frame 1. The fractional count returned carries the
    // nudge too.
    const double x = usableCount(time >= 0.0 ? m_exactFrameRate * (time + nudge) : m_exactFrameRate * (time - nudge));
    return {roundHalfAwayFromZero(x), x};
}

double ZNTimeCodeOption::timeFromNumberOfFrames(std::int64_t count) const
{
    return double(count) * m_inverseFrameRate;
}

double ZNTimeCodeOption::timeFromNumberOfFramesWithFraction(double count) const
{
    return count * m_inverseFrameRate;
}

ZNTimeCodeComponents ZNTimeCodeOption::convertNumberOfFrameToGetTimecode(std::int64_t count) const
{
    ZNTimeCodeComponents c;
    c.negative = count < 0;
    // Negated in unsigned arithmetic, where the most negative count has a magnitude too.
    std::uint64_t r = count < 0 ? 0 - static_cast<std::uint64_t>(count) : static_cast<std::uint64_t>(count);
    // Hours aren't wrapped at 24. These divisors are above zero because prepareIntermidiateValues
    // accepts only positive rates.
    const auto framesInHour = static_cast<std::uint64_t>(m_numberOfFramesInHour);
    const auto rate = static_cast<std::uint64_t>(m_roundedFrameRate);
    const auto fullMinute = static_cast<std::uint64_t>(m_numberOfFramesInFullMinute);
    c.hours = static_cast<std::int64_t>(r / framesInHour);
    r %= framesInHour;
    if (!m_dropFrames) {
        c.minutes = static_cast<std::int64_t>(r / fullMinute);
        r %= fullMinute;
        c.seconds = static_cast<std::int64_t>(r / rate);
        c.frames = static_cast<std::int64_t>(r % rate);
        return c;
    }
    const auto tenMinutes = static_cast<std::uint64_t>(m_numberOfFramesInTenMinutes);
    const std::uint64_t tens = r / tenMinutes;
    r %= tenMinutes;
    // The first minute of each ten keeps all its labels, so it splits like non-drop: at 30, frame
    // 17982 is 00;10;00;00.
    if (r < fullMinute) {
        c.minutes = static_cast<std::int64_t>(tens * 10);
        c.seconds = static_cast<std::int64_t>(r / rate);
        c.frames = static_cast<std::int64_t>(r % rate);
        return c;
    }
    // Past it come nine short minutes, so q runs from 0 to 8. At 30, frame 1800 leaves 0 and names
    // minute 1, second 0, frame 2: 00;01;00;02.
    r -= fullMinute;
    const auto dropMinute = static_cast<std::uint64_t>(m_numberOfFramesInDropMinute);
    const std::uint64_t q = r / dropMinute;
    const auto rest = static_cast<std::int64_t>(r % dropMinute);
    c.minutes = static_cast<std::int64_t>(tens * 10 + 1 + q);
    // Second 0 of a short minute has only r - 2 labels, numbered from 2; later seconds are full.
    // Frame 1828 leaves 28 and starts 00;01;01;00.
    if (rest < m_roundedDropFrameRate) {
        c.seconds = 0;
        c.frames = rest + 2;
    } else {
        c.seconds = (rest - m_roundedDropFrameRate) / m_roundedFrameRate + 1;
        c.frames = (rest - m_roundedDropFrameRate) % m_roundedFrameRate;
    }
    return c;
}

ZNTimeCodeComponentsWithFraction ZNTimeCodeOption::convertNumberOfFrameToGetTimecodeWithFraction(double count) const
{
    // The fraction is split off first so that the whole part goes through the integer rules, then
    // added to the frame field: 37.5 at 25 fps is second 1, frame 12.5. The sign is taken from the
    // count, as the split works on its magnitude.
    const double magnitude = std::abs(count);
    const double whole = std::trunc(magnitude);
    const ZNTimeCodeComponents c = convertNumberOfFrameToGetTimecode(roundHalfAwayFromZero(whole));
    return {c.hours, c.minutes, c.seconds, double(c.frames) + (magnitude - whole), count < 0.0};
}

ZNTimeCodeComponentsOfTime ZNTimeCodeOption::convertTimeToGetTimecode(double time) const
{
    const ZNFrameCount n = numberOfFramesForTimeGetWithFraction(time);
    const ZNTimeCodeComponents c = convertNumberOfFrameToGetTimecode(n.frames);
    // The fraction is measured from the rounded frame and lies between -0.5 and 0.5; it isn't the
    // distance from the frame's start.
    return {c.hours, c.minutes, c.seconds, c.frames, n.withFraction - double(n.frames), c.negative};
}

ZNFeetAndFrames ZNTimeCodeOption::convertNumberOfFrameToGetFeet(double count) const
{
    ZNFeetAndFrames f;
    f.negative = count < 0.0;
    const double x = std::abs(count);
    // Truncates where the timecode path rounds. 200.5 frames give 12 feet, 8 frames, and 8.5 with
    // fraction.
    const std::int64_t n = roundHalfAwayFromZero(std::trunc(x));
    f.feet = n / kFramesPerFoot;
    f.frames = n % kFramesPerFoot;
    f.framesWithFraction = x - double(kFramesPerFoot * f.feet);
    return f;
}

ZNFeetAndFrames ZNTimeCodeOption::convertTimeToGetFeet(double time) const
{
    // The count is truncated, so the time of frame n (n x 1/rate, a hair short of n once
    // multiplied back) would show frame n - 1. Snap counts that are within float noise of a whole
    // frame; anything further off still truncates.
    const double exact = usableCount(time * m_exactFrameRate);
    double count = exact;
    const double whole = std::round(count);
    if (std::abs(count - whole) < kWholeFrameTolerance)
        count = whole;
    ZNFeetAndFrames f = convertNumberOfFrameToGetFeet(count);
    // A time a hair before zero snaps to frame 0 but is still before it: "-0+00".
    f.negative = exact < 0.0;
    return f;
}

// Undoes convertNumberOfFrameToGetTimecode. Fields aren't checked: larger ones simply add up, so
// 00:00:00:30 at 25 fps is frame 30, and the caller keeps the total within 64 bits.
std::int64_t ZNTimeCodeOption::numberOfFramesFromHours(std::int64_t hours, std::int64_t minutes, std::int64_t seconds,
                                                       std::int64_t frames, bool negative) const
{
    std::int64_t total = 0;
    if (!m_dropFrames) {
        total = (hours * 3600 + minutes * 60 + seconds) * m_roundedFrameRate + frames;
    } else {
        total = hours * m_numberOfFramesInHour;
        const std::int64_t tens = minutes / 10;
        total += tens * m_numberOfFramesInTenMinutes;
        const std::int64_t m = minutes - 10 * tens;
        if (m <= 0) {
            total += seconds * m_roundedFrameRate + frames;
        } else {
            // Minute 0 of the ten has full length and the following ones are short. At 30,
            // 00;01;01;00 adds 1800 + 0 + 28 + 0 = 1828.
            total += m_numberOfFramesInFullMinute + (m - 1) * m_numberOfFramesInDropMinute;
            // Second 0 starts at label 2, so frame 2 adds nothing. A skipped label would land in
            // the minute before, 00;01;00;00 on 1798, which is why parse raises it first.
            if (seconds == 0)
                total += frames - 2;
            else
                total += m_roundedDropFrameRate + (seconds - 1) * m_roundedFrameRate + frames;
        }
    }
    return negative ? -total : total;
}

double ZNTimeCodeOption::numberOfFramesWithFractionFromHours(std::int64_t hours, std::int64_t minutes,
                                                             std::int64_t seconds, double frames, bool negative) const
{
    const double whole = std::trunc(frames);
    // The sign is applied after the fraction has been added; passing it down would pull the
    // fraction towards zero.
    const double sum = double(numberOfFramesFromHours(hours, minutes, seconds, roundHalfAwayFromZero(whole), false)) +
                       (frames - whole);
    return negative ? -sum : sum;
}

double ZNTimeCodeOption::timeWithHours(std::int64_t hours, std::int64_t minutes, std::int64_t seconds,
                                       std::int64_t frames, bool negative) const
{
    return double(numberOfFramesFromHours(hours, minutes, seconds, frames, negative)) * m_inverseFrameRate;
}

double ZNTimeCodeOption::timeWithHoursWithFraction(std::int64_t hours, std::int64_t minutes, std::int64_t seconds,
                                                   double frames, bool negative) const
{
    return numberOfFramesWithFractionFromHours(hours, minutes, seconds, frames, negative) * m_inverseFrameRate;
}

std::int64_t ZNTimeCodeOption::numberOfFramesWithFeet(std::int64_t feet, std::int64_t frames, bool negative) const
{
    const std::int64_t total = kFramesPerFoot * feet + frames;
    return negative ? -total : total;
}

double ZNTimeCodeOption::timeWithFeet(std::int64_t feet, std::int64_t frames, bool negative) const
{
    return double(numberOfFramesWithFeet(feet, frames, negative)) * m_inverseFrameRate;
}

double ZNTimeCodeOption::timeWithFeetWithFraction(std::int64_t feet, double frames, bool negative) const
{
    const double total = double(kFramesPerFoot * feet) + frames;
    return (negative ? -total : total) * m_inverseFrameRate;
}

double ZNTimeCodeOption::timeWithComponentsInArray(const ZNTimeCodeComponentArray& c, bool negative) const
{
    // Text is right-aligned by parse, so feet sit in the seconds slot and frames in the last.
    if (m_asFeetAndFrames)
        return timeWithFeet(c[2], c[3], negative);
    return timeWithHours(c[0], c[1], c[2], c[3], negative);
}

std::int64_t ZNTimeCodeOption::numberOfFramesWithComponentsInArray(const ZNTimeCodeComponentArray& c,
                                                                   bool negative) const
{
    if (m_asFeetAndFrames)
        return numberOfFramesWithFeet(c[2], c[3], negative);
    return numberOfFramesFromHours(c[0], c[1], c[2], c[3], negative);
}

double ZNTimeCodeOption::timeForPreviousFrameOfTime(double time) const
{
    return timeForFrameBesideTime(time, -1);
}

double ZNTimeCodeOption::timeForNextFrameOfTime(double time) const
{
    return timeForFrameBesideTime(time, 1);
}

double ZNTimeCodeOption::timeForFrameBesideTime(double time, int step) const
{
    // Far out (from 2^52 frames on) a double no longer tells neighbouring frames apart, and NaN
    // or infinity has no neighbour: such a time stays where it is rather than jump elsewhere.
    constexpr double kSteppable = 4503599627370496.0; // 2^52
    if (!(std::abs(time * m_exactFrameRate) < kSteppable))
        return time;
    // Steps from the rounded frame and returns a frame start: at 25 fps the next after 0.05 s
    // (frame 1) is 0.08 s, and after 0.07 s (frame 2) it is 0.12 s.
    return double(numberOfFramesForTimeGetWithFraction(time).frames + step) * m_inverseFrameRate;
}

ZNMediaTime ZNTimeCodeOption::minFrameTime() const
{
    if (!(m_frameRate > 0.0f)) {
        qCWarning(lcCommon, "Invalid Framerate %f", double(m_frameRate));
        return {1000, 25000};
    }
    if (m_exactMinFrameTime.timescale > 0)
        return m_exactMinFrameTime;
    // The product is taken in single precision, as the rate is kept (59.94 x 1000 is 59940 there).
    const float scaled = m_frameRate * 1000.0f;
    // Fits 32 bits since prepareIntermidiateValues caps the rate at a million, giving at most 1e9.
    // 12.5 fps becomes 1000/12500 s; a rate below 0.001 truncates to 0 and takes the default of
    // 1/25 s.
    const auto timescale = static_cast<std::int32_t>(std::trunc(scaled));
    if (timescale <= 0)
        return {1000, 25000};
    return {1000, timescale};
}

double ZNTimeCodeOption::startOfFrameShownAt(double time) const
{
    // Frame starts come from this option's own arithmetic; this much below one still counts as it.
    constexpr double kStartSlack = 1e-7;
    if (!std::isfinite(time))
        return time;
    // Rounding can name the frame that starts just after the time, at most one too far, so one
    // step back is enough. At 25 fps 0.07 s rounds to frame 2, which starts at 0.08 s, and the
    // answer is frame 1 at 0.04 s.
    std::int64_t frame = numberOfFramesForTimeGetWithFraction(time).frames;
    if (timeFromNumberOfFrames(frame) > time + kStartSlack)
        --frame;
    return timeFromNumberOfFrames(frame);
}

double ZNTimeCodeOption::startOfFrameNamedBy(double time) const
{
    // As timeForFrameBesideTime: where a double no longer tells frames apart the time stays.
    constexpr double kSteppable = 4503599627370496.0; // 2^52
    if (!(std::abs(time * m_exactFrameRate) < kSteppable))
        return time;
    // Keeps the rounded frame, the one the timecode text shows: 0.07 s at 25 fps gives 0.08 s,
    // where startOfFrameShownAt gives 0.04 s.
    return timeFromNumberOfFrames(numberOfFramesForTimeGetWithFraction(time).frames);
}

QString ZNTimeCodeOption::timeCodeStringFromTimeInterval(double time) const
{
    char16_t buffer[kTimeCodeTextCapacity];
    const char16_t* end = writeTimeCode(*this, buffer, time);
    return QString(reinterpret_cast<const QChar*>(buffer), end - buffer);
}

char* ZNTimeCodeOption::writeTimeCodeFromTimeInterval(char* out, double time) const
{
    return writeTimeCode(*this, out, time);
}

char16_t* ZNTimeCodeOption::writeTimeCodeFromTimeInterval(char16_t* out, double time) const
{
    return writeTimeCode(*this, out, time);
}

QString ZNTimeCodeOption::timeCodeStringWithFractionFromTimeInterval(double time) const
{
    if (m_asFeetAndFrames) {
        const ZNFeetAndFrames f = convertTimeToGetFeet(time);
        return QString::asprintf("%s%lld+%05.2f", f.negative ? "-" : "", static_cast<long long>(f.feet),
                                 f.framesWithFraction);
    }
    // The last field is the frame the time lies in plus how far into it, so it never shows a
    // negative fraction or a frame number past the end of its second.
    const ZNFrameCount n = numberOfFramesForTimeGetWithFraction(time);
    // Starts from the truncated frame, so this text can differ from the plain one: 1.5 s at 25 fps
    // reads 00:00:01:12.50 here and 00:00:01:13 there.
    const ZNTimeCodeComponentsWithFraction c = convertNumberOfFrameToGetTimecodeWithFraction(n.withFraction);
    // The sign follows the rounded frame as in the plain text, so -0.01 s at 25 fps has no minus
    // in either.
    const bool negative = n.frames < 0;
    const char* format = m_dropFrames ? "%s%02lld;%02lld;%02lld;%05.2f" : "%s%02lld:%02lld:%02lld:%05.2f";
    return QString::asprintf(format, negative ? "-" : "", static_cast<long long>(c.hours),
                             static_cast<long long>(c.minutes), static_cast<long long>(c.seconds), c.frames);
}

QString ZNTimeCodeOption::timeCodeStringFromNumberOfFrame(std::int64_t count) const
{
    return timeCodeText(convertNumberOfFrameToGetTimecode(count), m_dropFrames);
}

QString ZNTimeCodeOption::timeCodeStringFromCMTime(const ZNMediaTime& time) const
{
    return timeCodeStringFromTimeInterval(time.seconds());
}

QString ZNTimeCodeOption::validTimeCodeFormatInfo() const
{
    if (m_asFeetAndFrames)
        return QStringLiteral("feet+frames (123+12)");
    if (m_dropFrames)
        return QStringLiteral("hh:mm:ss;ff (00;00;00;00)");
    return QStringLiteral("hh:mm:ss:ff (00:00:00:00)");
}

// Clock time, not labels: 3603.6 s reads 01:00:03, while at 23.976 its label is 01:00:00:00. No
// option is involved, hence static.
QString ZNTimeCodeOption::realtimeStringFromTimeInterval(double time)
{
    // Whole seconds split in integers: the same as taking hours and minutes off the time in
    // double precision, and still exact where a double no longer holds every second.
    const auto whole = static_cast<std::int64_t>(std::trunc(std::abs(usableCount(time))));
    const std::int64_t hours = whole / 3600;
    const std::int64_t minutes = whole % 3600 / 60;
    const std::int64_t seconds = whole % 60;
    return QString::asprintf("%s%02lld:%02lld:%02lld", time < 0.0 ? "-" : "", static_cast<long long>(hours),
                             static_cast<long long>(minutes), static_cast<long long>(seconds));
}

std::shared_ptr<ZNTimeCodeOption> ZNTimeCodeOption::sharedOrCopy() const
{
    // lock() yields null when no shared_ptr owns this object, for example one on the stack, and a
    // copy is taken. When there is an owner, the ZNTimeCode shares this very object and sees later
    // changes; a copy stays as it is.
    auto self = std::const_pointer_cast<ZNTimeCodeOption>(weak_from_this().lock());
    return self ? self : std::make_shared<ZNTimeCodeOption>(*this);
}

std::unique_ptr<ZNTimeCode> ZNTimeCodeOption::timeCodeFromTimeInterval(double time) const
{
    return ZNTimeCode::timeCodeFromTime(sharedOrCopy(), time);
}

std::unique_ptr<ZNTimeCode> ZNTimeCodeOption::timeCodeFromCMTime(const ZNMediaTime& time) const
{
    return ZNTimeCode::timeCodeFromCMTime(sharedOrCopy(), time);
}

Expected<double> ZNTimeCodeOption::timeCodeStringToTimeInterval(QStringView text) const
{
    Expected<ZNParsedTimeCode> parsed = parse(text, true);
    if (!parsed)
        return unexpected(parsed.error());
    return timeWithComponentsInArray(parsed->components, parsed->negative);
}

Expected<double> ZNTimeCodeOption::timeCodeStringToTimeIntervalWithoutFrameLimitCheck(QStringView text) const
{
    // Frames may run past the second: 00:00:00:30 at 25 fps is 1.2 s.
    Expected<ZNParsedTimeCode> parsed = parse(text, false);
    if (!parsed)
        return unexpected(parsed.error());
    return timeWithComponentsInArray(parsed->components, parsed->negative);
}

Expected<ZNParsedTimeCode> ZNTimeCodeOption::checkValidityOfTimeCodeString(QStringView text) const
{
    return parse(text, true);
}

Expected<ZNParsedTimeCode> ZNTimeCodeOption::convertTimeCodeStringWithoutFrameLimitCheck(QStringView text) const
{
    return parse(text, false);
}

ZNTimeCodeComponentArray ZNTimeCodeOption::componentWithNumberOnlyString(QStringView text)
{
    ZNTimeCodeComponentArray c{};
    // Pairs fill the fields from the left, unlike delimited text: 0130 is 1 hour 30 minutes.
    // Fields without digits stay 0.
    for (int k = 0; k < 4; ++k) {
        const qsizetype start = 2 * k;
        if (start >= text.size())
            break;
        if (text.size() - start >= 2) {
            c[k] = leadingNumber(text.mid(start, 2));
        } else {
            // A lone last digit is the tens of its field: "3" reads as 30.
            const char16_t ch = text[start].unicode();
            c[k] = ch >= u'0' && ch <= u'9' ? (ch - u'0') * 10 : 0;
        }
    }
    return c;
}

// Checks characters, sign, splitting and ranges in that order, so later steps can rely on digits
// and delimiters alone. Empty text passes and means zero. Without frameLimit only the frame field
// is checked more loosely.
Expected<ZNParsedTimeCode> ZNTimeCodeOption::parse(QStringView text, bool frameLimit) const
{
    const QStringView trimmed = text.trimmed();
    for (const QChar ch : trimmed) {
        if (!isAllowedCharacter(ch.unicode()))
            return unexpected(
                invalidTimeCode(QStringLiteral("Only characters allowed are 0-9;:.+- in TimeCode (%1)").arg(trimmed)));
    }

    ZNParsedTimeCode result;
    QStringView body = trimmed;
    const qsizetype minus = body.indexOf(u'-');
    if (minus == 0) {
        result.negative = true;
        body = body.mid(1);
    }
    // Pieces are plain digit runs, so a second sign ("--01:00:00:00") is as misplaced as any other.
    if (minus > 0 || body.contains(u'-'))
        return unexpected(invalidTimeCode(QStringLiteral("Invalid time code string. '-' must be at the first")));
    if (!m_asFeetAndFrames && body.contains(u'+'))
        return unexpected(invalidTimeCode(QStringLiteral("Not feet+frames but contains '+'")));

    ZNTimeCodeComponentArray& c = result.components;
    qsizetype pieces = 4;
    if (m_asFeetAndFrames || body.contains(u':') || body.contains(u';')) {
        // Right-aligned: keep the last four pieces, shifting earlier ones out to the left.
        pieces = 0;
        qsizetype start = 0;
        // Runs one step past the last character to close the final piece. Empty pieces count as 0.
        for (qsizetype i = 0; i <= body.size(); ++i) {
            if (i < body.size() && !isDelimiter(body[i].unicode()))
                continue;
            // 1:02:03 ends as {0, 1, 2, 3}: 1 minute, 2 seconds, 3 frames.
            c = {c[1], c[2], c[3], leadingNumber(body.mid(start, i - start))};
            ++pieces;
            start = i + 1;
        }
    } else {
        c = componentWithNumberOnlyString(body);
    }

    if (m_asFeetAndFrames) {
        // One piece alone is frames: 12 means 0+12.
        if (pieces >= 3)
            return unexpected(
                invalidTimeCode(QStringLiteral("Too many components for feet+frames format (%1)").arg(pieces)));
        if (c[3] >= kFramesPerFoot)
            return unexpected(invalidTimeCode(QStringLiteral("Too many frames for feet+frames format (%1)").arg(c[3])));
        // Leaves room for 16 x feet plus up to 15 frames in 64 bits.
        if (c[2] > kInt64Max / kFramesPerFoot - 1)
            return unexpected(invalidTimeCode(QStringLiteral("Feet value out of range (%1)").arg(c[2])));
    } else {
        if (pieces >= 5) {
            if (frameLimit)
                return unexpected(invalidTimeCode(
                    QStringLiteral("Too many components for time code format (%1->%2)").arg(body).arg(pieces)));
            return unexpected(
                invalidTimeCode(QStringLiteral("Too many components for time code format (%1)").arg(pieces)));
        }
        if (c[1] >= 60) {
            const QString message = QStringLiteral("Minute value out of range (%1)").arg(c[1]);
            qCWarning(lcCommon).noquote() << message;
            return unexpected(invalidTimeCode(message));
        }
        if (c[2] >= 60)
            return unexpected(invalidTimeCode(QStringLiteral("Second value out of range (%1)").arg(c[2])));
        // Both bounds matter: at 25.001 frame 25 is below the rate but not below the 25 labels of
        // a second. At 12.5 frame 12 passes and 13 fails.
        if (frameLimit && !(float(c[3]) < m_frameRate && c[3] < m_roundedFrameRate))
            return unexpected(invalidTimeCode(QString::asprintf("Frame value out of range (%lld/%f)",
                                                                static_cast<long long>(c[3]), double(m_frameRate))));
        // Keep the frame count of the text within 64 bits: an hour of headroom covers the
        // minutes, seconds and in-range frames; frames without the limit need their own check.
        const std::int64_t maxHours = kInt64Max / m_numberOfFramesInHour - 1;
        if (c[0] > maxHours)
            return unexpected(invalidTimeCode(QStringLiteral("Hour value out of range (%1)").arg(c[0])));
        // Subtracts rather than adds so that the test itself can't overflow; the hour bound above
        // has to come first for that.
        if (!frameLimit && c[3] > kInt64Max - (c[0] + 1) * m_numberOfFramesInHour)
            return unexpected(invalidTimeCode(QString::asprintf("Frame value out of range (%lld/%f)",
                                                                static_cast<long long>(c[3]), double(m_frameRate))));
    }

    // These labels don't exist in a drop minute, so a typed 00;01;00;00 moves to 00;01;00;02,
    // frame 1800 at 30. In feet+frames text c[1] is 0 and nothing changes.
    if (m_dropFrames && c[1] % 10 != 0 && c[2] == 0 && c[3] <= 1)
        c[3] = 2;
    return result;
}

std::int64_t ZNTimeCodeOption::frameRateForMIDIMsg() const
{
    // The rate is squeezed into the 24, 25 and 30 that MIDI timecode knows: 23.976 gives 24, 29.97
    // gives 30, and 48, 50 or 60 fall to 25.
    const long r = std::lround(m_frameRate);
    if (r == 24)
        return 24;
    if (r >= 25 && r <= 29)
        return 25;
    if (r == 30)
        return 30;
    return 25;
}

bool ZNTimeCodeOption::dropFrameForMIDIMsg() const
{
    // 29.97 answers true even without the drop flag, since its exact rate isn't 30; a plain 30
    // needs the flag. 60 is never drop here.
    return std::lround(m_frameRate) == 30 && (m_dropFrames || m_exactFrameRate != 30.0);
}

} // namespace zn
