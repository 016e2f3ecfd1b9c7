/*
 * Keeps a time in seconds, shared options and the components last derived from them, and announces
 * changes through Qt signals. Time is the master value: update() turns it into components, and the
 * texts are formatted from it on reading. Parsing runs the other way, from checked text to
 * components to time through timeValueFromComponents(). The factories build an object, fill it and
 * run one of these two paths. Since options are shared, a change made inside them reaches the
 * components only at the next update().
 */
#include "Common/Timecode/ZNTimeCode.h"

namespace zn {

ZNTimeCode::ZNTimeCode(QObject* parent) : QObject(parent)
{
}

ZNTimeCode::~ZNTimeCode() = default;

std::unique_ptr<ZNTimeCode> ZNTimeCode::timeCodeFromTime(std::shared_ptr<ZNTimeCodeOption> option, double time)
{
    auto value = std::make_unique<ZNTimeCode>();
    // The rate is read before the option is moved away. Setting the option already runs update()
    // at time 0, so a second update() is needed once the real time is in place. A null option ends
    // as the 25 fps default with fps() at 0.
    const double fps = option ? double(option->frameRate()) : 0.0;
    value->setTimeCodeOption(std::move(option));
    value->m_fps = fps;
    value->m_timeInterval = time;
    value->update();
    return value;
}

std::unique_ptr<ZNTimeCode> ZNTimeCode::timeCodeForIndicatorFromTime(std::shared_ptr<ZNTimeCodeOption> option,
                                                                     double time)
{
    return timeCodeFromTime(std::move(option), time);
}

std::unique_ptr<ZNTimeCode> ZNTimeCode::timeCodeFromCMTime(std::shared_ptr<ZNTimeCodeOption> option,
                                                           const ZNMediaTime& time)
{
    return timeCodeFromTime(std::move(option), time.seconds());
}

std::unique_ptr<ZNTimeCode> ZNTimeCode::timeCodeForIndicatorFromCMTime(std::shared_ptr<ZNTimeCodeOption> option,
                                                                       const ZNMediaTime& time)
{
    return timeCodeFromTime(std::move(option), time.seconds());
}

std::unique_ptr<ZNTimeCode> ZNTimeCode::timeCodeFromTime(double time, double fps)
{
    auto value = std::make_unique<ZNTimeCode>();
    value->m_fps = fps;
    value->m_timeInterval = time;
    value->update();
    return value;
}

std::unique_ptr<ZNTimeCode> ZNTimeCode::timeCodeFromCMTime(const ZNMediaTime& time, double fps)
{
    return timeCodeFromTime(time.seconds(), fps);
}

Expected<std::unique_ptr<ZNTimeCode>> ZNTimeCode::timeCodeFromTimeCodeString(QStringView text,
                                                                             std::shared_ptr<ZNTimeCodeOption> option)
{
    auto value = std::make_unique<ZNTimeCode>();
    const double fps = option ? double(option->frameRate()) : 0.0;
    value->setTimeCodeOption(std::move(option));
    value->m_fps = fps;
    // The option was set first, so a null one has already become the default and the text is
    // really parsed. A refused text destroys the half-built value and hands on only the error.
    if (const Expected<double> updated = value->updateWithTimeCodeString(text); !updated)
        return unexpected(updated.error());
    return value;
}

void ZNTimeCode::setTimeCodeOption(std::shared_ptr<ZNTimeCodeOption> option)
{
    m_timeCodeOption = std::move(option);
    update();
}

void ZNTimeCode::update()
{
    if (!m_timeCodeOption)
        m_timeCodeOption = ZNTimeCodeOption::defaultTimeCodeOption();
    const ZNTimeCodeComponentsOfTime c = m_timeCodeOption->convertTimeToGetTimecode(m_timeInterval);
    m_hour = c.hours;
    m_minute = c.minutes;
    m_second = c.seconds;
    m_frame = c.frames;
    // Holds only the offset from the rounded frame, which may be negative: at 25 fps 1.5 s rounds
    // up to 00:00:01:13 and leaves -0.4975.
    m_frameWithFraction = c.fraction;
    m_negative = c.negative;
    // The components were written without their own signals; listeners to hourChanged() and the
    // like hear of setter calls only.
    emit timeCodeStringChanged();
    emit timeCodeStringWithFractionChanged();
}

void ZNTimeCode::updateFromTime(double time)
{
    m_timeInterval = time;
    // Sent before the components are recomputed: a slot on this signal reads the new time but
    // still the old hour to frame.
    emit timeIntervalChanged();
    update();
}

void ZNTimeCode::updateFromCMTime(const ZNMediaTime& time)
{
    updateFromTime(time.seconds());
}

void ZNTimeCode::updateFromTime(std::shared_ptr<ZNTimeCodeOption> option, double time)
{
    m_timeInterval = time;
    emit timeIntervalChanged();
    // No separate update() is needed: setTimeCodeOption() runs it with the new time already
    // stored.
    setTimeCodeOption(std::move(option));
}

void ZNTimeCode::updateFromCMTime(std::shared_ptr<ZNTimeCodeOption> option, const ZNMediaTime& time)
{
    updateFromTime(std::move(option), time.seconds());
}

double ZNTimeCode::timeValueFromComponents() const
{
    if (!m_timeCodeOption)
        return 0.0;
    if (m_timeCodeOption->asFeetAndFrames())
        return m_timeCodeOption->timeWithFeet(m_feet, m_frame, m_negative);
    return m_timeCodeOption->timeWithHours(m_hour, m_minute, m_second, m_frame, m_negative);
}

void ZNTimeCode::updateTimeIntervalFromHours(qint64 hours, qint64 minutes, qint64 seconds, qint64 frames, bool negative)
{
    m_hour = hours;
    m_minute = minutes;
    m_second = seconds;
    m_frame = frames;
    m_negative = negative;
    m_timeInterval = timeValueFromComponents();
}

Expected<double> ZNTimeCode::updateWithTimeCodeString(QStringView text)
{
    if (!m_timeCodeOption)
        return m_timeInterval;
    const Expected<ZNParsedTimeCode> parsed = m_timeCodeOption->checkValidityOfTimeCodeString(text);
    if (!parsed)
        return unexpected(parsed.error());
    const ZNTimeCodeComponentArray& c = parsed->components;
    // Components go in before the time because timeValueFromComponents() reads them. At 23.976,
    // 01:00:00:00 becomes 86400 frames x 1001/24000 = 3603.6 s.
    if (m_timeCodeOption->asFeetAndFrames()) {
        setFeet(c[2]);
    } else {
        setHour(c[0]);
        setMinute(c[1]);
        setSecond(c[2]);
    }
    setFrame(c[3]);
    setNegative(parsed->negative);
    setTimeInterval(timeValueFromComponents());
    return m_timeInterval;
}

QString ZNTimeCode::timeCodeString() const
{
    if (!m_timeCodeOption)
        return QStringLiteral("00:00:00:00");
    return m_timeCodeOption->timeCodeStringFromTimeInterval(m_timeInterval);
}

QString ZNTimeCode::timeCodeStringWithFraction() const
{
    if (!m_timeCodeOption)
        return QStringLiteral("00:00:00:00");
    return m_timeCodeOption->timeCodeStringWithFractionFromTimeInterval(m_timeInterval);
}

// The texts are computed from the time, so a new time announces them too: displays bound to the
// text follow a parsed or assigned time without waiting for the next update().
void ZNTimeCode::setTimeInterval(double value)
{
    m_timeInterval = value;
    emit timeIntervalChanged();
    emit timeCodeStringChanged();
    emit timeCodeStringWithFractionChanged();
}

// Like the other component setters, changes only its field: the time and the texts stay until
// timeValueFromComponents() is passed to setTimeInterval().
void ZNTimeCode::setHour(qint64 value)
{
    m_hour = value;
    emit hourChanged();
}

void ZNTimeCode::setMinute(qint64 value)
{
    m_minute = value;
    emit minuteChanged();
}

void ZNTimeCode::setSecond(qint64 value)
{
    m_second = value;
    emit secondChanged();
}

void ZNTimeCode::setFrame(qint64 value)
{
    m_frame = value;
    emit frameChanged();
}

void ZNTimeCode::setFeet(qint64 value)
{
    m_feet = value;
    emit feetChanged();
}

void ZNTimeCode::setNegative(bool value)
{
    m_negative = value;
    emit negativeChanged();
}

void ZNTimeCode::setFrameWithFraction(double value)
{
    m_frameWithFraction = value;
    emit frameWithFractionChanged();
}

// For information only: conversions take their rate from the options.
void ZNTimeCode::setFps(double value)
{
    m_fps = value;
    emit fpsChanged();
}

} // namespace zn
