#pragma once

#include "MainWindow/ZNMainWindowDocument.h"
#include "Platform/AlertService.h"
#include "Platform/MainQueue.h"
#include "Platform/NotificationCenter.h"

#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <memory>

class QAction;
class QDialog;
class QKeyEvent;

namespace zn {

class UserDefaults;

// The application menu items whose key equivalents the main window matches itself, in the
// order they are tried (the application delegate's outlets).
struct ZNKeyEquivalentItems {
    QPointer<QAction> timelineZoomIn;
    QPointer<QAction> timelineZoomOut;
    QPointer<QAction> play;
    QPointer<QAction> playSelectedLines;
    QPointer<QAction> requestRecord;
    QPointer<QAction> selectPreviousLine;
    QPointer<QAction> selectNextLine;
};

// The document window of a project. Keys become transport, timeline and selection commands
// wherever the focus is outside text editing (Command is Ctrl, Option is Alt, Control is
// Meta): first a match against the key equivalents of seven menu items and the frame-step keys
// "w" and "q" (offered by the application before normal dispatch), then arrows and space for
// nudging lines, stepping, seeking and play/stop. Every step or seek opens a short seeking
// session. Sheets shown on it disable New and Open while they are up. Main thread only.
class ZNMainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit ZNMainWindow(QWidget* parent = nullptr);
    ~ZNMainWindow() override;

    // Weak when the document is a QObject. Reads the scrub settings now and on every change.
    void setZnDocument(ZNMainWindowDocument* document);
    ZNMainWindowDocument* znDocument() const;
    void setUserDefaults(UserDefaults* defaults); // the standard ones unless set
    void syncUserDefaults();

    void setKeyEquivalentItems(const ZNKeyEquivalentItems& items) { m_items = items; }
    const ZNKeyEquivalentItems& keyEquivalentItems() const { return m_items; }

    // Answers whether the key was consumed (matched and acted on).
    bool performCustomKeyEquivalent(QKeyEvent* event);
    // Whether performCustomKeyEquivalent would act on the key through a menu item (the key must
    // then not go to the platform's shortcut matching).
    bool matchesCustomKeyEquivalent(const QKeyEvent* event) const;

    // Stepping and seeking, also reachable from the Playback menu.
    void stepToNextFrame();
    void stepToPreviousFrame();
    void seekBy(double seconds);

    void startSeekingSession();
    void endSeekingSession();
    void sendLocateIfPossible();

    bool seekingSessionEnabled() const { return m_seekingSessionEnabled; }
    unsigned seekingSessionMessageEventSendingInterval() const { return m_sendingInterval; }
    bool seekingSessionBegin() const { return m_seekingSessionBegin; }
    unsigned seekingSessionMessageEventCounter() const { return m_counter; }

    // Sheets: window-modal dialogs announced around their life.
    void beginSheet(QDialog* sheet, std::function<void(int result)> handler = {});
    void beginCriticalSheet(QDialog* sheet, std::function<void(int result)> handler = {});
    void endSheet(QDialog* sheet, int result = 0);
    // An alert as a sheet on this window, announced the same way.
    void presentAlert(const AlertRequest& request, AlertService::Answer answer = {});

    // Closing the window by its title bar asks this handler (the document controller closes the
    // document, reviewing its changes); without one the window closes.
    void setCloseRequestHandler(std::function<void()> handler) { m_closeRequest = std::move(handler); }
    void closeForDocument(); // closes without asking

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void stepTo(double target);
    ZNMainWindowTransport* transport() const;

    QPointer<QObject> m_documentObject;
    ZNMainWindowDocument* m_document = nullptr;
    UserDefaults* m_defaults = nullptr;
    QMetaObject::Connection m_defaultsConnection;
    ZNKeyEquivalentItems m_items;
    bool m_seekingSessionEnabled = true;
    unsigned m_sendingInterval = 4;
    bool m_seekingSessionBegin = false;
    unsigned m_counter = 0;
    DelayedCall m_sessionEnd;
    std::function<void()> m_closeRequest;
    bool m_closingForDocument = false;
};

} // namespace zn
