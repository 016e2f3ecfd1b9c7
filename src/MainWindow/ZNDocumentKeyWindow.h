#pragma once

#include <QPointer>
#include <QVariant>
#include <QWidget>

namespace zn {

// A window of a project's own beside its main window (the detection assistant). From it and from
// the sheets over it, the main window's Close, Save and Quit keys reach the project as from the
// main window; its other keys stay its own.
inline constexpr char kZNDocumentMainWindowProperty[] = "znDocumentMainWindow";

inline void setDocumentMainWindow(QWidget& window, QWidget* mainWindow)
{
    window.setProperty(kZNDocumentMainWindowProperty, QVariant::fromValue(QPointer<QWidget>(mainWindow)));
}

inline QWidget* documentMainWindow(const QWidget& window)
{
    return window.property(kZNDocumentMainWindowProperty).value<QPointer<QWidget>>().data();
}

} // namespace zn
