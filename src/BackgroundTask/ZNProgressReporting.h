#pragma once

#include <QString>

namespace zn {

// Receives a task's progress; callable from any thread, applied on the main thread in the
// order sent.
class ZNProgressReporting {
public:
    virtual ~ZNProgressReporting() = default;
    virtual void updateProgressMessage(const QString& message) = 0;
    // A fraction from 0 to 1.
    virtual void updateProgress(double fraction) = 0;
};

} // namespace zn
