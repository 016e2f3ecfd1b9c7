#pragma once

#include <QApplication>
#include <QObject>

namespace zn {

// Offers every key press of a main window whose focus is not in a text editor to the window's
// own key-equivalent matching before normal dispatch (and before menu shortcuts), so that the
// transport keys work wherever the focus is. An application-wide event filter; the application
// installs one, tests may install their own.
class ZNKeyEquivalentRouter : public QObject {
    Q_OBJECT
public:
    explicit ZNKeyEquivalentRouter(QObject* parent = nullptr);
    bool eventFilter(QObject* watched, QEvent* event) override;

    // Text fields, text views, spin boxes and editable combo boxes.
    static bool isTextEditor(const QObject* object);
};

// The application object: a QApplication with the key router installed.
class ZNApplication : public QApplication {
    Q_OBJECT
public:
    ZNApplication(int& argc, char** argv);
};

} // namespace zn
