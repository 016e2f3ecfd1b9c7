#pragma once

#include "GenericImport/Detector/ZNTimeStringDetector.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace zn {

// One SubRip cue as read: its number, the times as written and its non-empty text rows.
class ZNSubRipLine {
public:
    std::int64_t lineNumber = 0;
    std::optional<QString> timecodeIn;
    std::optional<QString> timecodeOut;
    // The line of the file its time row stands on.
    qsizetype timeRowLine = 0;
    QStringList lines;

    // The rows with the SubRip style tags turned into script mark-up.
    QStringList tagStrippedLines() const;
    // 0 without a time (the converter's smallest value).
    double inTime() const;
    double outTime() const;
    QString description() const;

    // SubRip times, '00:01:02,345'; shared, never changed after it is made.
    static const ZNTimeStringConverter& subRipTimeConverter();
};

// The text of a SubRip file: UTF-16 or UTF-32 when a byte-order mark or UTF-16's NUL bytes say
// so, else UTF-8 (a leading byte-order mark dropped), else Windows-1252; nothing when it is none
// of them.
std::optional<QString> subRipTextFromBytes(QByteArrayView bytes);

// A row that begins as a time and holds "-->" but cannot be read as two times, and its line.
struct ZNSubRipBadRow {
    qsizetype lineNumber = 0;
    QString row;
};

// Cuts SubRip text into cues row by row. A row of digits only is a cue number when a time row
// follows it or the open cue has no time yet; else it is text. textRow, when given, sees every
// text row (the language vote). With badRow given, an unreadable time row ends the reading there:
// no cues, and the row in badRow; without it such a row is text.
std::vector<ZNSubRipLine> subRipLinesFromString(const QString& text,
                                                const std::function<void(const QString&)>& textRow = {},
                                                ZNSubRipBadRow* badRow = nullptr);

// A cue to write: its times in seconds and its rows.
struct ZNSubRipCue {
    double start = 0.0;
    double end = 0.0;
    QStringList rows;
};
// The SubRip file of the cues: UTF-8, LF only, numbered from 1, each cue followed by an empty row.
QByteArray subRipBytesFromCues(const std::vector<ZNSubRipCue>& cues);

} // namespace zn
