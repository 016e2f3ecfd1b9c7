#pragma once

#include "Platform/ObjectGraph/ObjectId.h"

#include <QString>

namespace zn {

// A line the caption-sync import could not time cleanly. It names its line by identifier, so it
// outlives the task's context and is looked up again in the document's.
struct ZNCaptionSyncIssue {
    double startTime = 0.0;
    QString startTimecode;
    QString message;
    QString text;
    ObjectId filmedLineObjectID;
    // Whether the line still exists; set when the issue window validates the list.
    bool valid = false;

    QString description() const { return QStringLiteral("%1: %2 (%3)").arg(startTime, 0, 'f', 6).arg(text, message); }
};

} // namespace zn
