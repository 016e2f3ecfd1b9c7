#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QWidget;

namespace zn {

// While a modal window of the application (an alert, a sheet) waits for an answer, it is in front
// of every other window of the application and has the keys. A window manager keeps a sheet at
// the level of the window it belongs to, under any window that floats above ordinary windows
// (the video window, the Record window): those float no more until the last modal window is
// answered. A window of the application shown or brought forward meanwhile hands the front and
// the keys back to the modal window. Main thread; one for the application.
class ModalWindowsInFront : public QObject {
public:
    // Watches the application's windows from now on; once is enough.
    static void install();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit ModalWindowsInFront(QObject* parent);
    void modalShown(QWidget* window);
    void modalGone(QWidget* window);
    void stopFloating(QWidget* window);
    // The window is a modal window or one a modal window belongs to.
    bool ownsModal(const QWidget* window) const;
    // On the next turn: the modal window last shown comes to the front and takes the keys.
    void bringModalForward();

    QList<QPointer<QWidget>> m_modals; // shown, oldest first
    QList<QPointer<QWidget>> m_stoppedFloating;
    bool m_forwardPending = false;
};

} // namespace zn
