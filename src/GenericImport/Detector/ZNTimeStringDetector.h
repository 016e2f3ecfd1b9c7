#pragma once

#include "GenericImport/Detector/ZNScriptDataDetector.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace zn {

// The ways a table writes a time. The values are stored in column types: keep them.
enum class ZNTimeFormatType : std::uint8_t {
    Timecode = 0,
    HHMMSS = 1,
    MMSS = 2,
    HHMM = 3,
    VariableLengthHHMMSS = 4,
    SRT = 5,
    Mixed = 6,
    MMSSFF = 7,
    Ticks = 8,
    Unknown = 9,
};

// What every reading that fails answers (the smallest positive normalised double).
inline constexpr double kZNInvalidTime = 2.2250738585072014e-308;
inline bool isInvalidTime(double seconds)
{
    return seconds == kZNInvalidTime;
}

// A clock time, h:mm:ss without frames, as a spreadsheet shows a time of day.
struct ZNClockTime {
    std::int64_t hours = 0;
    std::int64_t minutes = 0;
    std::int64_t seconds = 0;
    // As a label's seconds: the label hh:mm:ss:00 counts these at a whole rate only.
    double labelSeconds() const { return double(hours) * 3600.0 + double(minutes) * 60.0 + double(seconds); }
};
// A cell of a timecode column that holds a clock time: it names the label hh:mm:ss:00 at the
// project's rate, not seconds of real time. None for anything else, timecodes included.
std::optional<ZNClockTime> clockTimeInTimecodeColumn(const QString& text);

// The title the user sees for a kind; empty for Ticks and Unknown.
QString timeFormatTitle(ZNTimeFormatType type);
// The kinds a user may pick, in menu order.
std::vector<ZNTimeFormatType> selectableTimeFormatTypes();

// Finds times written in one kind. Kinds without a pattern of their own use hh:mm's.
class ZNTimeStringDetector final : public ZNBaseRegExStringDetector {
public:
    ZNTimeStringDetector();
    void prepare() override { setTimeFormatType(ZNTimeFormatType::HHMM); }
    void setTimeFormatType(ZNTimeFormatType type);
    ZNTimeFormatType timeFormatType() const { return m_type; }

    // SRT, hh:mm:ss, mm:ss, hh:mm, ticks, mixed; made once.
    static const std::vector<ZNTimeStringDetector>& sharedDetectors();
    // Timecode when the timecode detector finds one, else the first shared detector that
    // matches anywhere, else Unknown.
    static ZNTimeFormatType detectFormatFromString(const QString& text);

private:
    ZNTimeFormatType m_type = ZNTimeFormatType::HHMM;
};

// Reads and writes the times of one kind. Frame-based kinds (Timecode, MMSSFF) are not read here:
// their users read them with the project's timecode option.
class ZNTimeStringConverter {
public:
    ZNTimeStringConverter() = default;
    explicit ZNTimeStringConverter(ZNTimeFormatType format) : m_format(format) { }

    ZNTimeFormatType format() const { return m_format; }
    void setFormat(ZNTimeFormatType format) { m_format = format; }
    std::int64_t tickRate() const { return m_tickRate; }
    void setTickRate(std::int64_t rate) { m_tickRate = rate; }

    // The sign is never written; hours are not wrapped.
    QString timeToTimeString(double seconds) const;
    // kZNInvalidTime when the text lacks what the kind needs.
    double timeFromTimeString(const QString& text) const;

private:
    ZNTimeFormatType m_format = ZNTimeFormatType::Timecode;
    std::int64_t m_tickRate = 0;
};

} // namespace zn
