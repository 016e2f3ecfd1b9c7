#pragma once

#include "Platform/ObjectGraph/ObjectId.h"

#include <QString>

#include <vector>

namespace zn {

class ZNSpokenLine;

struct ZNTTSWord {
    QString visibleText; // without mark-up
    double start = 0; // absolute seconds
    double end = 0;
};

// What speech synthesis needs of a spoken line, copied on the main thread when a run starts so
// that its worker never touches the project.
struct ZNTTSLine {
    ObjectId spokenLine;
    QString uuid; // the spoken line's
    QString filmedLineUUID;
    QString languageCode; // as stored, "_" included
    QString delimiter = QStringLiteral(" "); // between words
    QString characterName;
    QString scriptText; // as stored, mark-up included
    QString visibleText; // without mark-up
    double start = 0;
    double duration = 0;
    std::vector<ZNTTSWord> words; // by their place in the text

    // Main thread: refreshes the line's styled text first.
    static ZNTTSLine of(ZNSpokenLine& line);
    static std::vector<ZNTTSLine> of(const std::vector<ZNSpokenLine*>& lines);
};

} // namespace zn
