#pragma once

#include "MainWindow/ZNDocumentCommandSet.h"
#include "MainWindow/ZNMainWindow.h"
#include "Platform/NotificationCenter.h"
#include "Platform/PartRegistry.h"

#include <QHash>
#include <QKeySequence>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

namespace zn {

class UserDefaults;
class UndoManager;
class ZNAboutZarnelWindowController;
class ZNSystemInfoWindowController;
class ZNControlledDocument;
class ZNDocumentCommandSet;
class ZNDocumentController;
class ZNDocumentFactory;
class ZNEULAAgreementWindowController;
class ZNMainWindowTabularImport;
class ZNProjectSettingsExtension;
class ZNWelcomeWindowController;

// The application's own objects for the whole process: it registers the factory defaults
// before anything reads them, builds the main menu, creates the document controller, runs the
// launch sequence (terms of use or the cloud log-in prompt on the next turn, the log file, the
// welcome window on activation while no project is open), shows the about window, opens the
// help pages, and quits after reviewing unsaved changes. There is no software-update checker:
// the system's package manager updates the application. Main thread only.
class ZNAppDelegate : public QObject {
    Q_OBJECT
public:
    // The cloud client's part in start-up and in the Cloud menu (none without a cloud client).
    struct CloudHooks {
        std::function<bool()> loggedIn;
        std::function<void()> showLogInWindow;
        std::function<void()> logOut;
        std::function<void()> showProjectList;
        // "account", "teams" or "projects": that page of the service's web application.
        std::function<void(const QString& page)> openPage;
        // The choice of the service's server, taken at the next start.
        std::function<void()> chooseServer;
    };

    // Registers the factory-defaults table as the registration domain of defaults, first.
    ZNAppDelegate(std::unique_ptr<ZNDocumentFactory> factory, UserDefaults& defaults, QObject* parent = nullptr);
    ~ZNAppDelegate() override;

    // The delegate of the running application (the first one made), while it lives.
    static ZNAppDelegate* current();

    // The whole start: awakeFromNib, applicationWillFinishLaunching, the files given on the
    // command line, applicationDidFinishLaunching and the first activation.
    void launch(const QStringList& filesToOpen = {});

    void awakeFromNib();
    void applicationWillFinishLaunching();
    void applicationDidFinishLaunching();
    bool applicationShouldOpenUntitledFile() const { return false; }
    void applicationDidBecomeActive();
    void applicationWillTerminate();

    bool shouldShowWelcomeDialog() const;
    void showWelcomeDialog();
    void showEULAAgreementWindow();
    // Waits for every modal window to go first, looking again every kLogInRetrySeconds.
    void promptLoginIfPossible();
    static constexpr double kLogInRetrySeconds = 0.25;
    void showAboutZarnelWindow();
    // With a project open: a sheet on its window that includes the project; else one window for
    // the application. Every showing reloads.
    void showSystemInfo();
    ZNSystemInfoWindowController* systemInfoWindowController() const;
    void configureCustomShortCuts();
    // Quit: reviews the open project's unsaved changes, then ends the application.
    void terminate();
    // A Quit is under way (its review still open).
    bool isTerminating() const { return m_terminating; }

    ZNDocumentController* documentController() const { return m_documentController.get(); }
    ZNWelcomeWindowController* welcomeWindowController() const;
    ZNAboutZarnelWindowController* aboutZarnelWindowController() const;
    ZNEULAAgreementWindowController* eulaAgreementWindowController() const;

    // The menus of a window: the project window carries them all, the welcome window the
    // commands that need no project (New, Open, Open Recent, Import Project Data, Quit, Help,
    // About). Both are built from one table; the items are shared, the menus belong to the bar.
    enum class MenuPlace { MainWindow, WelcomeWindow };
    QMenuBar* createMenuBar(QWidget* parent, MenuPlace place = MenuPlace::MainWindow);
    // The menu items by outlet name ("playMenuItem", "saveMenuItem", ...), shared by every bar.
    QAction* menuItem(const QString& outlet) const { return m_items.value(outlet); }
    // Every menu item, for checking that a key is free.
    QList<QAction*> menuItems() const;
    // The titles of the top-level menus of a place, in order.
    QStringList menuTitles(MenuPlace place) const;
    ZNKeyEquivalentItems keyEquivalentItems() const;
    // Enables and titles every item from the state of the application and the open project.
    void validateMenuItems();
    // The same for the items a key would fire, before its shortcut is matched.
    void validateMenuItemsForKey(QKeyCombination key);

    // Help pages: the address each help action opens.
    static QString helpAddress(const QString& action);
    void openHelpPage(const QString& action);

    void setLogFilePath(const QString& path) { m_logFilePath = path; }
    void setCloudHooks(CloudHooks hooks) { m_cloud = std::move(hooks); }
    void setQuitHandler(std::function<void()> handler) { m_quit = std::move(handler); }
    void setUrlOpener(std::function<void(const QString&)> opener) { m_openUrl = std::move(opener); }

private:
    // Complete here: the members below hold a vector of them, which clang needs whole.
    struct MenuEntry {
        enum class Kind { Item, Separator, RecentSubmenu, RateSubmenu };
        const char* menu; // one of kTopLevelMenus
        Kind kind = Kind::Item;
        QString action; // the document command set's name for it; empty: none
        const char* submenu = nullptr; // placed in the submenu of that title inside its menu
        int tag = 0;
        QString outlet; // the item's object name; may be empty
        const char* title = nullptr;
        QKeySequence shortcut;
        std::function<void()> command;
        std::function<bool()> enabled; // empty: always
        // The focused widget's slot that takes the command first (text being edited); none: none.
        const char* focusSlot = nullptr;
        bool inWelcomeWindow = false;
        bool checkable = false;
        bool hidden = false;
        std::function<bool()> visible; // empty: as built
        // The action's key in the command sets of keyTable, found at the first validation.
        ZNCommandKey key;
        const void* keyTable = nullptr;
    };
    std::vector<MenuEntry> menuTable();
    void buildMenuItems();
    void fillRecentMenu(QMenu* menu);
    ZNMainWindow* keyMainWindow() const;
    ZNControlledDocument* currentDocument() const;
    UndoManager* documentUndoManager() const;
    ZNProjectSettingsExtension* projectSettings() const;
    ZNDocumentCommandSet* currentCommandSet() const;
    void validateEntry(MenuEntry& entry, ZNDocumentCommandSet* set);
    void performEntry(const QString& action, QAction* item, const std::function<void()>& command);
    void sendDocumentCommand(ZNDocumentCommand command);
    bool canSendDocumentCommand(ZNDocumentCommand command) const;
    ZNMainWindowScriptEditing* currentScriptEditing() const;
    void afterLastDocumentWent();
    void followFocusedText(QWidget* focus);

    UserDefaults& m_defaults;
    std::unique_ptr<ZNDocumentFactory> m_pendingFactory;
    std::unique_ptr<ZNDocumentController> m_documentController;
    QPointer<ZNWelcomeWindowController> m_welcome;
    QPointer<ZNAboutZarnelWindowController> m_about;
    QPointer<ZNSystemInfoWindowController> m_systemInfo;
    QPointer<ZNEULAAgreementWindowController> m_eula;
    std::vector<MenuEntry> m_table;
    QHash<QString, QPointer<QAction>> m_items;
    QList<QPointer<QMenu>> m_playbackMenus; // the top-level Playback menu of every bar
    QString m_logFilePath;
    CloudHooks m_cloud;
    std::function<void()> m_quit;
    std::function<void(const QString&)> m_openUrl;
    std::vector<ScopedObserver> m_notificationObservers;
    QMetaObject::Connection m_focusedTextSelection;
    bool m_awake = false;
    bool m_terminating = false;
};

// Where the cloud client hands the application delegate its hooks (read when the delegate is made).
inline constexpr PartKey<ZNAppDelegate::CloudHooks> kZNCloudHooks{"cloudHooks"};

// The user's own shortcut recorded for a command name (stored under "short_cut_<name>" as the
// portable text of a key sequence, such as "Ctrl+Shift+P"); empty when none.
QKeySequence customShortcutFromUserDefaults(const UserDefaults& defaults, const QString& name);

} // namespace zn
