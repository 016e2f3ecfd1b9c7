/*
 * Stands in for the progress and activity sheets without any window, appending text to a log for
 * progress calls and flipping plain flags that a test can read or set. Beginning the progress
 * sheet stores its completion callback, and ending it runs that callback.
 */
#pragma once

#include "Document/ZNProgressSheetView.h"

#include <QStringList>

namespace zn::test {

// Records what the document asked of its sheets: "begin", "end", "value:0.5", "message:…",
// "animate", "still".
class FakeSheetView : public ZNProgressSheetView {
public:
    bool isProgressSheetVisible() const override { return visible; }
    void setProgressValue(double fraction) override { log << QStringLiteral("value:") + QString::number(fraction); }
    void setProgressMessage(const QString& message) override { log << QStringLiteral("message:") + message; }
    void startProgressAnimation() override { log << QStringLiteral("animate"); }
    void stopProgressAnimation() override { log << QStringLiteral("still"); }
    void beginProgressSheet(QWidget*, std::function<void()> didEnd) override
    {
        log << QStringLiteral("begin");
        visible = true;
        m_didEnd = std::move(didEnd);
    }
    void endProgressSheet(QWidget*) override
    {
        log << QStringLiteral("end");
        visible = false;
        // The callback is taken out of the member before it runs, so a second end finds nothing to
        // call, and a callback that begins another sheet can store a new one without it being
        // overwritten.
        if (auto f = std::exchange(m_didEnd, {}))
            f();
    }
    void setCancelAction(std::function<void()> action) override { cancel = std::move(action); }
    bool isActivitySheetVisible() const override { return activityVisible; }
    void endActivitySheet(QWidget*) override
    {
        log << QStringLiteral("end activity");
        activityVisible = false;
    }

    QStringList log;
    bool visible = false;
    bool activityVisible = false;
    std::function<void()> cancel; // what the sheet's Cancel does; none: it has no Cancel

private:
    std::function<void()> m_didEnd;
};

} // namespace zn::test
