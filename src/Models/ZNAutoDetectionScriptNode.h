#pragma once

#include <QString>

namespace zn {

// The detection assistant's description of one script line of a detection pass, as saved into
// and restored from the project. A null text stands for a value the line does not have.
struct ZNAutoDetectionScriptNode {
    QString script;
    qint64 index = 0; // position in the assistant's list
    QString characterName;
    QString onScreenNote;
    bool modified = false;
    bool proposedForAuotmaticMerge = false;

    friend bool operator==(const ZNAutoDetectionScriptNode&, const ZNAutoDetectionScriptNode&) = default;
};

} // namespace zn
