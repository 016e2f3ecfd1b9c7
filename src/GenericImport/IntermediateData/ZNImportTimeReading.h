#pragma once

#include "GenericImport/Detector/ZNTimeStringDetector.h"

#include <QString>

#include <cstdint>

namespace zn {

class ZNTimeCodeOption;

// What the time cells of a table name on a project's count. A timecode keeps its frames in any
// column; a clock time (hh:mm:ss, mm:ss, hh:mm, hhmmss) names its label hh:mm:ss:00, as an
// editor types it over the picture, never seconds of real time that would fall between frames.
// Only the kinds that carry a part below the second (SubRip, ticks) are real time.
struct ZNImportTime {
    enum class Kind {
        Time,
        Unreadable,
        // A timecode whose frames field lies at or beyond the rate's last frame: it names no label.
        FrameBeyondRate,
    };
    Kind kind = Kind::Unreadable;
    double seconds = 0;

    bool readable() const { return kind == Kind::Time; }
};

// converter: the column's; none for a column read by frames.
ZNImportTime znReadImportTime(const QString& text, const ZNTimeStringConverter* converter,
                              const ZNTimeCodeOption& option);
// The text of a time that znReadImportTime takes back: a clock column gets the label's clock
// time (the frames cut), a column read by frames the timecode.
QString znImportTimeText(double seconds, const ZNTimeStringConverter* converter, const ZNTimeCodeOption& option);

// The frames field of a time cell: a column read by frames has one in every timecode; another
// column only in a whole timecode (hh:mm:ss:ff), as SubRip's milliseconds after a colon are none.
std::uint64_t znFramesFieldOf(const QString& cell, const ZNTimeStringConverter* converter);

// The time of the label a clock time names: hh:mm:ss:00 at the option's rate, or in a drop-frame
// count the first label of a minute whose first labels are dropped.
double clockTimeOnLabel(const ZNTimeCodeOption& option, const ZNClockTime& clock);

// The start of the frame nearest to the time, at the option's rate.
double znTimeOnFrame(const ZNTimeCodeOption& option, double seconds);

// A time of day (0 to 24:00:00:00) of a reel that starts at reelStart. A timecode counts one day,
// and a reel that starts before midnight goes on past it: a time that lies nearer after the start
// as the next day's label than before it as this day's is the next day's (24:00:02:10 for
// 00:00:02:10 in a reel from 23:59:50:00).
double znTimeOnReelDay(const ZNTimeCodeOption& option, double seconds, double reelStart);

} // namespace zn
