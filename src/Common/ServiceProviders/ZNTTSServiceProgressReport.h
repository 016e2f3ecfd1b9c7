#pragma once

#include <QString>

namespace zn {

// Where a speech-synthesis run reports how far it is. Called from workers and the main thread
// alike: the receiver moves what it shows to the main thread itself.
class ZNTTSServiceProgressReport {
public:
    virtual ~ZNTTSServiceProgressReport() = default;
    virtual void updateProgress(double fraction) = 0;
    virtual void updateProgressMessage(const QString& message) = 0;
};

} // namespace zn
