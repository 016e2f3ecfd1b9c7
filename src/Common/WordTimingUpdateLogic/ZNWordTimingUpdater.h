#pragma once

namespace zn {

class ZNWordTimingLine;

// Rebuilds a line's words from its text and times them.
class ZNWordTimingUpdater {
public:
    virtual ~ZNWordTimingUpdater() = default;
    // endTimeChange: the updater may change the line's end (its duration) to fit the new text.
    // Runs on the line's thread; an updater may serve several threads at once.
    virtual bool updateWordTimingsOfLine(ZNWordTimingLine& line, bool endTimeChange) = 0;
};

} // namespace zn
