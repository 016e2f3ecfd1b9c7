#pragma once

#include "Common/Timecode/ZNFramesPerSecondOption.h"
#include "Platform/AlertService.h"

#include <QString>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace zn {

class ZNFilmedLine;
class ZNProject;

// A change of the project's frame rate, as the user makes it. The start and the lines keep their
// seconds, their place on the picture, so the new rate may name other frames for them: made
// before the change, this notes their labels; after it, it says which labels moved. Main thread; the project outlives
// it.
class ZNProjectFrameRateChange {
public:
    explicit ZNProjectFrameRateChange(ZNProject& project);

    // The name Edit ▸ Undo shows for the change: callers make it one step of that name.
    static QString undoActionName();
    // The alert that tells what moved: the rate, then the start and the lines whose labels
    // changed. None when no label changed.
    std::optional<AlertRequest> whatMoved() const;

    // Sets the rate of the standard list at index as one named undo step (with what alongside does
    // in it), and tells what moved, with an OK button, as a sheet on window.
    static void changeAndTell(ZNProject& project, qint64 index, QWidget* window,
                              const std::function<void()>& alongside = {});
    // The same for any rate, on the standard list or not (50, 59.94).
    static void changeAndTell(ZNProject& project, const ZNFramesPerSecondOption& option, QWidget* window,
                              const std::function<void()>& alongside = {});

private:
    ZNProject* m_project = nullptr;
    QString m_rateBefore;
    QString m_startBefore;
    std::vector<std::pair<ZNFilmedLine*, QString>> m_linesBefore;
};

} // namespace zn
