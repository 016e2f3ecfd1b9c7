#pragma once

#include "CloudService/Client/ZNCloudRequests.h"
#include "CloudService/ZNCloudProjectListClient.h"
#include "Platform/MainQueue.h"
#include "Platform/PartRegistry.h"
#include "TimeLineEditor/Editor/ZNCloudService.h"

#include <QDateTime>
#include <QObject>
#include <QSslCertificate>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace zn {

class HttpClient;
class ZNCloudRemoteMediaFile;
class SecretStore;
class UserDefaults;

inline constexpr const char* kZNCloudServiceLoggedInNotification = "zn_cloud_logged_in";
inline constexpr const char* kZNCloudServiceLoggedOutNotification = "zn_cloud_logged_out";
inline constexpr const char* kZNCloudUsernameKey = "zn_cloud_username";
inline constexpr const char* kZNCloudDevApiRootKey = "zn_cloud_dev_api_root";

// The client of the cloud service: the session (basic or multi-factor log-in with token
// refresh), every request's address and authorisation, and the answers turned into what the
// operations read. Tokens and passwords live in the secret store, never in the settings or logs.
// Main thread; every completion comes on the main thread.
class ZNCloudClient : public QObject, public ZNCloudServiceManager, public ZNCloudProjectListClient {
    Q_OBJECT
public:
    using Completion = std::function<void(const ZNCloudResponse&)>;
    using Progress = std::function<void(double fraction)>;

    // root: the service's address without "/api/v1".
    ZNCloudClient(UserDefaults& defaults, SecretStore& secrets, QString root, QObject* parent = nullptr);
    ~ZNCloudClient() override;

    // The client the application uses (kZNCloudClient), while one is provided.
    static ZNCloudClient* shared();

    HttpClient& http() { return *m_http; }
    void setTrustedCertificates(const QList<QSslCertificate>& certificates);
    QString apiBase() const { return m_root + QStringLiteral("/api/v1"); }
    QUrl apiURL(const QString& path, const QList<QPair<QString, QString>>& params = {}) const;

    // --- session
    bool loggedIn() const { return m_loggedIn; }
    void setLoggedIn(bool loggedIn);
    QString user() const { return m_user; }
    QString userRemoteUUID() const { return m_userRemoteUUID; }
    QString userFirstName() const { return m_userFirstName; }
    QString userLastName() const { return m_userLastName; }
    QStringList userRoles() const { return m_userRoles; }
    bool isMFAEnabled() const { return m_mfaEnabled; }
    void setMFAEnabled(bool enabled) { m_mfaEnabled = enabled; }
    QString mfaLastUser() const { return m_mfaLastUser; }
    QDateTime authTokenExpiry() const { return m_authTokenExpiry; }
    QDateTime refreshTokenExpiry() const { return m_refreshTokenExpiry; }
    QDateTime mfaTokenExpiry() const { return m_mfaTokenExpiry; }
    bool hasAccessToken() const { return !m_mfaAuthToken.isEmpty(); }

    void logIn(const QString& username, const QString& password, Completion completion);
    void mfaLogIn(const QString& username, const QString& password, const QString& mfaToken, Completion completion);
    // Takes the tokens of a multi-factor log-in or refresh answer and opens the session.
    void mfaLogInFor(const QString& username, const QVariantMap& answer);
    void logOut(Completion completion = {});

    QString lastUsedAccount() const;
    QString storedPasswordOf(const QString& username) const;
    void saveCredentials();
    void saveMFAInfo();
    void retrieveLastMFAInfo();
    bool isMFAValidityTokenValid() const;

    void reserveMFATokenRefresh();
    void cancelPreviousReserveMFATokenRefresh() { m_refresh.cancel(); }
    bool isRefreshReserved() const { return m_refresh.isPending(); }
    void doRefreshMFATokens();

    // --- requests of the operations
    // The header every request but the log-ins and the refresh carries.
    void fillAuthenticationHeaderFields();
    // Each returns the request's number for cancel(); 0 when nothing was sent.
    quint64 getJSON(const QString& path, const QList<QPair<QString, QString>>& params, Completion completion,
                    Progress progress = {});
    void postJSON(const QString& path, const QVariantMap& body, Completion completion, Progress progress = {});
    // GET "project/<id>/<action>"; an id that is not one of the service's is refused without a
    // request (the completion comes on a later turn, status 0).
    quint64 getProjectJSON(const QString& id, const QString& action, const QList<QPair<QString, QString>>& params,
                           Completion completion, Progress progress = {});
    // A body already written as JSON.
    quint64 postJSONBody(const QString& path, const QByteArray& body, Completion completion, Progress progress = {});
    // Stops the request wherever it is, its session's renewal and its sending again included: its
    // completion comes once, as a failure without an answer. An ended request is left alone.
    void cancel(quint64 request);

    // --- the project list window's client
    void fetchProjectList(ZNCloudProjectListClient::Progress progress, ListCompletion completion) override;
    void setRemoteUUIDForImport(const QString& remoteUUID) override { m_remoteUUIDForImport = remoteUUID; }
    QString remoteUUIDForImport() const { return m_remoteUUIDForImport; }
    void closeAllDocumentsThenDownload(const QString& remoteUUID) override;
    void cancelDownload() override;
    // How the documents are closed before a download (the document controller in the application).
    using CloseAll = std::function<void(std::function<void(bool allClosed)>)>;
    // Where a downloaded project goes (a new document in the application).
    using ImportProject = std::function<void(const QVariantMap& projectData)>;
    // How a download failure is shown; empty: an alert.
    using ShowFailure = std::function<void(const QString& title, const QString& message)>;
    void setDownloadHandlers(CloseAll closeAll, ImportProject import, ShowFailure failure = {});
    // The download of one project: the cloud's current version whatever this copy holds.
    quint64 downloadProject(const QString& remoteUUID, Completion completion, Progress progress = {});
    // Called with the state of a running download: loading and its fraction.
    void setDownloadObserver(std::function<void(bool loading, double fraction, bool ended)> observer)
    {
        m_downloadObserver = std::move(observer);
    }

    // --- the timeline's interface
    bool isLoggedIn() const override { return m_loggedIn; }
    ZNRemoteMediaFile* remoteMediaFileForDocument(Document& document) override;

private:
    enum class Auth { Filled, None, Basic, Previous };
    quint64 send(const QByteArray& method, const QUrl& url, Auth auth, const QByteArray& body, Completion completion,
                 Progress progress = {});
    quint64 sendOnce(const QByteArray& method, const QUrl& url, Auth auth, const QByteArray& body,
                     Completion completion, Progress progress = {});
    // After the service refused the access token: the refresh token tried once, or the session ended.
    void renewRefusedSession(std::function<void(bool renewed)> then);
    QDateTime now() const;
    void clearUserDetails();
    void finishRequest(quint64 request, const ZNCloudResponse& response);
    void postLoggedOut(const QString& previousUser);

    UserDefaults& m_defaults;
    SecretStore& m_secrets;
    QString m_root;
    std::unique_ptr<HttpClient> m_http;
    // The authorisation the next request sends when it does not set its own.
    QByteArray m_authorization;

    QString m_user;
    QString m_password;
    QString m_userRemoteUUID;
    QString m_userFirstName;
    QString m_userLastName;
    QStringList m_userRoles;
    bool m_loggedIn = false;
    bool m_mfaEnabled = true;
    QString m_mfaAuthToken;
    QString m_mfaRefreshToken;
    QString m_mfaValidityToken;
    QString m_mfaLastUser;
    QDateTime m_mfaTokenExpiry;
    QDateTime m_authTokenExpiry;
    QDateTime m_refreshTokenExpiry;
    DelayedCall m_refresh;
    std::vector<std::function<void(bool)>> m_renewalWaiters;
    // The requests of send(), by the number their caller holds: a refused one is sent again
    // under another HTTP request, and waits with none while the session is renewed.
    struct UnderWay {
        quint64 http = 0;
        Completion completion;
    };
    std::map<quint64, UnderWay> m_underWay;
    quint64 m_lastRequest = 0;

    QString m_remoteUUIDForImport;
    CloseAll m_closeAll;
    ImportProject m_import;
    ShowFailure m_showFailure;
    std::function<void(bool, double, bool)> m_downloadObserver;
    quint64 m_downloadRun = 0; // a cancelled or replaced download's late steps are dropped
    quint64 m_downloadRequest = 0; // the HTTP request of the running download
    std::map<const Document*, std::unique_ptr<ZNCloudRemoteMediaFile>> m_remoteMedia;
};

// Not owned: the cloud service shell provides the client it keeps.
inline constexpr PartKey<ZNCloudClient*> kZNCloudClient{"cloudClient"};

} // namespace zn
