/*
 * Joins the cloud client, the account and the synchronisation to the application's menus,
 * documents and windows. Installing registers a maker and hooks that look the shell up when called
 * and do nothing without one. The constructor makes one client, which the account, the
 * synchronisation and the project list share. A list asked for while logged out is remembered in
 * m_listAfterLogIn and opened by the log-in notice. Logging out first sends the open cloud
 * projects one at a time, moved on by the end notices of the synchronisation; m_loggingOut and
 * m_stopLogOutSync hold the state between its steps.
 */
#include "CloudService/Windows/ZNCloudServiceShell.h"

#include "CloudService/Client/ZNCloudAutoSyncServiceManager.h"
#include "CloudService/Client/ZNCloudClient.h"
#include "CloudService/Client/ZNCloudClientAccount.h"
#include "CloudService/Client/ZNCloudSync.h"
#include "CloudService/CloudServiceLog.h"
#include "CloudService/Windows/ZNCloudAPIServerSelectWindowController.h"
#include "CloudService/Windows/ZNCloudLoginWindowController.h"
#include "CloudService/Windows/ZNCloudMetadataInputWindowController.h"
#include "CloudService/Windows/ZNCloudProjectImportWindowController.h"
#include "Common/ServiceProviders/ZNApplicationFeature.h"
#include "Document/Document.h"
#include "Document/ZNCloudDocumentHooks.h"
#include "Document/ZNDocumentStore.h"
#include "MainWindow/ZNAppDelegate.h"
#include "MainWindow/ZNDocumentController.h"
#include "MainWindow/ZNProgressSheet.h"
#include "MainWindow/ZNShellDocument.h"
#include "Models/ZNProject.h"
#include "Platform/AlertService.h"
#include "Platform/AppPaths.h"
#include "Platform/NotificationCenter.h"
#include "Platform/NotificationService.h"
#include "Platform/Secrets/SecretStore.h"
#include "Platform/UserDefaults.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QPushButton>
#include <QSslCertificate>
#include <QUrl>

namespace zn {

namespace {

// No real host: an installation names its service in the settings.
const QString kFactoryProductionRoot = QStringLiteral("https://api.zarnel-cloud.invalid");
const QString kFactoryDevelopmentRoot = QStringLiteral("https://api-dev.zarnel-cloud.invalid");
const QString kFactoryWebRoot = QStringLiteral("https://app.zarnel-cloud.invalid");

// Registers a factory value just for the keys the registration domain lacks, so a value registered
// earlier keeps its place. It has to run before apiRoot reads the defaults.
void registerCloudDefaults(UserDefaults& defaults)
{
    QVariantMap missing;
    const QVariantMap registered = defaults.registrationDomain();
    const std::pair<const char*, QString> factory[] = {
        {kZNCloudProductionRootKey, kFactoryProductionRoot},
        {kZNCloudDevelopmentRootKey, kFactoryDevelopmentRoot},
        {kZNCloudWebRootKey, kFactoryWebRoot},
    };
    for (const auto& [key, value] : factory)
        if (!registered.contains(QString::fromLatin1(key)))
            missing.insert(QString::fromLatin1(key), value);
    if (!missing.isEmpty())
        defaults.registerDefaults(missing);
}

// The installation's pass phrase of sealed secrets, the one the service keys use (registered by
// the application feature).
QString passPhrase()
{
    // Called for its effect, not its result: the pass phrase is registered by it, so it has to
    // come before the read.
    ZNApplicationFeature::sharedInstance();
    return UserDefaults::standard().stringForKey(ZNApplicationFeature::kPassPhraseKey);
}

// The secrets stay in memory when ZN_TEST_MODE is set, even to an empty value, since the presence
// of the variable is tested and not its content. Otherwise the system store is made with a path
// below the application support folder and the installation's pass phrase.
std::unique_ptr<SecretStore> makeSecretStore()
{
    if (qEnvironmentVariableIsSet("ZN_TEST_MODE"))
        return std::make_unique<MemorySecretStore>();
    return SecretStore::makeSystemStore(QStringLiteral("Zarnel Cloud"),
                                        AppPaths::applicationSupport() + QStringLiteral("/cloud-secrets"),
                                        passPhrase());
}

void desktopNotify(const QString& title, const QString& message)
{
    NotificationService::instance().deliver({title, message});
}

// Looks the text up in the "ZNCloudService" context. Without a translation the English key itself
// comes back, so markers such as %1 stay in place for arg.
QString shellText(const char* key)
{
    return QCoreApplication::translate("ZNCloudService", key);
}

void validateMenus()
{
    if (ZNAppDelegate* delegate = ZNAppDelegate::current())
        delegate->validateMenuItems();
}

} // namespace

// The order of the steps matters: the defaults are registered before apiRoot reads them, and the
// client exists before the account, the synchronisation and the observers that take it. The client
// keeps to the secret store this shell owns.
ZNCloudServiceShell::ZNCloudServiceShell(UserDefaults& defaults, std::unique_ptr<SecretStore> secrets,
                                         std::function<void(const QString&)> openUrl)
    : m_defaults(defaults), m_secrets(std::move(secrets)), m_openUrl(std::move(openUrl))
{
    registerCloudDefaults(m_defaults);
    m_client = std::make_unique<ZNCloudClient>(m_defaults, *m_secrets, apiRoot(m_defaults));
    const QString caFile = m_defaults.stringForKey(QString::fromLatin1(kZNCloudCertificateFileKey));
    if (!caFile.isEmpty()) {
        // A file that yields no certificate is not an error that stops the start: it is logged,
        // and the empty list is handed to the client all the same.
        const QList<QSslCertificate> authorities = QSslCertificate::fromPath(caFile, QSsl::Pem);
        if (authorities.isEmpty())
            qCWarning(lcCloudService, "No certificate could be read from %s; the system's are trusted.",
                      qPrintable(caFile));
        m_client->setTrustedCertificates(authorities);
    }
    // One client is provided under two names, so the destructor has to withdraw both.
    providePart(kZNCloudClient, m_client.get());
    providePart(kZNCloudServiceManager, m_client.get());
    m_account = std::make_unique<ZNCloudClientAccount>(m_client.get());
    providePart(kZNOverlayCloudAccount, m_account.get());
    m_sync = std::make_unique<ZNCloudSync>(*m_client, m_defaults);
    m_sync->setAskMetadata([](Document& document, std::function<void(bool)> done) {
        // The question is answered later, and the document may be closed by then; the guard turns
        // null in that case.
        QPointer<Document> guard(&document);
        askProjectMetadataForDocument(document, document.windowForSheet(),
                                      [guard, done](std::optional<ZNCloudMetadataItem> item) {
                                          // A cancelled question, a closed document and a document
                                          // without a project all end as done(false), so the
                                          // waiting synchronisation gets an answer on each of
                                          // these paths.
                                          if (!item || !guard || !guard->project()) {
                                              done(false);
                                              return;
                                          }
                                          item->fillMetadataToProject(*guard->project());
                                          done(true);
                                      });
    });
    // Saved as the File menu saves: its window then takes the name a first save gives it.
    m_sync->setSaver([](Document& document, std::function<void()> ended) {
        // Finds the open shell document by the address of its Document and saves through the
        // controller. A document the controller does not hold, or a missing controller, falls
        // through to the store below. The callback is moved away just before the return, so it is
        // still whole for that fallback.
        ZNDocumentController* controller = ZNDocumentController::sharedDocumentController();
        for (ZNControlledDocument* open : controller ? controller->documents() : std::vector<ZNControlledDocument*>())
            if (auto* shell = dynamic_cast<ZNShellDocument*>(open); shell && &shell->document() == &document) {
                // The callback runs whether the save succeeded or not: the result is dropped here,
                // and likewise in the store's case.
                controller->saveDocument(shell, [ended = std::move(ended)](bool) {
                    if (ended)
                        ended();
                });
                return;
            }
        document.store().saveDocument([ended = std::move(ended)](bool, const ZNError&) {
            if (ended)
                ended();
        });
    });
    m_client->setDownloadHandlers(
        [](std::function<void(bool)> done) {
            // The open documents are closed with a review before a download takes their place, and
            // the controller passes the outcome to done. Without a controller there is nothing to
            // close, so the answer is true at once.
            if (ZNDocumentController* controller = ZNDocumentController::sharedDocumentController())
                controller->closeAllDocumentsWithReview(std::move(done));
            else
                done(true);
        },
        [this](const QVariantMap& project) {
            if (ZNDocumentController* controller = ZNDocumentController::sharedDocumentController())
                controller->newDocumentFromDictionary(project);
            // The project is open: the list has done its work.
            if (m_list)
                m_list->forceClose();
        });
    // The menu is switched before the test for the list window, so it follows the download even
    // when no list is there. In the window the loading state and the progress are set first and
    // the end is told last.
    m_client->setDownloadObserver([this](bool loading, double fraction, bool ended) {
        // One project at a time: the download's project is on its way, and the list window's Cancel
        // is how to stop it, so no other project may be made or opened meanwhile.
        if (ZNDocumentController* controller = ZNDocumentController::sharedDocumentController())
            controller->setNewFileOpenFileMenuEnabled(!loading);
        if (!m_list)
            return;
        m_list->setLoading(loading);
        m_list->updateProgress(fraction);
        if (ended)
            m_list->downloadDidEnd();
    });
    // Observes notices sent by this client; the last argument ties the observer's life to the
    // client, so the captured shell is not called after the client is gone.
    NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(kZNCloudServiceLogInStatusDidChangeNotification), m_client.get(),
        [this](const Notification&) {
            validateMenus();
            // The wish for the list survives a notice that leaves the user logged out. It is
            // cleared before the list is shown, so one log-in opens the list once.
            if (m_listAfterLogIn && m_client->loggedIn()) {
                m_listAfterLogIn = false;
                showProjectList();
            }
        },
        m_client.get());
}

// Ends a logout round first, because its callbacks use this shell. The windows go next, while the
// client they were given still lives; deleting a null pointer does nothing, so a window never made
// needs no test.
ZNCloudServiceShell::~ZNCloudServiceShell()
{
    if (m_stopLogOutSync)
        m_stopLogOutSync();
    delete m_logIn.data();
    delete m_servers.data();
    delete m_list.data();
    // Parts are withdrawn only while they are still this shell's own. If another shell has
    // provided its parts since, those stay.
    if (ZNCloudClient::shared() == m_client.get()) {
        withdrawPart(kZNCloudClient);
        withdrawPart(kZNCloudServiceManager);
    }
    if (part(kZNOverlayCloudAccount) == m_account.get())
        withdrawPart(kZNOverlayCloudAccount);
}

// Registers how the shell is made, not a shell itself. The hooks capture no shell: they ask for
// the instance at each call, so they can be provided before one exists and outlast one that has
// gone.
void ZNCloudServiceShell::install()
{
    ZNAppExtensions::registerMaker(QString::fromLatin1(kZNCloudServiceExtension), [] {
        return std::make_unique<ZNCloudServiceShell>(UserDefaults::standard(), makeSecretStore(),
                                                     [](const QString& url) { QDesktopServices::openUrl(QUrl(url)); });
    });
    ZNAppDelegate::CloudHooks hooks;
    hooks.loggedIn = [] { return instance() && instance()->client().loggedIn(); };
    hooks.showLogInWindow = [] {
        if (instance())
            instance()->showLogInWindow();
    };
    hooks.logOut = [] {
        if (instance())
            instance()->logOut();
    };
    hooks.showProjectList = [] {
        if (instance())
            instance()->showProjectList();
    };
    hooks.openPage = [](const QString& page) {
        if (instance())
            instance()->openPage(page);
    };
    hooks.chooseServer = [] {
        if (instance())
            instance()->showAPIServerSelectWindow();
    };
    providePart(kZNCloudHooks, hooks);
    // Fills only the hooks a document has not been given yet, so one set beforehand wins. The
    // document is held through a guard, as the hooks may be called after it has closed.
    providePart(kZNCloudDocumentHooks, [](Document& document, Document::Hooks& documentHooks) {
        QPointer<Document> guard(&document);
        if (!documentHooks.cloudLoggedIn)
            documentHooks.cloudLoggedIn = [] { return instance() && instance()->client().loggedIn(); };
        if (!documentHooks.startCloudAutoSync)
            documentHooks.startCloudAutoSync = [guard] {
                if (guard && instance())
                    instance()->startAutoSync(*guard);
            };
        if (!documentHooks.persistCloudProject)
            documentHooks.persistCloudProject = [guard](const QVariantMap& project) {
                if (guard && instance())
                    instance()->persistDownloadedProject(*guard, project);
            };
    });
}

ZNCloudLoginWindowController* ZNCloudServiceShell::logInWindow() const
{
    return m_logIn;
}

ZNCloudProjectImportWindowController* ZNCloudServiceShell::projectListWindow() const
{
    return m_list;
}

// Null when no automatic synchronisation was started for the document, or when the document has
// been destroyed and its entry erased.
ZNCloudAutoSyncServiceManager* ZNCloudServiceShell::autoSyncOf(const Document& document) const
{
    const auto found = m_autoSync.find(&document);
    return found == m_autoSync.end() ? nullptr : found->second.get();
}

// Gives the document a manager of its own, which reaches the client and the synchronisation
// through callbacks. A second start for the same document replaces the manager; the new one is
// started before the old one is destroyed.
void ZNCloudServiceShell::startAutoSync(Document& document)
{
    ZNCloudAutoSyncServiceManager::Client client;
    client.loggedIn = [this] { return m_client->loggedIn(); };
    client.synchronising = [this](const Document& d) { return m_sync->isSynchronising(d); };
    client.startSilentSync = [this](Document& d) { m_sync->startSilentSyncWithCloudProject(d); };
    client.notify = desktopNotify;
    auto manager = std::make_unique<ZNCloudAutoSyncServiceManager>(m_defaults, std::move(client));
    manager->startCloudAutoSyncServiceFor(document);
    m_autoSync[&document] = std::move(manager);
    // When destroyed is emitted the Document part of the object is already gone, so the address
    // serves purely as a key and is not followed. Erasing the entry also keeps a later document at
    // the same address from finding the old manager. The client as context ends the connection
    // with it.
    QObject::connect(&document, &QObject::destroyed, m_client.get(),
                     [this, key = &document] { m_autoSync.erase(key); });
}

void ZNCloudServiceShell::persistDownloadedProject(Document& document, const QVariantMap& cloudProject)
{
    m_sync->persistDownloadedProject(document, cloudProject);
}

ZNCloudServiceShell* ZNCloudServiceShell::instance()
{
    return ZNAppExtensions::get<ZNCloudServiceShell>(QString::fromLatin1(kZNCloudServiceExtension));
}

// The first non-empty value wins: the chosen development root, then the production root, then the
// built-in one. An empty setting thus counts as not set.
QString ZNCloudServiceShell::apiRoot(const UserDefaults& defaults)
{
    const QString chosen = defaults.stringForKey(QString::fromLatin1(kZNCloudDevApiRootKey));
    if (!chosen.isEmpty())
        return chosen;
    const QString production = defaults.stringForKey(QString::fromLatin1(kZNCloudProductionRootKey));
    return production.isEmpty() ? kFactoryProductionRoot : production;
}

// Opened by itself, the log-in window leads to nothing further, so an earlier wish for the project
// list is dropped here. The window is made once and prepared anew at each showing.
void ZNCloudServiceShell::showLogInWindow()
{
    m_listAfterLogIn = false;
    if (!m_logIn)
        m_logIn =
            new ZNCloudLoginWindowController(*m_client, m_defaults, [this](const QString& page) { openPage(page); });
    m_logIn->prepare();
    m_logIn->show();
    m_logIn->raise();
    m_logIn->activateWindow();
}

// Logged out, it asks the user to log in instead. A list that already exists is closed with
// forceClose, not cancelImport, so a download under way goes on, and then it is shown again and
// reloaded.
void ZNCloudServiceShell::showProjectList()
{
    if (!m_client->loggedIn()) {
        showLogInWarning();
        return;
    }
    if (m_list)
        m_list->forceClose();
    else
        m_list = new ZNCloudProjectImportWindowController(m_client.get(), &m_defaults);
    m_list->show();
    m_list->refresh();
}

void ZNCloudServiceShell::showLogInWarning()
{
    AlertRequest alert;
    alert.title = shellText("Please login first");
    alert.message = shellText("Please login first and try again.");
    alert.buttons = {shellText("Login..."), shellText("Close")};
    AlertService::instance().ask(alert, nullptr, [this](AlertResponse response) {
        if (response.button != 0)
            return;
        // This order is needed: showLogInWindow clears m_listAfterLogIn, so setting the flag first
        // would lose it and the list would not open after the log-in.
        showLogInWindow();
        m_listAfterLogIn = true;
    });
}

void ZNCloudServiceShell::showAPIServerSelectWindow()
{
    if (!m_servers)
        m_servers = new ZNCloudAPIServerSelectWindowController(m_defaults);
    // A window already on screen is left as it is; the servers are read into it just before a
    // showing.
    if (m_servers->isVisible())
        return;
    m_servers->syncAPIServers();
    m_servers->show();
}

// Runs in stages: the question, the synchronisation of the open cloud projects, a second question
// if some could not be sent, then sendLogOut. Cancelling at any stage before sendLogOut leaves the
// session in place.
void ZNCloudServiceShell::logOut()
{
    qCInfo(lcCloudService, "Cloud Logout requested!");
    AlertRequest question;
    question.title = shellText("Zarnel Cloud logout");
    question.message = shellText("Are you sure you want to logout of your account? All changes to your current project "
                                 "will be saved to the cloud before logging out. Please login again to save further "
                                 "changes to your account.");
    question.buttons = {shellText("Logout"), shellText("Cancel")};
    AlertService::instance().ask(question, nullptr, [this](AlertResponse answer) {
        // Button 0 is Logout. The flag is tested on the answer and not on the request, so two
        // questions open at once still start a single round.
        if (answer.button != 0 || m_loggingOut)
            return;
        // Set before the round starts, because with nothing to send the round ends inside the call
        // and its callback clears the flag again.
        m_loggingOut = true;
        std::function<void()> stop = syncOpenCloudProjects(
            [this](const QString& name, int index, int count) { showLogOutProgress(name, index, count); },
            [this](const QStringList& unsynced) {
                // The round is over at this point, so its state and the progress sheet are cleared
                // before anything else is asked. Logging out again is possible while the second
                // question is open.
                m_loggingOut = false;
                m_stopLogOutSync = {};
                endLogOutProgress();
                if (unsynced.isEmpty()) {
                    sendLogOut();
                    return;
                }
                AlertRequest ask;
                ask.title = shellText("Not every change is on the cloud");
                ask.message =
                    shellText("The changes of %1 could not be saved to the cloud. They stay in the project on "
                              "this computer, and its next synchronisation after you log in again sends them. "
                              "Log out anyway?")
                        .arg(unsynced.join(QStringLiteral(", ")));
                ask.buttons = {shellText("Logout"), shellText("Cancel")};
                ask.style = AlertRequest::Style::Warning;
                AlertService::instance().ask(ask, nullptr, [this](AlertResponse anyway) {
                    if (anyway.button == 0)
                        sendLogOut();
                });
            });
        // If the round has ended inside the call, the flag is false again and there is nothing to
        // stop; keeping the function then would leave a stale one behind.
        if (m_loggingOut)
            m_stopLogOutSync = std::move(stop);
    });
}

void ZNCloudServiceShell::showLogOutProgress(const QString& name, int index, int count)
{
    if (!m_logOutProgress)
        m_logOutProgress = std::make_unique<ZNProgressSheet>();
    m_logOutProgress->setProgressMessage(
        shellText("Saving the changes of %1 to the cloud before logging out…").arg(name));
    // The index counts from 0, so the bar shows the projects already dealt with: the second of
    // four has index 1 and gives 0.25. A count of 0 gives 0 instead of a division by zero.
    m_logOutProgress->setProgressValue(count > 0 ? double(index) / count : 0.0);
    // For the following projects the sheet is already up, and only its message and value change.
    if (m_logOutProgress->isProgressSheetVisible())
        return;
    // The session stays and the projects as they are; a synchronisation under way ends as it would.
    m_logOutProgress->setCancelAction([this] {
        qCInfo(lcCloudService, "Cloud Logout cancelled");
        m_loggingOut = false;
        // The member is emptied before the function is called, so the destructor cannot call it a
        // second time. Stopping drops the round's callback, and sendLogOut is therefore not
        // reached.
        if (const std::function<void()> stop = std::exchange(m_stopLogOutSync, {}))
            stop();
        endLogOutProgress();
    });
    QDialog* window = m_logOutProgress->progressSheet();
    window->setObjectName(QStringLiteral("logOutProgress"));
    window->setWindowTitle(shellText("Zarnel Cloud logout"));
    m_logOutProgress->beginProgressSheet(nullptr, {});
}

void ZNCloudServiceShell::endLogOutProgress()
{
    if (m_logOutProgress)
        m_logOutProgress->endProgressSheet(nullptr);
}

// Takes the open cloud projects one after another, tells starting before it waits for one, and
// gives done the quoted names of those with changes left unsent. With nothing to wait for, done
// runs before this method returns. The returned function abandons the round without calling done.
std::function<void()> ZNCloudServiceShell::syncOpenCloudProjects(std::function<void(const QString&, int, int)> starting,
                                                                 std::function<void(const QStringList&)> done)
{
    // State of one pass, shared by the step function and, weakly, by the returned stop function.
    // The documents are held through QPointer, since the user can close one while the round waits.
    struct Round {
        std::vector<QPointer<Document>> pending;
        int count = 0;
        QPointer<Document> current;
        QStringList unsynced;
        std::function<void(const QString&, int, int)> starting;
        std::function<void(const QStringList&)> done;
        std::unique_ptr<QObject> observing; // its observer goes with it
    };
    auto round = std::make_shared<Round>();
    round->starting = std::move(starting);
    round->done = std::move(done);
    // A project without a cloud UUID, or with an empty one, has no counterpart on the service and
    // is left out.
    if (ZNDocumentController* controller = ZNDocumentController::sharedDocumentController())
        for (ZNControlledDocument* open : controller->documents())
            if (auto* shell = dynamic_cast<ZNShellDocument*>(open))
                if (ZNProject* project = shell->document().project();
                    project && !project->cloudUUID().value_or(QString()).isEmpty())
                    round->pending.emplace_back(&shell->document());
    // Taken while the list is still full; the list shrinks as the round goes on, and the progress
    // needs the original number.
    round->count = int(round->pending.size());
    round->observing = std::make_unique<QObject>();
    const auto quoted = [](const Document& document) {
        return QStringLiteral("\u201c%1\u201d").arg(document.projectNameForPrint());
    };
    // Each run ends with this notice, an automatic one already under way too.
    auto next = std::make_shared<std::function<void()>>();
    *next = [this, round, quoted, weakNext = std::weak_ptr<std::function<void()>>(next)] {
        // The notice does not say whose run has ended. While the current document is still
        // synchronising, it belongs to another one and is passed over.
        if (round->current && m_sync->isSynchronising(*round->current))
            return;
        // A document closed in the meantime is null here and is not reported as unsent.
        if (Document* ended = round->current.data()) {
            const ZNProject* project = ended->project();
            // A local version ahead of the remote one means that changes have not arrived: local 7
            // and remote 5 puts the project on the list, 7 and 7 does not. A missing version
            // counts as 0.
            if (project && project->localVersion().value_or(0) > project->remoteVersion().value_or(0))
                round->unsynced << quoted(*ended);
        }
        round->current = nullptr;
        // Takes from the front until a living document is found; those closed while waiting are
        // skipped.
        while (!round->pending.empty() && !round->current) {
            round->current = round->pending.front();
            round->pending.erase(round->pending.begin());
        }
        if (!round->current) {
            round->observing.reset();
            const auto finished = std::move(round->done);
            if (finished)
                finished(round->unsynced);
            return;
        }
        // A run already under way is not started again; its end notice moves the round on just the
        // same.
        if (!m_sync->isSynchronising(*round->current))
            m_sync->startSilentSyncWithCloudProject(*round->current);
        // Nothing to send (a closed project, say) ends at once, without a notice.
        if (!m_sync->isSynchronising(*round->current)) {
            // No notice will come, so the step calls itself: it judges the versions of this
            // document and goes on to the next. The function holds itself weakly, because a strong
            // reference would be a cycle that is never freed; the observer below keeps it alive.
            if (const auto self = weakNext.lock())
                (*self)();
            return;
        }
        // With four projects and the second one taken, two are pending, and 4 - 2 - 1 gives index
        // 1.
        if (round->starting)
            round->starting(quoted(*round->current), round->count - int(round->pending.size()) - 1, round->count);
    };
    NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(kZNCloudServiceSilentSyncDidEndNotification), m_sync.get(),
        [next](const Notification&) { (*next)(); }, round->observing.get());
    (*next)();
    // Holds the round weakly, so calling it after the round has ended does nothing. It does not
    // touch the synchronisation under way; it removes the waiting documents, the callbacks and the
    // observer. The locked pointer keeps the round alive while these are cleared.
    return [weakRound = std::weak_ptr<Round>(round)] {
        if (const std::shared_ptr<Round> stopped = weakRound.lock()) {
            stopped->pending.clear();
            stopped->done = {};
            stopped->starting = {};
            stopped->observing.reset();
        }
    };
}

void ZNCloudServiceShell::sendLogOut()
{
    m_client->logOut([](const ZNCloudResponse& response) {
        AlertRequest result;
        result.buttons = {shellText("Close")};
        if (response.success) {
            result.title = shellText("Zarnel Cloud logout");
            result.message = shellText("You has been successfully logged out from Zarnel Cloud.");
        } else {
            // Status 401 gets a title of its own, as the service then saw no valid session; other
            // failures are headed as errors. Both show the client's description.
            result.title = response.status == 401 ? shellText("You were not logged in") : shellText("Error");
            result.message = response.errorDescription;
        }
        AlertService::instance().ask(result, nullptr, [](AlertResponse) {});
    });
}

// Accepts one of the four short names or a path, which is used unchanged when no name matches.
void ZNCloudServiceShell::openPage(const QString& page)
{
    static const std::pair<const char*, const char*> named[] = {
        {"account", "/app/#/pro/account/settings/base"},
        {"projects", "/app/#/projects"},
        {"teams", "/app/#/teams"},
        {"subscribe", "/app/#/pro/account/settings/plan"},
    };
    QString path = page;
    for (const auto& [name, address] : named)
        if (page == QLatin1String(name))
            path = QString::fromLatin1(address);
    QString root = m_defaults.stringForKey(QString::fromLatin1(kZNCloudWebRootKey));
    // The paths in the table begin with a slash, so all trailing slashes of the root are removed;
    // a root ending in two of them still joins "teams" with a single one.
    while (root.endsWith(u'/'))
        root.chop(1);
    if (m_openUrl)
        m_openUrl(root + path);
}

} // namespace zn
