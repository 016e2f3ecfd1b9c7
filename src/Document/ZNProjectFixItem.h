#pragma once

#include "Platform/ObjectGraph/ObjectId.h"

#include <QString>

#include <optional>

namespace zn {

// Repairs a fix item asks for; the word repairs combine bitwise.
enum ZNProjectFixOption : quint64 {
    ZNProjectFixNone = 0,
    ZNProjectFixWordTimings = 1,
    ZNProjectFixWords = 16,
    ZNProjectFixWordsAndTimings = 17,
    ZNProjectFixMissingSpokenLines = 256,
};

// One proposed repair of a filmed or spoken line. Items are the same when they name the same line.
struct ZNProjectFixItem {
    ObjectId targetObjectID;
    quint64 fixOption = ZNProjectFixNone;
    double startTime = 0.0; // the spoken line's start; 0 for filmed lines
    std::optional<QString> languageCode; // the spoken line's language; none for filmed lines

    static QString fixOptionText(quint64 option)
    {
        switch (option) {
        case ZNProjectFixWordTimings:
            return QStringLiteral("Reset word timings");
        case ZNProjectFixWords:
            return QStringLiteral("Reset words");
        case ZNProjectFixWordsAndTimings:
            return QStringLiteral("Reset words and timings");
        default:
            return QStringLiteral("No fix");
        }
    }
    QString description() const
    {
        return QStringLiteral("%1 Recommended fix = %2")
            .arg(targetObjectID.uriRepresentation(), fixOptionText(fixOption));
    }
    friend bool operator==(const ZNProjectFixItem& a, const ZNProjectFixItem& b)
    {
        return a.targetObjectID == b.targetObjectID;
    }
};

} // namespace zn
