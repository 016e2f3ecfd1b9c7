#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace zn {

// A pass over several lines is recorded as one take, filed under its first line. Each further
// line of the pass then gets a take of its own: the part of the pass from the line's start to its
// end plus the post-roll, named after the line at the pass's time. Takes written as linear PCM
// (WAV, AIFF) are cut; a compressed pass stays one take. Main thread.
class ZNPassTakes {
public:
    struct Line {
        QString baseName; // the line's take base name, with the pass's extension
        double from = 0.0; // seconds into the pass
        double to = 0.0;
    };

    // Answers the takes written; failures gets one text for each line that got none.
    static QStringList fileLines(const QString& passTake, const std::vector<Line>& lines, QStringList* failures);
};

} // namespace zn
