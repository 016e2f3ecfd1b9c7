#pragma once

#include <QVariant>
#include <QWidget>

namespace zn {

// A window of its own where a project's work goes on beside the picture (the detection
// assistant): the floating video window must not hide it, so it floats as well when shown, as
// sheets do, the one raised last on top.
inline constexpr char kZNComesAboveVideoWindowProperty[] = "znComesAboveVideoWindow";

inline void setComesAboveVideoWindow(QWidget& window)
{
    window.setProperty(kZNComesAboveVideoWindowProperty, true);
}

inline bool comesAboveVideoWindow(const QWidget& window)
{
    return window.property(kZNComesAboveVideoWindowProperty).toBool();
}

} // namespace zn
