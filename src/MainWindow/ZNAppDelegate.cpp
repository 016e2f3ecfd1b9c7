/*
 * Runs the application's life from launch to quit: it builds the menus, creates the document
 * controller, shows the terms, log-in, welcome, about and system information windows, and routes
 * commands to the current document. launch calls the start-up steps in order, and later
 * activations arrive through a Qt signal. Quitting goes through terminate, which lets the document
 * controller review the open projects before the event loop is left. The windows are held in
 * guarded pointers, as some delete themselves when closed, and deferred callbacks check that the
 * delegate still exists.
 */
#include "MainWindow/ZNAppDelegate.h"

#include "Common/Defaults/ZNPreferenceExportManager.h"
#include "Common/ZNDefaultsKeys.h"
#include "MainWindow/MainWindowLog.h"
#include "MainWindow/ZNAboutZarnelWindowController.h"
#include "MainWindow/ZNControlledDocument.h"
#include "MainWindow/ZNDocumentController.h"
#include "MainWindow/ZNEULAAgreementWindowController.h"
#include "MainWindow/ZNEULAManager.h"
#include "MainWindow/ZNSettingsWindowExtensions.h"
#include "MainWindow/ZNShellDocument.h"
#include "MainWindow/ZNSystemInfoWindowController.h"
#include "MainWindow/ZNWelcomeWindowController.h"
#include "Platform/CrashTrace.h"
#include "Platform/LogFile.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/ObjectGraph/UndoManager.h"
#include "Platform/MainQueue.h"
#include "Platform/UserDefaults.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace zn {

namespace {

// Returns a reference to the stored pointer, so the constructor and destructor can assign through
// it.
ZNAppDelegate*& currentDelegate()
{
    static ZNAppDelegate* delegate = nullptr;
    return delegate;
}

struct HelpLink {
    const char* action;
    const char* address;
};

// The maker's pages each help command opens.
constexpr HelpLink kHelpLinks[] = {
    {"showHelpZarnelSupportPage:", "https://www.zarnel.app/support"},
    {"showHelpSupportSite:", "https://support.zarnel.app"},
    {"showHelpZarnelUserGuide:", "https://www.zarnel.app/user-guide"},
    {"showHelpConformingSupportPage:", "https://www.zarnel.app/support/conforming"},
    {"showHelpContactSupportPage:", "mailto:support@zarnel.app"},
    {"showHelpDownloadGuidePage:", "https://www.zarnel.app/tutorials"},
    {"showHelpVideoTourPage:", "https://www.zarnel.app/tutorials"},
    {"showHelpDownloadQuickKeyPage:", "https://www.zarnel.app/downloads/quick-keys"},
    {"showMIDITutorialPage:", "https://www.zarnel.app/tutorials/midi"},
};

} // namespace

// Reads the shortcut stored in portable text under "short_cut_" plus the name, so zn_sc_play is
// looked up as short_cut_zn_sc_play. An empty result means that there is no usable custom
// shortcut, and configureCustomShortCuts then leaves the menu item as it is.
QKeySequence customShortcutFromUserDefaults(const UserDefaults& defaults, const QString& name)
{
    if (name.isEmpty())
        return {};
    const QString text = defaults.stringForKey(QStringLiteral("short_cut_%1").arg(name));
    const QKeySequence shortcut =
        text.isEmpty() ? QKeySequence() : QKeySequence::fromString(text, QKeySequence::PortableText);
    // A keypad key has no menu key: such a shortcut leaves the item's own.
    if (shortcut.count() == 1 && shortcut[0].keyboardModifiers().testFlag(Qt::KeypadModifier))
        return {};
    return shortcut;
}

// The factory is only stored here; applicationWillFinishLaunching hands it to the document
// controller. The default quit and address-opening actions are set here as replaceable functions.
ZNAppDelegate::ZNAppDelegate(std::unique_ptr<ZNDocumentFactory> factory, UserDefaults& defaults, QObject* parent)
    : QObject(parent), m_defaults(defaults), m_pendingFactory(std::move(factory))
{
    // Before anything else of the program reads a user default.
    ZNPreferenceExportManager(defaults).registerFactoryDefaults();
    defaults.sync();
    // The first delegate made becomes the current one; a further one does not displace it, and the
    // destructor clears the entry only for the delegate that holds it.
    if (!currentDelegate())
        currentDelegate() = this;
    m_logFilePath = LogFile::defaultPath();
    // Not quit(), which a window refusing to close (the terms before they are agreed to) cancels:
    // the review of the projects has already decided.
    m_quit = [] { QCoreApplication::exit(0); };
    m_openUrl = [](const QString& address) { QDesktopServices::openUrl(QUrl(address)); };
    m_cloud = part(kZNCloudHooks);
}

ZNAppDelegate::~ZNAppDelegate()
{
    m_notificationObservers.clear();
    // Only a delegate that has been through awakeFromNib has installed the handler, so another one
    // must not clear it.
    if (m_awake)
        ZNEULAManager::setTerminateHandler({});
    // The windows go before the document controller, because the welcome window was given a plain
    // pointer to it. Deleting is harmless for a window already closed, whose guarded pointer is
    // null.
    delete m_welcome.data();
    delete m_about.data();
    delete m_systemInfo.data();
    delete m_eula.data();
    m_documentController.reset();
    if (currentDelegate() == this)
        currentDelegate() = nullptr;
}

ZNAppDelegate* ZNAppDelegate::current()
{
    return currentDelegate();
}

ZNWelcomeWindowController* ZNAppDelegate::welcomeWindowController() const
{
    return m_welcome;
}

ZNAboutZarnelWindowController* ZNAppDelegate::aboutZarnelWindowController() const
{
    return m_about;
}

ZNEULAAgreementWindowController* ZNAppDelegate::eulaAgreementWindowController() const
{
    return m_eula;
}

// The order matters: menus first, then the document controller that opens the files, and only then
// the first activation, which shows the welcome window if no document is there. The activation
// signal is connected last, as the first activation is handled by the direct call.
void ZNAppDelegate::launch(const QStringList& filesToOpen)
{
    awakeFromNib();
    applicationWillFinishLaunching();
    for (const QString& path : filesToOpen)
        m_documentController->openDocumentWithContentsOfURL(QFileInfo(path).absoluteFilePath(), true, {});
    applicationDidFinishLaunching();
    applicationDidBecomeActive();
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            applicationDidBecomeActive();
    });
}

void ZNAppDelegate::awakeFromNib()
{
    // The flag is set before the work, so a repeated call does not build the menu items or connect
    // the devices twice.
    if (m_awake)
        return;
    m_awake = true;
    buildMenuItems();
    configureCustomShortCuts();
    // There may be no link to external applications, so the pointer is tested.
    if (ZNExternalApplicationLink* link = ZNExternalApplicationLink::shared())
        link->prepareCommunicationManager(); // connects MIDI
    // Declining the terms, at first start or later from the about window, quits like Quit does.
    ZNEULAManager::setTerminateHandler([guard = QPointer<ZNAppDelegate>(this)] {
        if (guard)
            guard->terminate();
    });
}

void ZNAppDelegate::applicationWillFinishLaunching()
{
    qCInfo(lcMainWindow, "Zarnel for legacy OS");
    // A second call must stop here: the factory has been moved into the controller and the signals
    // are connected.
    if (m_documentController)
        return;
    m_documentController = std::make_unique<ZNDocumentController>(std::move(m_pendingFactory), m_defaults);
    ZNDocumentController* controller = m_documentController.get();
    connect(controller, &ZNDocumentController::newFileOpenFileMenuEnabledChanged, this,
            &ZNAppDelegate::validateMenuItems);
    connect(controller, &ZNDocumentController::documentAdded, this, [this](ZNControlledDocument* document) {
        // Each document reports its own edited state, so the connection is made as the document is
        // added. Validating at once covers the state it arrives with.
        connect(document, &ZNControlledDocument::editedChanged, this, &ZNAppDelegate::validateMenuItems);
        validateMenuItems();
    });
    connect(controller, &ZNDocumentController::documentRemoved, this, &ZNAppDelegate::validateMenuItems);
    connect(controller, &ZNDocumentController::noDocumentLeft, this, &ZNAppDelegate::afterLastDocumentWent);
    validateMenuItems();
}

// The terms or the log-in are queued on the main queue instead of being shown from within launch,
// so the remaining launch steps are not held up. The terms come first: the log-in is prompted here
// only if they have been agreed to. Crash traces are installed only once the log file has been
// started.
void ZNAppDelegate::applicationDidFinishLaunching()
{
    QPointer<ZNAppDelegate> guard(this);
    mainQueue().after(0, [guard] {
        if (!guard)
            return;
        if (ZNEULAManager::agreed())
            guard->promptLoginIfPossible();
        else
            guard->showEULAAgreementWindow();
    });
    // Every launch starts a new log file of at most 64 KiB.
    if (!m_logFilePath.isEmpty() && !LogFile::install(m_logFilePath))
        qCWarning(lcMainWindow, "The log file %s could not be started.", qPrintable(m_logFilePath));
    else if (!m_logFilePath.isEmpty())
        CrashTrace::install();
}

// Any earlier terms window is deleted first, so at most one made here exists. It deletes itself on
// closing, which sets m_eula to null.
void ZNAppDelegate::showEULAAgreementWindow()
{
    delete m_eula.data();
    m_eula = new ZNEULAAgreementWindowController;
    m_eula->setAttribute(Qt::WA_DeleteOnClose);
    m_eula->showEULAAgreementWindow();
}

// Shows the log-in window only if the user default asks for it, the cloud hooks are present and
// nobody is logged in. All conditions are tested afresh on each retry, so a log-in made in the
// meantime ends the chain.
void ZNAppDelegate::promptLoginIfPossible()
{
    if (!m_defaults.boolForKey(kZNPromptLoginAtLaunchKey))
        return;
    if (!m_cloud.loggedIn || !m_cloud.showLogInWindow)
        return; // no cloud client in this build
    if (m_cloud.loggedIn())
        return;
    // An alert up at launch (the takes a crash cut short in the project opened with it) is
    // answered first: the log-in window would cover it, and it speaks of the user's work.
    if (QApplication::activeModalWidget()) {
        // Tries again after a pause for as long as a modal window is up. The guard ends the chain
        // if the delegate is destroyed meanwhile.
        mainQueue().after(kLogInRetrySeconds, [guard = QPointer<ZNAppDelegate>(this)] {
            if (guard)
                guard->promptLoginIfPossible();
        });
        return;
    }
    m_cloud.showLogInWindow();
}

// Needs the user default, an existing controller and no open document. Before
// applicationWillFinishLaunching there is no controller, so the answer is false.
bool ZNAppDelegate::shouldShowWelcomeDialog() const
{
    return m_defaults.boolForKey(kZNShowWelcomeDialogKey) && m_documentController &&
           m_documentController->documents().empty();
}

void ZNAppDelegate::applicationDidBecomeActive()
{
    if (shouldShowWelcomeDialog())
        showWelcomeDialog();
}

void ZNAppDelegate::showWelcomeDialog()
{
    // The window is made once and kept: a later call shows the same one again with its connections
    // in place.
    if (!m_welcome) {
        m_welcome = new ZNWelcomeWindowController;
        m_welcome->setDocumentController(m_documentController.get());
        // The menu items are built in awakeFromNib, so a delegate that has not been through it
        // gives the window no menu bar.
        if (m_awake)
            m_welcome->setMenuBar(createMenuBar(m_welcome, MenuPlace::WelcomeWindow));
        connect(m_welcome, &ZNWelcomeWindowController::closedByUser, this, [this] {
            // With no project open or on its way, closing the welcome window ends the application.
            if (m_documentController && m_documentController->documents().empty() && !m_documentController->isBusy())
                terminate();
        });
    }
    if (m_welcome->isVisible())
        return; // activations while it is up leave the stacking alone
    m_welcome->show();
    // A modal window (the terms of use) stays above it.
    if (QWidget* modal = QApplication::activeModalWidget()) {
        modal->raise();
        return;
    }
    m_welcome->raise();
    m_welcome->activateWindow();
}

// While terminate is closing the documents the flag is set, so the last one to go does not bring
// up a welcome window in the middle of quitting.
void ZNAppDelegate::afterLastDocumentWent()
{
    // Without a window nothing of the application would be left to reach (on Linux the menus
    // belong to the windows), so the welcome window comes back whatever showWelcomeDialog says.
    if (!m_terminating)
        showWelcomeDialog();
}

void ZNAppDelegate::showAboutZarnelWindow()
{
    if (!m_about)
        m_about = new ZNAboutZarnelWindowController;
    m_about->show();
    m_about->raise();
    m_about->activateWindow();
}

ZNSystemInfoWindowController* ZNAppDelegate::systemInfoWindowController() const
{
    return m_systemInfo;
}

// With a project window the information appears as a window-modal sheet for that document, made
// anew each time and deleted on closing. Without one, a single free-standing window is kept and
// reused, and its contents are reloaded on each call.
void ZNAppDelegate::showSystemInfo()
{
    auto* shell = dynamic_cast<ZNShellDocument*>(currentDocument());
    if (shell && shell->mainWindow()) {
        auto* sheet = new ZNSystemInfoWindowController(m_defaults, shell->mainWindow());
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->setWindowModality(Qt::WindowModal);
        sheet->setZnDocument(&shell->document());
        sheet->reloadSystemInfo();
        sheet->show();
        return;
    }
    if (!m_systemInfo)
        m_systemInfo = new ZNSystemInfoWindowController(m_defaults);
    m_systemInfo->reloadSystemInfo();
    m_systemInfo->show();
    m_systemInfo->raise();
    m_systemInfo->activateWindow();
}

void ZNAppDelegate::applicationWillTerminate()
{
    // The output cards are let go on the application's aboutToQuit (ZNExternalVideoOutputs).
}

// Quits in two steps: the controller reviews and closes the documents, then calls finish with
// whether all of them closed. If one stays open the application goes on running. Before a
// controller exists there is nothing to review, so finish is called directly.
void ZNAppDelegate::terminate()
{
    m_terminating = true;
    // The callback may come after the delegate is gone, hence the guarded pointer in place of a
    // plain this.
    auto finish = [guard = QPointer<ZNAppDelegate>(this)](bool allClosed) {
        if (!guard)
            return;
        // Cleared whatever the outcome, so that after a refused quit, closing the last document
        // shows the welcome window again.
        guard->m_terminating = false;
        if (!allClosed)
            return;
        guard->applicationWillTerminate();
        if (guard->m_quit)
            guard->m_quit();
    };
    if (!m_documentController) {
        finish(true);
        return;
    }
    m_documentController->closeAllDocumentsWithReview(finish);
}

// Must run after buildMenuItems, since an outlet name that finds no item is skipped. The outlet
// names are lookup keys: "playSelecteLinesMenuItem" has to keep its spelling here and in
// keyEquivalentItems, or the item is not found.
void ZNAppDelegate::configureCustomShortCuts()
{
    const std::pair<const char*, const char*> pairs[] = {
        {"zn_sc_tl_zoom_in", "timelineZoomInMenuItem"},
        {"zn_sc_tl_zoom_out", "timelineZoomOutMenuItem"},
        {"zn_sc_play", "playMenuItem"},
        {"zn_sc_play_sel_lines", "playSelecteLinesMenuItem"},
    };
    for (const auto& [name, outlet] : pairs) {
        const QKeySequence shortcut = customShortcutFromUserDefaults(m_defaults, QLatin1String(name));
        QAction* item = menuItem(QLatin1String(outlet));
        if (item && !shortcut.isEmpty())
            item->setShortcut(shortcut);
    }
}

// Collects the items by the same lookup names as the custom shortcuts. The pointers stay owned
// elsewhere, and configureCustomShortCuts shows that a lookup may give null.
ZNKeyEquivalentItems ZNAppDelegate::keyEquivalentItems() const
{
    ZNKeyEquivalentItems items;
    items.timelineZoomIn = menuItem(QStringLiteral("timelineZoomInMenuItem"));
    items.timelineZoomOut = menuItem(QStringLiteral("timelineZoomOutMenuItem"));
    items.play = menuItem(QStringLiteral("playMenuItem"));
    items.playSelectedLines = menuItem(QStringLiteral("playSelecteLinesMenuItem"));
    items.requestRecord = menuItem(QStringLiteral("requestRecordMenuItem"));
    items.selectPreviousLine = menuItem(QStringLiteral("selectPreviousLineMenuItem"));
    items.selectNextLine = menuItem(QStringLiteral("selectNextLineMenuItem"));
    return items;
}

// Compares the full action name, including its trailing colon. An unknown action gives an empty
// string, which openHelpPage takes as nothing to open.
QString ZNAppDelegate::helpAddress(const QString& action)
{
    for (const HelpLink& link : kHelpLinks) {
        if (action == QLatin1String(link.action))
            return QString::fromLatin1(link.address);
    }
    return QString();
}

void ZNAppDelegate::openHelpPage(const QString& action)
{
    const QString address = helpAddress(action);
    if (!address.isEmpty() && m_openUrl)
        m_openUrl(address);
}

// The active window may be another kind, such as the about window; the current document's main
// window is then used. The result is null if there is no document, or if its window is not a
// ZNMainWindow.
ZNMainWindow* ZNAppDelegate::keyMainWindow() const
{
    if (auto* active = qobject_cast<ZNMainWindow*>(QApplication::activeWindow()))
        return active;
    ZNControlledDocument* document = currentDocument();
    return document ? qobject_cast<ZNMainWindow*>(document->mainWindow()) : nullptr;
}

ZNControlledDocument* ZNAppDelegate::currentDocument() const
{
    return m_documentController ? m_documentController->currentDocument() : nullptr;
}

// Asks whether a maker is registered before requesting the extension, so null is returned when no
// document of the shell kind is current or no maker is known.
ZNProjectSettingsExtension* ZNAppDelegate::projectSettings() const
{
    auto* shell = dynamic_cast<ZNShellDocument*>(currentDocument());
    if (!shell || !ZNDocumentExtensions::hasMaker(QLatin1String(kZNProjectSettingsExtension)))
        return nullptr;
    return shell->extension<ZNProjectSettingsExtension>(QLatin1String(kZNProjectSettingsExtension));
}

QList<QAction*> ZNAppDelegate::menuItems() const
{
    QList<QAction*> items;
    // Items deleted since they were stored have become null and are left out, so callers need not
    // test the entries.
    for (const QPointer<QAction>& item : m_items) {
        if (item)
            items << item;
    }
    return items;
}

// Null when there is no document or the document has no object context, so callers must test the
// result before using it.
UndoManager* ZNAppDelegate::documentUndoManager() const
{
    ZNControlledDocument* document = currentDocument();
    ObjectContext* context = document ? document->managedObjectContext() : nullptr;
    return context ? context->undoManager() : nullptr;
}

// Without a current document the command is dropped silently. canSendDocumentCommand answers false
// in that case, and otherwise leaves the decision to the document.
void ZNAppDelegate::sendDocumentCommand(ZNDocumentCommand command)
{
    if (ZNControlledDocument* document = currentDocument())
        document->performDocumentCommand(command);
}

bool ZNAppDelegate::canSendDocumentCommand(ZNDocumentCommand command) const
{
    ZNControlledDocument* document = currentDocument();
    return document && document->validateDocumentCommand(command);
}

} // namespace zn
