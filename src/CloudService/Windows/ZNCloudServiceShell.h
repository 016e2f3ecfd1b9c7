#pragma once

#include "MainWindow/ZNDocumentExtensions.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <map>
#include <memory>

namespace zn {

class Document;
class SecretStore;
class ZNCloudAutoSyncServiceManager;
class ZNCloudSync;
class UserDefaults;
class ZNCloudClient;
class ZNCloudClientAccount;
class ZNCloudAPIServerSelectWindowController;
class ZNCloudLoginWindowController;
class ZNCloudProjectImportWindowController;
class ZNProgressSheet;

inline constexpr const char* kZNCloudServiceExtension = "cloudService";
// The address of the service (its API is under "/api/v1"), of its web application, and the
// certificate authorities (a PEM file) to trust in place of the system's; the chosen server
// (zn_cloud_dev_api_root) is taken from the next start.
inline constexpr const char* kZNCloudProductionRootKey = "zn_cloud_production_root";
inline constexpr const char* kZNCloudDevelopmentRootKey = "zn_cloud_development_root";
inline constexpr const char* kZNCloudWebRootKey = "zn_cloud_web_root";
inline constexpr const char* kZNCloudCertificateFileKey = "zn_cloud_ca_file";

// The application's cloud client with its windows: made on first use, kept for the process.
class ZNCloudServiceShell : public ZNDocumentExtension {
public:
    ZNCloudServiceShell(UserDefaults& defaults, std::unique_ptr<SecretStore> secrets,
                        std::function<void(const QString&)> openUrl);
    ~ZNCloudServiceShell() override;

    // Registers the extension and hands the application delegate its hooks.
    static void install();
    static ZNCloudServiceShell* instance();
    // The root the client uses: the chosen server, else the production root.
    static QString apiRoot(const UserDefaults& defaults);

    ZNCloudClient& client() { return *m_client; }
    ZNCloudSync& sync() { return *m_sync; }
    // The document's automatic synchronisation, made when its window has loaded.
    ZNCloudAutoSyncServiceManager* autoSyncOf(const Document& document) const;
    void startAutoSync(Document& document);
    // After a downloaded project was imported into the document.
    void persistDownloadedProject(Document& document, const QVariantMap& cloudProject);
    void showLogInWindow();
    // The list of the cloud's projects; logged out, "Please login first" offering the log-in.
    void showProjectList();
    void showLogInWarning();
    // After a confirmation, the open cloud projects are synchronised first, in a window naming
    // each in turn whose Cancel keeps the session; when one could not be, the user is told and
    // asked again. The result is shown.
    void logOut();
    // The window shown while the log-out saves the projects; none before the first.
    ZNProgressSheet* logOutProgress() const { return m_logOutProgress.get(); }
    void showAPIServerSelectWindow();
    // "account", "teams", "projects", or a path of the web application.
    void openPage(const QString& page);
    ZNCloudLoginWindowController* logInWindow() const;
    ZNCloudProjectImportWindowController* projectListWindow() const;

private:
    // Synchronises each open cloud project in turn, telling starting of each (its quoted name,
    // its place from 0 and how many there are); done gets the names of those whose changes are
    // not all on the cloud. The call returned stops the round without done: a synchronisation
    // under way goes on to its end as an automatic one does.
    std::function<void()> syncOpenCloudProjects(std::function<void(const QString&, int, int)> starting,
                                                std::function<void(const QStringList& unsynced)> done);
    void showLogOutProgress(const QString& name, int index, int count);
    void endLogOutProgress();
    void sendLogOut();

    UserDefaults& m_defaults;
    std::unique_ptr<SecretStore> m_secrets;
    std::function<void(const QString&)> m_openUrl;
    std::unique_ptr<ZNCloudClient> m_client;
    std::unique_ptr<ZNCloudClientAccount> m_account; // the session as overlays and watermarks see it
    std::unique_ptr<ZNCloudSync> m_sync;
    std::map<const Document*, std::unique_ptr<ZNCloudAutoSyncServiceManager>> m_autoSync;
    QPointer<ZNCloudLoginWindowController> m_logIn;
    QPointer<ZNCloudAPIServerSelectWindowController> m_servers;
    QPointer<ZNCloudProjectImportWindowController> m_list;
    bool m_listAfterLogIn = false; // the log-in was asked for on the way to the list
    std::unique_ptr<ZNProgressSheet> m_logOutProgress;
    bool m_loggingOut = false; // the projects are being saved before the log-out
    std::function<void()> m_stopLogOutSync;
};

} // namespace zn
