#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace zn {

// The widgets of the document's progress and activity sheets, provided by the window code.
// Main thread only.
class ZNProgressSheetView {
public:
    virtual ~ZNProgressSheetView() = default;

    virtual bool isProgressSheetVisible() const = 0;
    // A fraction from 0 to 1.
    virtual void setProgressValue(double fraction) = 0;
    virtual void setProgressMessage(const QString& message) = 0;
    virtual void startProgressAnimation() = 0;
    virtual void stopProgressAnimation() = 0;
    // Shows the sheet on window; didEnd runs once the sheet has ended.
    virtual void beginProgressSheet(QWidget* window, std::function<void()> didEnd) = 0;
    virtual void endProgressSheet(QWidget* window) = 0;
    // What the progress sheet's Cancel, Escape and close do while it is shown; none: it has no
    // Cancel and cannot be put away. The sheet stays until the work it shows ends.
    virtual void setCancelAction(std::function<void()> cancel) { Q_UNUSED(cancel) }

    virtual bool isActivitySheetVisible() const = 0;
    virtual void endActivitySheet(QWidget* window) = 0;
};

} // namespace zn
