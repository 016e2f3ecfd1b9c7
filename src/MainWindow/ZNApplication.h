#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QObject>

namespace zn {

class ZNMainWindow;

// Offers every key press of a main window whose focus is not in a text editor to the window's
// own key-equivalent matching before normal dispatch (and before menu shortcuts), so that the
// transport keys work wherever the focus is. A window that passes its keys on (the video
// window) hands them to its document window: the same matching, then that window's menu items,
// then its own key handling. An application-wide event filter; the application installs one,
// tests may install their own.
class ZNKeyEquivalentRouter : public QObject {
    Q_OBJECT
public:
    explicit ZNKeyEquivalentRouter(QObject* parent = nullptr);
    bool eventFilter(QObject* watched, QEvent* event) override;

    // Text fields, text views, spin boxes and editable combo boxes.
    static bool isTextEditor(const QObject* object);

private:
    bool passKeyOn(QWidget* widget, ZNMainWindow* target, QKeyEvent* key);
    bool passDocumentKeyOn(QWidget* widget, ZNMainWindow* target, QKeyEvent* key);
};

// The application object: a QApplication with the key router installed.
class ZNApplication : public QApplication {
    Q_OBJECT
public:
    ZNApplication(int& argc, char** argv);
};

} // namespace zn
