#pragma once

#include <QString>

namespace zn {

class ZNFramesPerSecondOption;
class ZNProject;

// The project's rate before an import that may set it from its file. The import itself is no step
// to undo, so afterwards, with undo recorded again, a rate it changed becomes one step of its own
// that Edit ▸ Undo takes back: the project counts as before, every line keeping its place on the
// picture, as after any change of rate. Main thread.
class ZNImportedFrameRate {
public:
    explicit ZNImportedFrameRate(const ZNProject& project);

    // Whether the two count the same frames: drop frame alike, and the rate alike to the
    // hundredth or one rate of the exact table (59.94 and 60000/1001, 23.98 and 23.976).
    static bool countAlike(const ZNFramesPerSecondOption& a, const ZNFramesPerSecondOption& b);
    // The value a rate is named by: 59.94 for 60000/1001 (or 59.94006), as the menus and the
    // other imports give it; a rate off the exact table as it is.
    static float namedValue(double framesPerSecond);
    // The project takes a file's rate, unless it counts alike already: its own value stays then.
    // True when the project's rate changed.
    static bool adopt(ZNProject& project, float rate, bool dropFrame);

    // What to tell the user: empty when the rate stayed; the change, and how to take it back when
    // Edit ▸ Undo can.
    QString recordChange(ZNProject& project) const;

private:
    float m_rate = 0.0f;
    bool m_dropFrames = false;
    bool m_asFeetAndFrames = false;
    QString m_name;
};

} // namespace zn
