#pragma once

namespace zn {

// Receives the progress of a running diff, 0 to 1, on the thread that runs the diff.
class OTStringDiffProgressReporter {
public:
    virtual ~OTStringDiffProgressReporter() = default;
    virtual void updateStringDiffProgress(double progress) = 0;
};

} // namespace zn
