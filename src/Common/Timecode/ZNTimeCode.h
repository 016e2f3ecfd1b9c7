#pragma once

#include "Common/Timecode/ZNTimeCodeOption.h"

#include <QObject>
#include <QString>

#include <memory>

namespace zn {

// An observable timecode value: a time in seconds with its components under shared options.
// The components are a cache of the last update(); the texts are computed on every read.
// Used on one thread at a time.
class ZNTimeCode : public QObject {
    Q_OBJECT
    Q_PROPERTY(double timeInterval READ timeInterval WRITE setTimeInterval NOTIFY timeIntervalChanged)
    Q_PROPERTY(qint64 hour READ hour WRITE setHour NOTIFY hourChanged)
    Q_PROPERTY(qint64 minute READ minute WRITE setMinute NOTIFY minuteChanged)
    Q_PROPERTY(qint64 second READ second WRITE setSecond NOTIFY secondChanged)
    Q_PROPERTY(qint64 frame READ frame WRITE setFrame NOTIFY frameChanged)
    Q_PROPERTY(qint64 feet READ feet WRITE setFeet NOTIFY feetChanged)
    Q_PROPERTY(bool negative READ negative WRITE setNegative NOTIFY negativeChanged)
    Q_PROPERTY(
        double frameWithFraction READ frameWithFraction WRITE setFrameWithFraction NOTIFY frameWithFractionChanged)
    Q_PROPERTY(double fps READ fps WRITE setFps NOTIFY fpsChanged)
    Q_PROPERTY(QString timeCodeString READ timeCodeString NOTIFY timeCodeStringChanged)
    Q_PROPERTY(
        QString timeCodeStringWithFraction READ timeCodeStringWithFraction NOTIFY timeCodeStringWithFractionChanged)

public:
    explicit ZNTimeCode(QObject* parent = nullptr);
    ~ZNTimeCode() override;

    static std::unique_ptr<ZNTimeCode> timeCodeFromTime(std::shared_ptr<ZNTimeCodeOption> option, double time);
    static std::unique_ptr<ZNTimeCode> timeCodeForIndicatorFromTime(std::shared_ptr<ZNTimeCodeOption> option,
                                                                    double time);
    static std::unique_ptr<ZNTimeCode> timeCodeFromCMTime(std::shared_ptr<ZNTimeCodeOption> option,
                                                          const ZNMediaTime& time);
    static std::unique_ptr<ZNTimeCode> timeCodeForIndicatorFromCMTime(std::shared_ptr<ZNTimeCodeOption> option,
                                                                      const ZNMediaTime& time);
    // The rate lands in fps alone: the value converts with the 25 fps default options.
    static std::unique_ptr<ZNTimeCode> timeCodeFromTime(double time, double fps);
    static std::unique_ptr<ZNTimeCode> timeCodeFromCMTime(const ZNMediaTime& time, double fps);
    static Expected<std::unique_ptr<ZNTimeCode>> timeCodeFromTimeCodeString(QStringView text,
                                                                            std::shared_ptr<ZNTimeCodeOption> option);

    const std::shared_ptr<ZNTimeCodeOption>& timeCodeOption() const { return m_timeCodeOption; }
    void setTimeCodeOption(std::shared_ptr<ZNTimeCodeOption> option);

    void update();
    void updateFromTime(double time);
    void updateFromCMTime(const ZNMediaTime& time);
    void updateFromTime(std::shared_ptr<ZNTimeCodeOption> option, double time);
    void updateFromCMTime(std::shared_ptr<ZNTimeCodeOption> option, const ZNMediaTime& time);
    double timeValueFromComponents() const;
    // Stores the components as given (no announcements) and the time they stand for.
    void updateTimeIntervalFromHours(qint64 hours, qint64 minutes, qint64 seconds, qint64 frames, bool negative);
    // Answers the time the value holds afterwards. On failure (kZNInvalidTimeCode) the value
    // stays as it was. Without options nothing happens and the current time is the answer.
    Expected<double> updateWithTimeCodeString(QStringView text);

    QString timeCodeString() const;
    QString timeCodeStringWithFraction() const;
    QString description() const { return timeCodeString(); }

    double timeInterval() const { return m_timeInterval; }
    void setTimeInterval(double value);
    qint64 hour() const { return m_hour; }
    void setHour(qint64 value);
    qint64 minute() const { return m_minute; }
    void setMinute(qint64 value);
    qint64 second() const { return m_second; }
    void setSecond(qint64 value);
    qint64 frame() const { return m_frame; }
    void setFrame(qint64 value);
    qint64 feet() const { return m_feet; }
    void setFeet(qint64 value);
    bool negative() const { return m_negative; }
    void setNegative(bool value);
    double frameWithFraction() const { return m_frameWithFraction; }
    void setFrameWithFraction(double value);
    double fps() const { return m_fps; }
    void setFps(double value);

signals:
    void timeIntervalChanged();
    void hourChanged();
    void minuteChanged();
    void secondChanged();
    void frameChanged();
    void feetChanged();
    void negativeChanged();
    void frameWithFractionChanged();
    void fpsChanged();
    void timeCodeStringChanged();
    void timeCodeStringWithFractionChanged();

private:
    std::shared_ptr<ZNTimeCodeOption> m_timeCodeOption;
    double m_timeInterval = 0.0;
    qint64 m_hour = 0;
    qint64 m_minute = 0;
    qint64 m_second = 0;
    qint64 m_frame = 0;
    qint64 m_feet = 0;
    bool m_negative = false;
    double m_frameWithFraction = 0.0;
    double m_fps = 0.0;
};

} // namespace zn
