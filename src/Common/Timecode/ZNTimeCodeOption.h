#pragma once

#include "Platform/Expected.h"

#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>
#include <memory>

namespace zn {

class ZNTimeCode;

// The name of the one failure that timecode reading reports; the message says which rule failed.
inline constexpr const char* kZNInvalidTimeCode = "InvalidTimeCode";

// A media time as a count over a timescale (value / timescale seconds).
struct ZNMediaTime {
    std::int64_t value = 0;
    std::int32_t timescale = 0;

    // A time without a positive timescale is invalid and reads as 0 s.
    double seconds() const { return timescale > 0 ? double(value) / double(timescale) : 0.0; }
    friend bool operator==(const ZNMediaTime&, const ZNMediaTime&) = default;
};

struct ZNTimeCodeComponents {
    std::int64_t hours = 0;
    std::int64_t minutes = 0;
    std::int64_t seconds = 0;
    std::int64_t frames = 0;
    bool negative = false;
    friend bool operator==(const ZNTimeCodeComponents&, const ZNTimeCodeComponents&) = default;
};

// Components of a time: the rounded frame and how far the time lies off it (-0.5 .. 0.5 frame).
struct ZNTimeCodeComponentsOfTime {
    std::int64_t hours = 0;
    std::int64_t minutes = 0;
    std::int64_t seconds = 0;
    std::int64_t frames = 0;
    double fraction = 0.0;
    bool negative = false;
};

// Components of a fractional frame count: frames carries the fractional rest of the count.
struct ZNTimeCodeComponentsWithFraction {
    std::int64_t hours = 0;
    std::int64_t minutes = 0;
    std::int64_t seconds = 0;
    double frames = 0.0;
    bool negative = false;
};

struct ZNFeetAndFrames {
    std::int64_t feet = 0;
    std::int64_t frames = 0;
    double framesWithFraction = 0.0; // frames within the foot, with the fraction of the count
    bool negative = false;
};

// A rounded frame count with the unrounded (nudged) count it came from.
struct ZNFrameCount {
    std::int64_t frames = 0;
    double withFraction = 0.0;
};

// Hours, minutes, seconds, frames, or (feet and frames) 0, 0, feet, frames.
using ZNTimeCodeComponentArray = std::array<std::int64_t, 4>;

struct ZNParsedTimeCode {
    ZNTimeCodeComponentArray components{};
    bool negative = false;
};

// The timecode settings of one time base and every conversion between seconds, frame counts,
// timecode components and timecode text under them. Holds no start offset: owners add theirs.
// Not locked: change and read an object on one thread at a time.
class ZNTimeCodeOption : public std::enable_shared_from_this<ZNTimeCodeOption> {
public:
    // 25 fps, no drop frame, no feet and frames, no pulling.
    ZNTimeCodeOption();
    ZNTimeCodeOption(float frameRate, bool dropFrames, bool asFeetAndFrames = false);

    static std::shared_ptr<ZNTimeCodeOption> defaultTimeCodeOption();

    float frameRate() const { return m_frameRate; }
    // The rate every conversion counts at: 60000/1001 for 59.94, 25 for 25.001 (znExactFrameRateOf).
    double exactFrameRate() const { return m_exactFrameRate; }
    void setFrameRate(float frameRate);
    bool dropFrames() const { return m_dropFrames; }
    void setDropFrames(bool dropFrames);
    bool asFeetAndFrames() const { return m_asFeetAndFrames; }
    void setAsFeetAndFrames(bool on) { m_asFeetAndFrames = on; }
    bool pullUp() const { return m_pullUp; }
    void setPullUp(bool on);
    bool pullDown() const { return m_pullDown; }
    void setPullDown(bool on);

    double pullingRatio() const { return m_pullingRatio; }
    double shortTenMinutesInSeconds() const { return m_shortTenMinutesInSeconds; }
    double oneHourInSeconds() const { return m_oneHourInSeconds; }
    double shortOneMinutesInSeconds() const { return m_shortOneMinutesInSeconds; }

    void prepareIntermidiateValues();
    bool isEqualFramerate(float frameRate) const;

    // Times are seconds; counts are frames from zero.
    double numberOfFramesForTime(double time) const;
    // Rounded half away from zero after a nudge of 0.0025 frame away from zero.
    ZNFrameCount numberOfFramesForTimeGetWithFraction(double time) const;
    double timeFromNumberOfFrames(std::int64_t count) const;
    double timeFromNumberOfFramesWithFraction(double count) const;

    ZNTimeCodeComponents convertNumberOfFrameToGetTimecode(std::int64_t count) const;
    ZNTimeCodeComponentsWithFraction convertNumberOfFrameToGetTimecodeWithFraction(double count) const;
    ZNTimeCodeComponentsOfTime convertTimeToGetTimecode(double time) const;
    ZNFeetAndFrames convertNumberOfFrameToGetFeet(double count) const;
    ZNFeetAndFrames convertTimeToGetFeet(double time) const;

    // Components are not validated; in a dropping minute, frames 0 and 1 of second 0 count as the
    // last two frames of the minute before.
    std::int64_t numberOfFramesFromHours(std::int64_t hours, std::int64_t minutes, std::int64_t seconds,
                                         std::int64_t frames, bool negative) const;
    double numberOfFramesWithFractionFromHours(std::int64_t hours, std::int64_t minutes, std::int64_t seconds,
                                               double frames, bool negative) const;
    double timeWithHours(std::int64_t hours, std::int64_t minutes, std::int64_t seconds, std::int64_t frames,
                         bool negative) const;
    double timeWithHoursWithFraction(std::int64_t hours, std::int64_t minutes, std::int64_t seconds, double frames,
                                     bool negative) const;
    std::int64_t numberOfFramesWithFeet(std::int64_t feet, std::int64_t frames, bool negative) const;
    double timeWithFeet(std::int64_t feet, std::int64_t frames, bool negative) const;
    double timeWithFeetWithFraction(std::int64_t feet, double frames, bool negative) const;
    double timeWithComponentsInArray(const ZNTimeCodeComponentArray& components, bool negative) const;
    std::int64_t numberOfFramesWithComponentsInArray(const ZNTimeCodeComponentArray& components, bool negative) const;

    // A time with no neighbouring frame in double precision (NaN, infinite, beyond 2^52 frames)
    // comes back unchanged.
    double timeForPreviousFrameOfTime(double time) const;
    double timeForNextFrameOfTime(double time) const;
    // The start of the frame on screen at the time: the one that started at or before it, where a
    // label names the nearest frame, the one still to come for the later half of every frame.
    double startOfFrameShownAt(double time) const;
    // The start of the frame the time's label names, the nearest one: where a time kept to the
    // millisecond or tick (a SubRip cue, a line after a change of rate) is shown and sought.
    double startOfFrameNamedBy(double time) const;
    ZNMediaTime minFrameTime() const;

    // Texts read a NaN time as 0 s and stop at 9.2e18 frames (or seconds) either side.
    QString timeCodeStringFromTimeInterval(double time) const;
    // Room for the longest of those texts: a sign, four fields of up to 20 digits and their
    // separators.
    static constexpr int kTimeCodeTextCapacity = 96;
    // The text of timeCodeStringFromTimeInterval written at out, which has room for
    // kTimeCodeTextCapacity characters; answers the end. For callers that build long texts.
    char* writeTimeCodeFromTimeInterval(char* out, double time) const;
    char16_t* writeTimeCodeFromTimeInterval(char16_t* out, double time) const;
    QString timeCodeStringWithFractionFromTimeInterval(double time) const;
    QString timeCodeStringFromNumberOfFrame(std::int64_t count) const;
    QString timeCodeStringFromCMTime(const ZNMediaTime& time) const;
    QString validTimeCodeFormatInfo() const;
    static QString realtimeStringFromTimeInterval(double time);

    // The value shares these options when they are held by a shared_ptr, else gets a copy.
    std::unique_ptr<ZNTimeCode> timeCodeFromTimeInterval(double time) const;
    std::unique_ptr<ZNTimeCode> timeCodeFromCMTime(const ZNMediaTime& time) const;

    // Reading text. A failure carries the domain kZNInvalidTimeCode and the rule that failed.
    Expected<double> timeCodeStringToTimeInterval(QStringView text) const;
    Expected<double> timeCodeStringToTimeIntervalWithoutFrameLimitCheck(QStringView text) const;
    Expected<ZNParsedTimeCode> checkValidityOfTimeCodeString(QStringView text) const;
    Expected<ZNParsedTimeCode> convertTimeCodeStringWithoutFrameLimitCheck(QStringView text) const;
    // Digits read in pairs from the left: "123" is 12, 30, 0, 0.
    static ZNTimeCodeComponentArray componentWithNumberOnlyString(QStringView text);

    std::int64_t frameRateForMIDIMsg() const;
    bool dropFrameForMIDIMsg() const;

private:
    Expected<ZNParsedTimeCode> parse(QStringView text, bool frameLimit) const;
    double timeForFrameBesideTime(double time, int step) const;
    std::shared_ptr<ZNTimeCodeOption> sharedOrCopy() const;

    float m_frameRate = 25.0f;
    bool m_dropFrames = false;
    bool m_asFeetAndFrames = false;
    bool m_pullUp = false;
    bool m_pullDown = false;

    std::int64_t m_roundedFrameRate = 25;
    double m_exactFrameRate = 25.0;
    double m_inverseFrameRate = 1.0 / 25.0;
    ZNMediaTime m_exactMinFrameTime{1000, 25000}; // none (timescale 0) off the table
    std::int64_t m_numberOfFramesInFullMinute = 25 * 60;
    std::int64_t m_numberOfFramesInHour = 25 * 3600;
    // Used with drop frame only; left as they are while drop frame is off.
    std::int64_t m_roundedDropFrameRate = 0;
    std::int64_t m_numberOfFramesInDropMinute = 0;
    std::int64_t m_numberOfFramesInTenMinutes = 0;

    double m_pullingRatio = 1.0;
    double m_shortTenMinutesInSeconds = 600.0;
    double m_oneHourInSeconds = 3600.0;
    double m_shortOneMinutesInSeconds = 60.0;
};

} // namespace zn
