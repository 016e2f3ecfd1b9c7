#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace zn {

// A pass over several lines is recorded as one take, filed under its first line. Each line of the
// pass then gets a take of its own: the part of the pass from the line's start to its end plus the
// post-roll, named after the line at the pass's time; the first line's keeps the pass's name, so
// that no take of a line holds the others' lines (an AAF of the takes played them twice). The
// whole pass is kept in the recording folder's kPassesFolder, where nothing lists it as a take.
// Takes written as linear PCM (WAV, AIFF) are cut as they are; a compressed pass (mono) is
// decoded and its pieces encoded again in its format. Main thread.
class ZNPassTakes {
public:
    struct Line {
        QString baseName; // the line's take base name, with the pass's extension
        double from = 0.0; // seconds into the pass
        double to = 0.0;
        QString suffix; // of the take's name; none for a whole take
    };

    static inline const QString kPassesFolder = QStringLiteral("Passes");
    // The suffix of a take whose recording was cut short: the take list shows "Take n (Incomplete)".
    static inline const QString kIncompleteSuffix = QStringLiteral("Incomplete");
    // The suffix of a take whose film's sound or capture broke while it was recorded (the film
    // skipped or was held, the capture lost sound): it does not stand where it was spoken.
    static inline const QString kOutOfSyncSuffix = QStringLiteral("Out of Sync");
    // Names the take with the suffix; answers its path then, the same when it cannot be renamed.
    static QString mark(const QString& take, const QString& suffix);
    static QString markIncomplete(const QString& take) { return mark(take, kIncompleteSuffix); }

    // firstLineTo: where the first line's take ends, seconds into the pass; a later line's take
    // holds as much of its part as the pass does. Answers the later lines' takes written; failures
    // gets one text for each line that got none, and one when the pass stays whole under the first
    // line.
    static QStringList fileLines(const QString& passTake, double firstLineTo, const std::vector<Line>& laterLines,
                                 QStringList* failures);
};

} // namespace zn
