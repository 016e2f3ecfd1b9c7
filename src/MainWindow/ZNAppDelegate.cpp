#include "MainWindow/ZNAppDelegate.h"

#include "Common/Defaults/ZNPreferenceExportManager.h"
#include "Common/ZNDefaultsKeys.h"
#include "MainWindow/MainWindowLog.h"
#include "MainWindow/ZNAboutZarnelWindowController.h"
#include "MainWindow/ZNControlledDocument.h"
#include "MainWindow/ZNDataExportWindowController.h"
#include "MainWindow/ZNDocumentController.h"
#include "MainWindow/ZNEULAAgreementWindowController.h"
#include "MainWindow/ZNEULAManager.h"
#include "MainWindow/ZNWelcomeWindowController.h"
#include "Platform/LogFile.h"
#include "Platform/MainQueue.h"
#include "Platform/UserDefaults.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QUrl>

namespace zn {

namespace {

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

QKeySequence customShortcutFromUserDefaults(const UserDefaults& defaults, const QString& name)
{
    if (name.isEmpty())
        return {};
    const QString text = defaults.stringForKey(QStringLiteral("short_cut_%1").arg(name));
    return text.isEmpty() ? QKeySequence() : QKeySequence::fromString(text, QKeySequence::PortableText);
}

ZNAppDelegate::ZNAppDelegate(std::unique_ptr<ZNDocumentFactory> factory, UserDefaults& defaults, QObject* parent)
    : QObject(parent), m_defaults(defaults), m_pendingFactory(std::move(factory))
{
    // Before anything else of the program reads a user default.
    ZNPreferenceExportManager(defaults).registerFactoryDefaults();
    defaults.sync();
    if (!currentDelegate())
        currentDelegate() = this;
    m_logFilePath = LogFile::defaultPath();
    m_quit = [] { QCoreApplication::quit(); };
    m_openUrl = [](const QString& address) { QDesktopServices::openUrl(QUrl(address)); };
}

ZNAppDelegate::~ZNAppDelegate()
{
    m_notificationObservers.clear();
    delete m_welcome.data();
    delete m_about.data();
    delete m_eula.data();
    m_documentController.reset();
    qDeleteAll(m_submenus);
    qDeleteAll(m_menus);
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
    if (m_awake)
        return;
    m_awake = true;
    buildMainMenu();
    configureCustomShortCuts();
}

void ZNAppDelegate::applicationWillFinishLaunching()
{
    qCInfo(lcMainWindow, "Zarnel for legacy OS");
    if (m_documentController)
        return;
    m_documentController = std::make_unique<ZNDocumentController>(std::move(m_pendingFactory), m_defaults);
    connect(m_documentController.get(), &ZNDocumentController::newFileOpenFileMenuEnabledChanged, this,
            &ZNAppDelegate::updateFileMenuItems);
    connect(m_documentController.get(), &ZNDocumentController::documentAdded, this, &ZNAppDelegate::updateFileMenuItems);
    connect(m_documentController.get(), &ZNDocumentController::documentRemoved, this,
            &ZNAppDelegate::updateFileMenuItems);
    connect(m_documentController.get(), &ZNDocumentController::recentDocumentsChanged, this,
            &ZNAppDelegate::rebuildRecentMenu);
    connect(m_documentController.get(), &ZNDocumentController::documentClosedByUser, this,
            &ZNAppDelegate::afterDocumentClosedByUser);
    rebuildRecentMenu();
    updateFileMenuItems();
}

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
}

void ZNAppDelegate::showEULAAgreementWindow()
{
    delete m_eula.data();
    m_eula = new ZNEULAAgreementWindowController;
    m_eula->setAttribute(Qt::WA_DeleteOnClose);
    m_eula->showEULAAgreementWindow();
}

void ZNAppDelegate::promptLoginIfPossible()
{
    if (!m_defaults.boolForKey(kZNPromptLoginAtLaunchKey))
        return;
    if (!m_cloud.loggedIn || !m_cloud.showLogInWindow)
        return; // no cloud client in this build
    if (!m_cloud.loggedIn())
        m_cloud.showLogInWindow();
}

bool ZNAppDelegate::shouldShowWelcomeDialog() const
{
    return m_defaults.boolForKey(kZNShowWelcomeDialogKey) && m_documentController
        && m_documentController->documents().empty();
}

void ZNAppDelegate::applicationDidBecomeActive()
{
    if (shouldShowWelcomeDialog())
        showWelcomeDialog();
}

void ZNAppDelegate::showWelcomeDialog()
{
    if (!m_welcome) {
        m_welcome = new ZNWelcomeWindowController;
        m_welcome->setDocumentController(m_documentController.get());
        if (QAction* item = menuItem(QStringLiteral("brandNewProjectMenuItem")))
            m_welcome->addAction(item);
        if (QAction* item = menuItem(QStringLiteral("openProjectMenuItem")))
            m_welcome->addAction(item);
        if (QAction* item = menuItem(QStringLiteral("quitMenuItem")))
            m_welcome->addAction(item);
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

void ZNAppDelegate::afterDocumentClosedByUser()
{
    if (!m_documentController->isBusy())
        applicationDidBecomeActive();
}

void ZNAppDelegate::showAboutZarnelWindow()
{
    if (!m_about)
        m_about = new ZNAboutZarnelWindowController;
    m_about->show();
    m_about->raise();
    m_about->activateWindow();
}

void ZNAppDelegate::applicationWillTerminate()
{
    // Nothing holds external devices in this build; the video output manager closes them here.
}

void ZNAppDelegate::terminate()
{
    auto finish = [guard = QPointer<ZNAppDelegate>(this)](bool allClosed) {
        if (!guard || !allClosed)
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

void ZNAppDelegate::exportProjectData(ProjectDataExport kind)
{
    ZNControlledDocument* document = m_documentController ? m_documentController->currentDocument() : nullptr;
    QWidget* window = document ? document->mainWindow() : nullptr;
    ZNProjectDataExporter* exporter = document ? document->projectDataExporter() : nullptr;
    if (!window || !exporter)
        return;
    // One sheet of each kind per document window, keeping its options between uses.
    if (kind == ProjectDataExport::SelectedLanguages) {
        auto* sheet = window->findChild<ZNSelectedLanaugeDataExportWindowController*>();
        if (!sheet)
            sheet = new ZNSelectedLanaugeDataExportWindowController(exporter, window);
        sheet->setZnDocument(document);
        sheet->startSelectedLanguageDataExport();
        return;
    }
    auto* sheet = window->findChild<ZNDataExportWindowController*>();
    if (!sheet)
        sheet = new ZNDataExportWindowController(document, exporter, m_defaults, window);
    sheet->setFilenamePrefix(QStringLiteral("Export"));
    sheet->setIncludeLanguages(true);
    sheet->setIncludeMediaFiles(true);
    if (kind == ProjectDataExport::ForConforming)
        sheet->selectExportFormatByExtension(QStringLiteral("txt"));
    sheet->showSheet();
}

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

QMenuBar* ZNAppDelegate::createMenuBar(QWidget* parent) const
{
    auto* bar = new QMenuBar(parent);
    for (QMenu* menu : m_menus)
        bar->addMenu(menu);
    return bar;
}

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

ZNMainWindow* ZNAppDelegate::keyMainWindow() const
{
    if (auto* active = qobject_cast<ZNMainWindow*>(QApplication::activeWindow()))
        return active;
    ZNControlledDocument* document = m_documentController ? m_documentController->currentDocument() : nullptr;
    return document ? qobject_cast<ZNMainWindow*>(document->mainWindow()) : nullptr;
}

void ZNAppDelegate::sendDocumentCommand(ZNDocumentCommand command)
{
    if (ZNControlledDocument* document = m_documentController ? m_documentController->currentDocument() : nullptr)
        document->performDocumentCommand(command);
}

QAction* ZNAppDelegate::addItem(QMenu* menu, const QString& outlet, const QString& title, const QKeySequence& shortcut)
{
    auto* item = new QAction(title, this);
    if (!outlet.isEmpty()) {
        item->setObjectName(outlet);
        m_items.insert(outlet, item);
    }
    if (!shortcut.isEmpty())
        item->setShortcut(shortcut);
    menu->addAction(item);
    return item;
}

void ZNAppDelegate::buildMainMenu()
{
    auto controller = [this] { return m_documentController.get(); };
    auto document = [this] { return m_documentController ? m_documentController->currentDocument() : nullptr; };

    auto* file = new QMenu(tr("&File"));
    m_menus.append(file);
    connect(addItem(file, "brandNewProjectMenuItem", tr("New Project"), QKeySequence::New), &QAction::triggered, this,
            [controller] { if (controller()) controller()->newDocument(); });
    connect(addItem(file, "openProjectMenuItem", tr("Open…"), QKeySequence::Open), &QAction::triggered, this,
            [controller] { if (controller()) controller()->openDocument(); });
    m_recentMenu = new QMenu(tr("Open Recent"));
    m_submenus.append(m_recentMenu);
    QAction* recent = file->addMenu(m_recentMenu);
    recent->setObjectName(QStringLiteral("openRecentMenuItem"));
    m_items.insert(QStringLiteral("openRecentMenuItem"), recent);
    file->addSeparator();
    connect(addItem(file, "closeMenuItem", tr("Close"), QKeySequence::Close), &QAction::triggered, this,
            [controller, document] { if (controller() && document()) controller()->performClose(document()); });
    connect(addItem(file, "saveMenuItem", tr("Save"), QKeySequence::Save), &QAction::triggered, this,
            [controller, document] { if (controller()) controller()->saveDocument(document()); });
    connect(addItem(file, "saveAsMenuItem", tr("Save As…"), QKeySequence(QStringLiteral("Ctrl+Shift+S"))),
            &QAction::triggered, this, [controller, document] { if (controller()) controller()->saveDocumentAs(document()); });
    file->addSeparator();
    connect(addItem(file, "importProjectDataMenuItem", tr("Import Project Data…")), &QAction::triggered, this,
            [controller] { if (controller()) controller()->importProjectData(); });
    for (const auto& [title, kind] : {std::pair{QT_TR_NOOP("Export Project Data…"), ProjectDataExport::Chosen},
                                      std::pair{QT_TR_NOOP("Export for Conforming…"), ProjectDataExport::ForConforming},
                                      std::pair{QT_TR_NOOP("Export Languages…"), ProjectDataExport::SelectedLanguages}}) {
        QAction* item = addItem(file, QString(), tr(title));
        item->setProperty("znNeedsDocument", true);
        connect(item, &QAction::triggered, this, [this, kind = kind] { exportProjectData(kind); });
    }
    file->addSeparator();
    connect(addItem(file, "quitMenuItem", tr("Quit"), QKeySequence::Quit), &QAction::triggered, this,
            [this] { terminate(); });

    auto* view = new QMenu(tr("&View"));
    m_menus.append(view);
    connect(addItem(view, "timelineZoomInMenuItem", tr("Zoom In Timeline"), QKeySequence(QStringLiteral("Ctrl+]"))),
            &QAction::triggered, this, [this] { sendDocumentCommand(ZNDocumentCommand::TimelineZoomIn); });
    connect(addItem(view, "timelineZoomOutMenuItem", tr("Zoom Out Timeline"), QKeySequence(QStringLiteral("Ctrl+["))),
            &QAction::triggered, this, [this] { sendDocumentCommand(ZNDocumentCommand::TimelineZoomOut); });

    auto* playback = new QMenu(tr("&Playback"));
    m_menus.append(playback);
    m_items.insert(QStringLiteral("playbackSubMenuItem"), playback->menuAction());
    connect(addItem(playback, "playMenuItem", tr("Play/Stop"), QKeySequence(QStringLiteral("Ctrl+Return"))),
            &QAction::triggered, this, [this] { sendDocumentCommand(ZNDocumentCommand::HandlePlayStopMenuItem); });
    connect(addItem(playback, "playSelecteLinesMenuItem", tr("Play Selected Lines"),
                    QKeySequence(QStringLiteral("Ctrl+Shift+Return"))),
            &QAction::triggered, this, [this] { sendDocumentCommand(ZNDocumentCommand::PlaySelectedLines); });
    connect(addItem(playback, "requestRecordMenuItem", tr("Record"), QKeySequence(QStringLiteral("Ctrl+R"))),
            &QAction::triggered, this, [this] { sendDocumentCommand(ZNDocumentCommand::RequestRecord); });
    playback->addSeparator();
    connect(addItem(playback, "selectPreviousLineMenuItem", tr("Select Previous Line"),
                    QKeySequence(QStringLiteral("Ctrl+Up"))),
            &QAction::triggered, this, [this] { sendDocumentCommand(ZNDocumentCommand::SelectPrevLine); });
    connect(addItem(playback, "selectNextLineMenuItem", tr("Select Next Line"), QKeySequence(QStringLiteral("Ctrl+Down"))),
            &QAction::triggered, this, [this] { sendDocumentCommand(ZNDocumentCommand::SelectNextLine); });
    playback->addSeparator();
    // The stepping and seeking keys (W, Q, Ctrl with arrows) are the window's own; the desktop
    // may take Ctrl+Alt with arrows, so every one of them is also here.
    const std::pair<const char*, std::function<void(ZNMainWindow*)>> steps[] = {
        {QT_TR_NOOP("Next Frame"), [](ZNMainWindow* w) { w->stepToNextFrame(); }},
        {QT_TR_NOOP("Previous Frame"), [](ZNMainWindow* w) { w->stepToPreviousFrame(); }},
        {QT_TR_NOOP("Forward 1 Second"), [](ZNMainWindow* w) { w->seekBy(1.0); }},
        {QT_TR_NOOP("Back 1 Second"), [](ZNMainWindow* w) { w->seekBy(-1.0); }},
        {QT_TR_NOOP("Forward 10 Seconds"), [](ZNMainWindow* w) { w->seekBy(10.0); }},
        {QT_TR_NOOP("Back 10 Seconds"), [](ZNMainWindow* w) { w->seekBy(-10.0); }},
    };
    for (const auto& [title, step] : steps) {
        QAction* item = addItem(playback, QString(), tr(title));
        item->setProperty("znNeedsDocument", true);
        connect(item, &QAction::triggered, this, [this, step = step] {
            if (ZNMainWindow* window = keyMainWindow())
                step(window);
        });
    }
    playback->addSeparator();
    QAction* loop = addItem(playback, "loopSelectedLinesMenuItem", tr("Loop Selected Lines"));
    loop->setCheckable(true);
    auto* rates = new QMenu(tr("Playback Rate"));
    m_submenus.append(rates);
    QAction* rateItem = playback->addMenu(rates);
    m_items.insert(QStringLiteral("playbackRateSubMenuItem"), rateItem);

    auto* cloud = new QMenu(tr("&Cloud"));
    m_menus.append(cloud);
    m_items.insert(QStringLiteral("cloudAccountMenuItem"), cloud->menuAction());
    for (const auto& [outlet, title] : {std::pair{"loginMenuItem", QT_TR_NOOP("Log In…")},
                                        std::pair{"logoutMenuItem", QT_TR_NOOP("Log Out")},
                                        std::pair{"", QT_TR_NOOP("Open Cloud Project…")},
                                        std::pair{"", QT_TR_NOOP("View My Account")},
                                        std::pair{"", QT_TR_NOOP("Teams")},
                                        std::pair{"", QT_TR_NOOP("Projects")}}) {
        // The cloud service arrives with its own issue; until then its commands stay disabled.
        addItem(cloud, QLatin1String(outlet), tr(title))->setEnabled(false);
    }

    auto* windowMenu = new QMenu(tr("&Window"));
    m_menus.append(windowMenu);
    connect(addItem(windowMenu, "minimizeMenuItem", tr("Minimize"), QKeySequence(QStringLiteral("Ctrl+M"))),
            &QAction::triggered, this, [] {
        if (QWidget* w = QApplication::activeWindow())
            w->showMinimized();
    });
    addItem(windowMenu, "videoOutputConfigurationMenuItem", tr("Video Output Configuration…"))->setVisible(false);

    auto* help = new QMenu(tr("&Help"));
    m_menus.append(help);
    const std::pair<const char*, const char*> helpItems[] = {
        {"showHelpZarnelUserGuide:", QT_TR_NOOP("Zarnel User Guide")},
        {"showHelpDownloadGuidePage:", QT_TR_NOOP("Tutorials")},
        {"showHelpVideoTourPage:", QT_TR_NOOP("Video Tour")},
        {"showMIDITutorialPage:", QT_TR_NOOP("MIDI Tutorials")},
        {"showHelpDownloadQuickKeyPage:", QT_TR_NOOP("Download Quick-Key Sets")},
        {"showHelpConformingSupportPage:", QT_TR_NOOP("Conforming Help")},
        {"showHelpZarnelSupportPage:", QT_TR_NOOP("Zarnel Support")},
        {"showHelpSupportSite:", QT_TR_NOOP("Feedback and Support Site")},
        {"showHelpContactSupportPage:", QT_TR_NOOP("Contact Support…")},
    };
    for (const auto& [action, title] : helpItems) {
        connect(addItem(help, QString(), tr(title)), &QAction::triggered, this,
                [this, action = QString::fromLatin1(action)] { openHelpPage(action); });
    }
    help->addSeparator();
    connect(addItem(help, "aboutMenuItem", tr("About Zarnel")), &QAction::triggered, this,
            &ZNAppDelegate::showAboutZarnelWindow);

    // Items that act on the open project.
    for (const char* outlet : {"closeMenuItem", "saveMenuItem", "saveAsMenuItem", "timelineZoomInMenuItem",
                               "timelineZoomOutMenuItem", "playMenuItem", "playSelecteLinesMenuItem",
                               "requestRecordMenuItem", "selectPreviousLineMenuItem", "selectNextLineMenuItem"}) {
        if (QAction* item = menuItem(QLatin1String(outlet)))
            item->setProperty("znNeedsDocument", true);
    }
    loop->setEnabled(false);
    rateItem->setEnabled(false);
    updateFileMenuItems();
}

void ZNAppDelegate::updateFileMenuItems()
{
    const bool enabled = m_documentController && m_documentController->newFileOpenFileMenuEnabled();
    for (const char* outlet : {"brandNewProjectMenuItem", "openProjectMenuItem", "openRecentMenuItem"}) {
        if (QAction* item = menuItem(QLatin1String(outlet)))
            item->setEnabled(enabled);
    }
    if (QAction* item = menuItem(QStringLiteral("importProjectDataMenuItem")))
        item->setEnabled(enabled && m_documentController->canImportProjectData());
    const bool hasDocument = m_documentController && m_documentController->currentDocument();
    for (QMenu* menu : m_menus + m_submenus) {
        for (QAction* item : menu->actions()) {
            if (item->property("znNeedsDocument").toBool())
                item->setEnabled(hasDocument);
            else if (item->objectName() == QLatin1String("clearRecentDocumentsMenuItem"))
                item->setEnabled(enabled); // disabled exactly when New and Open are
        }
    }
}

void ZNAppDelegate::rebuildRecentMenu()
{
    if (!m_recentMenu)
        return;
    m_recentMenu->clear();
    const QStringList recent = m_documentController ? m_documentController->recentDocumentURLs() : QStringList();
    for (const QString& path : recent) {
        if (!QFileInfo::exists(path))
            continue;
        QAction* item = m_recentMenu->addAction(QFileInfo(path).fileName());
        item->setToolTip(path);
        connect(item, &QAction::triggered, this, [this, path] {
            if (m_documentController)
                m_documentController->openDocumentWithContentsOfURL(path, true, {});
        });
    }
    m_recentMenu->addSeparator();
    QAction* clear = m_recentMenu->addAction(tr("Clear Menu"));
    clear->setObjectName(QStringLiteral("clearRecentDocumentsMenuItem"));
    clear->setEnabled(!m_documentController || m_documentController->newFileOpenFileMenuEnabled());
    connect(clear, &QAction::triggered, this, [this] {
        if (m_documentController)
            m_documentController->clearRecentDocuments();
    });
}

} // namespace zn
