/*
 * Sends the cloud service's HTTP requests and keeps the login session they depend on. Most
 * requests pass through send, which numbers them for cancelling, and then sendOnce, which sets the
 * headers and turns the result into a ZNCloudResponse. A 401 during a session triggers one shared
 * token renewal and one more try. A session rests either on a user name and password or on tokens,
 * which are kept in the secret store and refreshed by a timer. The project list, the download and
 * the remote media build on this, and late answers are guarded by a QPointer to the client.
 */
#include "CloudService/Client/ZNCloudClient.h"

#include "CloudService/Client/ZNCloudRemoteMedia.h"
#include "CloudService/CloudServiceLog.h"
#include "CloudService/ZNCloudProjectCheck.h"
#include "Document/Document.h"
#include "Models/ZNProject.h"
#include "Platform/AlertService.h"
#include "Platform/Clock.h"
#include "Platform/Network/HttpClient.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Secrets/SecretStore.h"
#include "Platform/UserDefaults.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QPointer>
#include <utility>

namespace zn {

namespace {

QString clientText(const char* key)
{
    return QCoreApplication::translate("ZNCloudService", key);
}

const QString kLastUsernameKey = QStringLiteral("zn_cloud_last_username");
const QString kMFALastUserKey = QStringLiteral("zn_mfa_last_user");
const QString kMFAExpiryKey = QStringLiteral("zn_mfa_expiry");
// Earlier builds kept these two in the settings; they are secrets and live in the secret store.
const QString kOldRefreshTokenKey = QStringLiteral("zn_mfa_refresh_jwt_token");
const QString kOldValidityTokenKey = QStringLiteral("zn_mfa_validity_jwt_token");
const QString kRefreshSecret = QStringLiteral("cloud.refreshToken");
const QString kValiditySecret = QStringLiteral("cloud.validityToken");

QString passwordSecret(const QString& username)
{
    // The user name is part of the secret's name, so the passwords of several accounts can be kept
    // side by side.
    return QStringLiteral("cloud.password.") + username;
}

QByteArray basicAuthorization(const QString& user, const QString& password)
{
    // HTTP Basic authentication: user "a" with password "b" is joined to "a:b" and sent as "Basic
    // YTpi".
    return "Basic " + (user + u':' + password).toUtf8().toBase64();
}

QString describe(const HttpError& error)
{
    return error.message;
}

} // namespace

ZNCloudClient::ZNCloudClient(UserDefaults& defaults, SecretStore& secrets, QString root, QObject* parent)
    : QObject(parent), m_defaults(defaults), m_secrets(secrets), m_root(std::move(root)),
      m_http(std::make_unique<HttpClient>())
{
    // Every trailing slash goes: a root ending in "/api//" is kept ending in "/api".
    while (m_root.endsWith(u'/'))
        m_root.chop(1);
}

ZNCloudClient::~ZNCloudClient()
{
    // Another instance may be destroyed while the shared one lives on; it must not withdraw the
    // shared one's registrations.
    if (shared() == this) {
        withdrawPart(kZNCloudClient);
        withdrawPart(kZNCloudServiceManager);
    }
    // The HTTP client goes with us without calling the completions of what is pending: they
    // reach objects that may be gone already.
}

ZNCloudClient* ZNCloudClient::shared()
{
    return part(kZNCloudClient);
}

void ZNCloudClient::setTrustedCertificates(const QList<QSslCertificate>& certificates)
{
    m_http->setTrustedCertificates(certificates);
}

QUrl ZNCloudClient::apiURL(const QString& path, const QList<QPair<QString, QString>>& params) const
{
    return ZNCloudRequests::fullAPIURL(apiBase(), path, params);
}

QDateTime ZNCloudClient::now() const
{
    return appClock().currentDateTimeUtc();
}

// ---------------------------------------------------------------- requests

void ZNCloudClient::fillAuthenticationHeaderFields()
{
    // Worked out anew for each Auth::Filled request, so a request sent again after a renewal
    // carries the new token. Without a token, or with MFA off, the user name and password are sent
    // instead.
    m_authorization.clear();
    if (m_mfaEnabled && !m_mfaAuthToken.isEmpty())
        m_authorization = "Bearer " + m_mfaAuthToken.toUtf8();
    else
        m_authorization = basicAuthorization(m_user, m_password);
}

quint64 ZNCloudClient::send(const QByteArray& method, const QUrl& url, Auth auth, const QByteArray& body,
                            Completion completion, Progress progress)
{
    // The caller keeps this number for the whole life of the request, while the HTTP client's own
    // number changes when the request is sent a second time. m_underWay links the two.
    const quint64 number = ++m_lastRequest;
    // The entry has to exist before anything is sent, because finishRequest drops an answer whose
    // number it cannot find.
    m_underWay[number].completion = std::move(completion);
    QPointer<ZNCloudClient> self(this);
    const auto finish = [self, number](const ZNCloudResponse& response) {
        if (self)
            self->finishRequest(number, response);
    };
    // Notes which HTTP request currently carries this one, so that cancel can reach it. If the
    // request has already finished, its entry is gone and nothing is noted.
    const auto carriedBy = [self, number](quint64 http) {
        if (!self)
            return;
        if (const auto found = self->m_underWay.find(number); found != self->m_underWay.end())
            found->second.http = http;
    };
    // Logins and token refreshes use the other kinds of authentication. For them a 401 is the
    // final answer, and trying to renew would make no sense.
    if (auth != Auth::Filled) {
        carriedBy(sendOnce(method, url, auth, body, finish, std::move(progress)));
        return number;
    }
    // A refused access token is renewed once with the refresh token and the request sent again;
    // only then is the session over.
    carriedBy(sendOnce(
        method, url, auth, body,
        [self, number, method, url, body, progress, finish, carriedBy](const ZNCloudResponse& response) {
            if (!self)
                return;
            // Without a session there is nothing to renew, so the caller gets the 401 like any
            // other answer.
            if (response.status != 401 || !self->m_loggedIn) {
                finish(response);
                return;
            }
            // Zero means that no HTTP request carries this one now; cancel then finishes it itself
            // instead of asking the HTTP client.
            carriedBy(0);
            self->renewRefusedSession(
                [self, number, method, url, body, progress, finish, carriedBy, response](bool renewed) {
                    if (!self || !self->m_underWay.count(number))
                        return; // cancelled while the session was renewed
                    // The second try answers straight to finish, so another 401 goes to the caller
                    // and cannot start an endless round of renewals. When the renewal failed, the
                    // caller gets the first refusal.
                    if (renewed)
                        carriedBy(self->sendOnce(method, url, Auth::Filled, body, finish, progress));
                    else
                        finish(response);
                });
        },
        progress));
    return number;
}

void ZNCloudClient::finishRequest(quint64 request, const ZNCloudResponse& response)
{
    const auto found = m_underWay.find(request);
    if (found == m_underWay.end())
        return;
    // The completion is moved out and the entry erased before the call, so the completion may
    // itself send or cancel requests, and a second answer for the same number finds nothing.
    const Completion completion = std::move(found->second.completion);
    m_underWay.erase(found);
    if (completion)
        completion(response);
}

void ZNCloudClient::cancel(quint64 request)
{
    const auto found = m_underWay.find(request);
    if (found == m_underWay.end())
        return;
    // The HTTP client calls the completion, as cancelled.
    if (found->second.http != 0) {
        m_http->cancel(found->second.http);
        return;
    }
    // Waiting for the session's renewal: nothing is sent again.
    ZNCloudResponse cancelled;
    // The status keeps its default here, since no answer of the server belongs to this outcome;
    // the description tells the caller what happened.
    cancelled.errorDescription = clientText("The request was cancelled.");
    finishRequest(request, cancelled);
}

void ZNCloudClient::renewRefusedSession(std::function<void(bool renewed)> then)
{
    // The first waiter starts the renewal and later ones just queue. Three requests refused
    // together lead to one POST to jwt/refresh, whose outcome all three receive.
    m_renewalWaiters.push_back(std::move(then));
    if (m_renewalWaiters.size() > 1)
        return; // one renewal answers every request refused meanwhile
    QPointer<ZNCloudClient> self(this);
    const auto finish = [self](bool renewed) {
        if (!self)
            return;
        // The list is emptied before any waiter runs, so a request refused from now on starts a
        // fresh renewal instead of joining one that is over.
        const std::vector<std::function<void(bool)>> waiters = std::exchange(self->m_renewalWaiters, {});
        if (!renewed) {
            qCInfo(lcCloudService, "The session was refused: logged out");
            // With tokens in use logOut clears the session at once, so the waiters' completions
            // already find the client logged out.
            self->logOut();
        }
        for (const auto& waiter : waiters)
            waiter(renewed);
    };
    if (!m_mfaEnabled || m_mfaRefreshToken.isEmpty() || !(now() < m_refreshTokenExpiry)) {
        // Posted rather than called directly, so the waiters never run inside the call that queued
        // them.
        mainQueue().post([finish] { finish(false); });
        return;
    }
    const QByteArray body =
        QJsonDocument(QJsonObject{{QStringLiteral("token"), m_mfaRefreshToken}}).toJson(QJsonDocument::Compact);
    // Sent with sendOnce, outside the numbering, because it belongs to all the waiters and must
    // not be cancelled along with one of them.
    sendOnce("POST", apiURL(QStringLiteral("jwt/refresh")), Auth::Previous, body,
             [self, finish](const ZNCloudResponse& response) {
                 if (self && response.success && response.answer.typeId() == QMetaType::QVariantMap) {
                     // Stores the new tokens before the waiters run; their second try reads them
                     // when it fills in the header. An answer without an access token counts as a
                     // failed renewal and ends the session.
                     self->mfaLogInFor(self->m_user, response.answer.toMap());
                     finish(self->m_loggedIn && !self->m_mfaAuthToken.isEmpty());
                     return;
                 }
                 finish(false);
             });
}

quint64 ZNCloudClient::sendOnce(const QByteArray& method, const QUrl& url, Auth auth, const QByteArray& body,
                                Completion completion, Progress progress)
{
    // m_authorization is shared by all requests. Filled and None set it here, whereas Basic and
    // Previous send whatever it holds, so a caller using Basic must set it immediately before
    // sending.
    switch (auth) {
    case Auth::Filled:
        fillAuthenticationHeaderFields();
        break;
    case Auth::None:
        m_authorization.clear();
        break;
    case Auth::Basic: // set by the caller
    case Auth::Previous:
        break;
    }
    HttpRequest request;
    request.method = method;
    request.url = url;
    request.headers.append(qMakePair(QByteArray("Accept"), QByteArray("application/json")));
    if (!m_authorization.isEmpty())
        request.headers.append(qMakePair(QByteArray("Authorization"), m_authorization));
    // A POST gets the content type even with an empty body; another method gets it when it has a
    // body.
    if (!body.isEmpty() || method == "POST") {
        request.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
        request.body = body;
    }
    HttpClient::Progress onProgress;
    if (progress) {
        onProgress = [progress](qint64 received, qint64 total) {
            // No fraction is reported while the total is unknown or zero, which also avoids
            // dividing by zero. 256 of 1024 bytes gives 0.25.
            if (total > 0)
                progress(static_cast<double>(received) / static_cast<double>(total));
        };
    }
    return m_http->send(
        request,
        [completion = std::move(completion)](Expected<HttpResponse, HttpError> result) {
            ZNCloudResponse response;
            if (!result) {
                // No usable HTTP response arrived here, so the status and the text both come from
                // the HTTP client's error.
                response.status = result.error().status;
                response.errorDescription = describe(result.error());
                if (completion)
                    completion(response);
                return;
            }
            response.status = result->status;
            response.body = result->body;
            // The body is already copied at this point and goes along with the failure: the
            // download reads a 409's body, and the token refresh logs the one it was refused with.
            if (response.status < 200 || response.status > 299) {
                response.errorDescription =
                    clientText("Request failed: the server answered with status %1.").arg(response.status);
                if (completion)
                    completion(response);
                return;
            }
            // An empty body with a good status is a success whose answer stays an invalid
            // QVariant. Callers that need a map or a list therefore check the type.
            if (!response.body.trimmed().isEmpty()) {
                QJsonParseError error;
                const QJsonDocument json = QJsonDocument::fromJson(response.body, &error);
                // A good status with unreadable JSON still counts as a failure, so completions
                // must look at success and not just at the status.
                if (error.error != QJsonParseError::NoError) {
                    response.errorDescription =
                        clientText("The answer of the server could not be read: %1.").arg(error.errorString());
                    if (completion)
                        completion(response);
                    return;
                }
                response.answer = ZNCloudRequests::refinedResponseObject(json.toVariant());
            }
            response.success = true;
            if (completion)
                completion(response);
        },
        std::move(onProgress));
}

quint64 ZNCloudClient::getJSON(const QString& path, const QList<QPair<QString, QString>>& params, Completion completion,
                               Progress progress)
{
    return send("GET", apiURL(path, params), Auth::Filled, {}, std::move(completion), std::move(progress));
}

quint64 ZNCloudClient::getProjectJSON(const QString& id, const QString& action,
                                      const QList<QPair<QString, QString>>& params, Completion completion,
                                      Progress progress)
{
    // The identifier becomes part of the request's path, so it is checked before any URL is built
    // from it.
    if (!isCloudIdentifier(id)) {
        qCWarning(lcCloudService, "Refused a project identifier that is not one of the service's");
        ZNCloudResponse refused;
        // At most 64 characters of the identifier are shown, which keeps a very long one from
        // filling the message.
        refused.errorDescription = clientText("The project's cloud identifier \"%1\" is not valid.").arg(id.left(64));
        // The refusal is posted so that the completion runs after this method has returned, as a
        // caller expects from a network request. The 0 returned below stands for no request.
        mainQueue().post([completion = std::move(completion), refused] {
            if (completion)
                completion(refused);
        });
        return 0;
    }
    return getJSON(ZNCloudRequests::projectPath(id, action), params, std::move(completion), std::move(progress));
}

void ZNCloudClient::postJSON(const QString& path, const QVariantMap& body, Completion completion, Progress progress)
{
    // The request's number is dropped here; a caller that wants to cancel uses postJSONBody, which
    // returns it.
    send("POST", apiURL(path), Auth::Filled,
         QJsonDocument(QJsonObject::fromVariantMap(body)).toJson(QJsonDocument::Compact), std::move(completion),
         std::move(progress));
}

quint64 ZNCloudClient::postJSONBody(const QString& path, const QByteArray& body, Completion completion,
                                    Progress progress)
{
    // The bytes go out unchanged but are labelled as JSON, so the caller has to pass a complete
    // JSON text.
    return send("POST", apiURL(path), Auth::Filled, body, std::move(completion), std::move(progress));
}

// ---------------------------------------------------------------- session

void ZNCloudClient::setLoggedIn(bool loggedIn)
{
    // Observers hear about real changes only, and the member is set before the post so that they
    // read the new value.
    if (m_loggedIn == loggedIn)
        return;
    m_loggedIn = loggedIn;
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNCloudServiceLogInStatusDidChangeNotification),
                                             this);
}

void ZNCloudClient::clearUserDetails()
{
    m_userRoles.clear();
    m_userRemoteUUID.clear();
    m_userFirstName.clear();
    m_userLastName.clear();
}

void ZNCloudClient::logIn(const QString& username, const QString& password, Completion completion)
{
    // send must follow without another request in between, since that could overwrite the shared
    // header. The name and password are kept as members only once the server has accepted them.
    m_authorization = basicAuthorization(username, password);
    clearUserDetails();
    QPointer<ZNCloudClient> self(this);
    send("GET", apiURL(QStringLiteral("session")), Auth::Basic, {},
         [self, username, password, completion = std::move(completion)](const ZNCloudResponse& response) {
             if (!self)
                 return;
             if (!response.success) {
                 if (completion)
                     completion(response);
                 // A refused login also ends a session that existed before the attempt.
                 self->m_user.clear();
                 self->m_password.clear();
                 self->setLoggedIn(false);
                 return;
             }
             self->m_user = username;
             self->m_password = password;
             // The status notification goes out from here, while the names and roles are still
             // empty. Observers that need those details should wait for the logged-in notification
             // at the end.
             self->setLoggedIn(true);
             const QVariantMap user = response.answer.toMap().value(QStringLiteral("user")).toMap();
             if (response.answer.typeId() == QMetaType::QVariantMap) {
                 self->m_userRemoteUUID = user.value(QStringLiteral("id")).toString();
                 self->m_userFirstName = user.value(QStringLiteral("nameFirst")).toString();
                 self->m_userLastName = user.value(QStringLiteral("nameLast")).toString();
                 self->m_userRoles = user.value(QStringLiteral("roles")).toStringList();
                 qCInfo(lcCloudService, "%s %s (%s) logged in! with roles = %s", qPrintable(self->m_userFirstName),
                        qPrintable(self->m_userLastName), qPrintable(self->m_userRemoteUUID),
                        qPrintable(self->m_userRoles.join(QStringLiteral(", "))));
             } else {
                 qCInfo(lcCloudService, "No user information from the server?");
             }
             self->saveCredentials();
             if (completion)
                 completion(response);
             NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNCloudServiceLoggedInNotification),
                                                      self.data(),
                                                      {{QString::fromLatin1(kZNCloudUsernameKey), username}});
         });
}

void ZNCloudClient::mfaLogIn(const QString& username, const QString& password, const QString& mfaToken,
                             Completion completion)
{
    QVariantMap body{{QStringLiteral("username"), username}, {QStringLiteral("password"), password}};
    // A token given by the caller is sent as it is. Without one, the stored validity token takes
    // its place, provided it has not expired and belongs to the same user.
    if (!mfaToken.isEmpty()) {
        body.insert(QStringLiteral("mfaToken"), mfaToken);
    } else {
        // Replaces the MFA members, the refresh token included, with the stored ones.
        retrieveLastMFAInfo();
        if (isMFAValidityTokenValid() && username == m_mfaLastUser)
            body.insert(QStringLiteral("requestContext"),
                        QVariantMap{{QStringLiteral("validityJwt"), m_mfaValidityToken}});
    }
    // This fetches the tokens but starts no session; that happens when the answer is handed to
    // mfaLogInFor.
    send("POST", apiURL(QStringLiteral("jwt/token")), Auth::None,
         QJsonDocument(QJsonObject::fromVariantMap(body)).toJson(QJsonDocument::Compact),
         [completion = std::move(completion)](const ZNCloudResponse& response) {
             if (response.success)
                 qCInfo(lcCloudService, "Successfully logged in!");
             if (completion)
                 completion(response);
         });
}

void ZNCloudClient::mfaLogInFor(const QString& username, const QVariantMap& answer)
{
    // An empty name leaves the current user in place.
    if (!username.isEmpty()) {
        m_user = username;
        m_mfaLastUser = username;
    }
    m_mfaAuthToken = answer.value(QStringLiteral("token")).toString();
    m_mfaRefreshToken = answer.value(QStringLiteral("refresh")).toString();
    const QVariant mfa = answer.value(QStringLiteral("mfa"));
    // The validity token is replaced only when the answer brings one, so a refresh answer without
    // it keeps the earlier token and its expiry. A JSON null reaches a QVariant as a null pointer
    // type, hence the last test.
    if (mfa.isValid() && !mfa.isNull() && mfa.typeId() != QMetaType::Nullptr) {
        m_mfaValidityToken = mfa.toString();
        m_mfaTokenExpiry = ZNCloudRequests::expiryDateFromJWT(m_mfaValidityToken, now());
    }
    m_authTokenExpiry = ZNCloudRequests::expiryDateFromJWT(m_mfaAuthToken, now());
    m_refreshTokenExpiry = ZNCloudRequests::expiryDateFromJWT(m_mfaRefreshToken, now());
    // The tokens and expiry dates must be set by now: saving and booking the refresh read them,
    // and observers of the login status may send requests at once.
    saveMFAInfo();
    reserveMFATokenRefresh();
    setLoggedIn(true);
}

void ZNCloudClient::postLoggedOut(const QString& previousUser)
{
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNCloudServiceLoggedOutNotification), this,
                                             {{QString::fromLatin1(kZNCloudUsernameKey), previousUser}});
}

void ZNCloudClient::logOut(Completion completion)
{
    if (m_mfaEnabled) {
        // With tokens the logout is purely local: no request is sent, and the completion runs
        // before this method returns. The booked refresh goes first, as its token is about to be
        // cleared.
        cancelPreviousReserveMFATokenRefresh();
        // Copied before the name is cleared, because the logged-out notification still has to
        // carry it.
        const QString previous = m_user;
        m_user.clear();
        m_password.clear();
        m_mfaRefreshToken.clear();
        m_mfaAuthToken.clear();
        setLoggedIn(false);
        // A date in the past makes both the timed refresh and the renewal after a 401 give up
        // without asking the server.
        m_refreshTokenExpiry = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
        // The refresh token is empty now, so its secret is removed. The last user and the validity
        // token stay stored for that user's next login.
        saveMFAInfo();
        if (completion)
            completion(ZNCloudResponse{true, 0, {}, {}, {}});
        postLoggedOut(previous);
        return;
    }
    QPointer<ZNCloudClient> self(this);
    // Not renewed when refused: a refused session ends all the same.
    sendOnce("DELETE", apiURL(QStringLiteral("session")), Auth::Filled, {},
             [self, completion = std::move(completion)](const ZNCloudResponse& response) {
                 if (completion)
                     completion(response);
                 if (!self)
                     return;
                 // Reached whatever the server answered: a failed DELETE still logs the user out
                 // here.
                 const QString previous = self->m_user;
                 self->m_user.clear();
                 self->m_password.clear();
                 self->setLoggedIn(false);
                 self->postLoggedOut(previous);
             });
}

QString ZNCloudClient::lastUsedAccount() const
{
    return m_defaults.stringForKey(kLastUsernameKey);
}

QString ZNCloudClient::storedPasswordOf(const QString& username) const
{
    if (username.isEmpty())
        return {};
    // An unreadable store and a missing entry both give an empty password; only the log tells them
    // apart.
    const Expected<std::optional<QString>> stored = m_secrets.read(passwordSecret(username));
    if (!stored) {
        qCWarning(lcCloudService, "The secret store could not be read: %s", qPrintable(stored.error().message));
        return {};
    }
    if (!stored->has_value())
        qCInfo(lcCloudService, "Account info not found from Key Chain!");
    return stored->value_or(QString());
}

void ZNCloudClient::saveCredentials()
{
    if (m_user.isEmpty() || m_password.isEmpty())
        return;
    m_defaults.setString(kLastUsernameKey, m_user);
    // Read first so that an unchanged password is not written again. If the read fails, no write
    // is tried, though the user name above has already been kept.
    const Expected<std::optional<QString>> stored = m_secrets.read(passwordSecret(m_user));
    if (!stored) {
        qCWarning(lcCloudService, "Keychain query failed %s", qPrintable(stored.error().message));
    } else if (stored->value_or(QString()) != m_password || !stored->has_value()) {
        ZNError error;
        if (m_secrets.write(passwordSecret(m_user), m_password, &error))
            qCInfo(lcCloudService, "Password saved!");
        else
            qCWarning(lcCloudService, "Error! Cannot save password to keychain... %s", qPrintable(error.message));
    }
    m_defaults.sync();
}

void ZNCloudClient::saveMFAInfo()
{
    auto keep = [this](const QString& name, const QString& value) {
        ZNError error;
        // An empty value removes the secret instead of storing an empty one; this is how a logout
        // clears the refresh token.
        const bool done = value.isEmpty() ? m_secrets.remove(name, &error) : m_secrets.write(name, value, &error);
        if (!done)
            qCWarning(lcCloudService, "The secret store could not be written: %s", qPrintable(error.message));
    };
    if (m_mfaLastUser.isEmpty())
        m_defaults.removeObject(kMFALastUserKey);
    else
        m_defaults.setString(kMFALastUserKey, m_mfaLastUser);
    keep(kRefreshSecret, m_mfaRefreshToken);
    keep(kValiditySecret, m_mfaValidityToken);
    // Kept in seconds with the milliseconds as a fraction, so 1500 ms is stored as 1.5; an invalid
    // date is stored as 0. retrieveLastMFAInfo multiplies by 1000 to get back.
    m_defaults.setDouble(kMFAExpiryKey,
                         m_mfaTokenExpiry.isValid() ? m_mfaTokenExpiry.toMSecsSinceEpoch() / 1000.0 : 0.0);
    // The old entries are deleted without being read, on every save, so no copy of a token stays
    // behind in the settings.
    m_defaults.removeObject(kOldRefreshTokenKey);
    m_defaults.removeObject(kOldValidityTokenKey);
}

void ZNCloudClient::retrieveLastMFAInfo()
{
    auto read = [this](const QString& name) {
        const Expected<std::optional<QString>> stored = m_secrets.read(name);
        // A store that cannot be read is treated like one without a token, so the login goes on
        // without the stored token.
        return stored ? stored->value_or(QString()) : QString();
    };
    m_mfaLastUser = m_defaults.stringForKey(kMFALastUserKey);
    m_mfaRefreshToken = read(kRefreshSecret);
    m_mfaValidityToken = read(kValiditySecret);
    const double expiry = m_defaults.doubleForKey(kMFAExpiryKey);
    // A stored 0 becomes the start of 1970, a date long past.
    m_mfaTokenExpiry = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(expiry * 1000.0), Qt::UTC);
}

bool ZNCloudClient::isMFAValidityTokenValid() const
{
    return ZNCloudRequests::isValidityTokenValid(m_mfaValidityToken, m_mfaTokenExpiry, now());
}

void ZNCloudClient::reserveMFATokenRefresh()
{
    // Cancelled even if no new refresh can be booked, so a timer set for earlier tokens never
    // fires for the present ones.
    cancelPreviousReserveMFATokenRefresh();
    const std::optional<double> delay = ZNCloudRequests::refreshDelay(m_refreshTokenExpiry, now());
    if (!delay) {
        qCInfo(lcCloudService, "Cannot reserve refresh tokens.");
        return;
    }
    // When the refresh succeeds, mfaLogInFor comes back to this method, and so the chain goes on
    // for as long as the server hands out usable refresh tokens.
    m_refresh.schedule(*delay, [this] { doRefreshMFATokens(); });
}

void ZNCloudClient::doRefreshMFATokens()
{
    // Tested again when the timer fires, since the token may have been cleared or have expired
    // since the refresh was booked.
    if (m_mfaRefreshToken.isEmpty() || !(now() < m_refreshTokenExpiry)) {
        qCInfo(lcCloudService, "Cannot refresh tokens. Should log in again...");
        return;
    }
    const QByteArray body =
        QJsonDocument(QJsonObject{{QStringLiteral("token"), m_mfaRefreshToken}}).toJson(QJsonDocument::Compact);
    QPointer<ZNCloudClient> self(this);
    send("POST", apiURL(QStringLiteral("jwt/refresh")), Auth::Previous, body, [self](const ZNCloudResponse& response) {
        if (!self)
            return;
        if (response.success) {
            self->mfaLogInFor(self->m_user, response.answer.toMap());
            return;
        }
        // The server's own explanation only goes to the log; the user sees the response's
        // description.
        if (const std::optional<QVariantMap> json = ZNCloudRequests::responseJSONObjectFromBody(response.body, nullptr))
            qCInfo(lcCloudService, "Refresh refused: %s",
                   QJsonDocument(QJsonObject::fromVariantMap(*json)).toJson(QJsonDocument::Compact).constData());
        const QString description = response.errorDescription;
        // The logout waits for the main queue so that it does not run inside the request's
        // completion. The description is copied because the response is gone by then, and the
        // client is checked again for the same reason.
        mainQueue().post([self, description] {
            if (!self)
                return;
            self->logOut([description](const ZNCloudResponse&) {
                AlertRequest alert;
                alert.title = clientText("Please log in again");
                alert.message = description;
                alert.buttons = {clientText("Close")};
                AlertService::instance().ask(alert, nullptr, [](AlertResponse) {});
            });
        });
    });
}

// ---------------------------------------------------------------- project list and download

void ZNCloudClient::fetchProjectList(ZNCloudProjectListClient::Progress progress, ListCompletion completion)
{
    // The completion gets a success flag, the list and an error text. On failure the list is empty
    // and the text is filled; on success it is the other way round for the text.
    getJSON(
        QStringLiteral("projects/sync"), {},
        [completion = std::move(completion)](const ZNCloudResponse& response) {
            if (!completion)
                return;
            if (!response.success) {
                const ZNCloudRequests::FailureMessages messages =
                    ZNCloudRequests::alertMessagesOfDefaultFailure(response);
                // The receiver takes a single string, so title and message are joined as "title:
                // message".
                completion(false, {}, messages.title + QStringLiteral(": ") + messages.message);
                return;
            }
            // Anything else read as a list would be an empty one, and the window would say nothing.
            if (response.answer.typeId() != QMetaType::QVariantList) {
                completion(false, {},
                           clientText("The cloud's answer is not a list of projects. Please try again later or "
                                      "contact support."));
                return;
            }
            completion(true, response.answer.toList(), {});
        },
        std::move(progress));
}

void ZNCloudClient::setDownloadHandlers(CloseAll closeAll, ImportProject import, ShowFailure failure)
{
    // Each handler may be empty: without the first a download starts at once, without the second a
    // fetched project is not imported, and without the third a failure is shown as an alert.
    m_closeAll = std::move(closeAll);
    m_import = std::move(import);
    m_showFailure = std::move(failure);
}

quint64 ZNCloudClient::downloadProject(const QString& remoteUUID, Completion completion, Progress progress)
{
    // The identifier is checked on the way, so a malformed one ends in the completion with a
    // failure and without any network request.
    return getProjectJSON(
        remoteUUID, QStringLiteral("sync"),
        {{QStringLiteral("remoteVersion"), QString()}, {QStringLiteral("remoteVersionUpdatedBy"), QString()}},
        std::move(completion), std::move(progress));
}

void ZNCloudClient::closeAllDocumentsThenDownload(const QString& remoteUUID)
{
    m_remoteUUIDForImport = remoteUUID;
    QPointer<ZNCloudClient> self(this);
    // The callbacks below keep this number and compare it with the member. If run 4 is cancelled
    // the member becomes 5, and whatever run 4 still delivers is ignored. Starting another
    // download has the same effect.
    const quint64 run = ++m_downloadRun;
    // Takes three values: whether loading is under way, the fraction from 0 to 1, and whether the
    // download has ended.
    auto observe = [self](bool loading, double fraction, bool ended) {
        if (self && self->m_downloadObserver)
            self->m_downloadObserver(loading, fraction, ended);
    };
    auto fail = [self](const QString& title, const QString& message) {
        if (!self)
            return;
        if (self->m_showFailure) {
            self->m_showFailure(title, message);
            return;
        }
        AlertRequest alert;
        alert.title = title;
        alert.message = message;
        alert.buttons = {clientText("Close")};
        alert.style = AlertRequest::Style::Critical;
        AlertService::instance().ask(alert, nullptr, [](AlertResponse) {});
    };
    // Closing the documents can take as long as the user needs to answer, so this may run much
    // later; by then the client may be gone or the run replaced.
    auto start = [self, run, remoteUUID, observe, fail](bool allClosed) {
        if (!self || self->m_downloadRun != run)
            return;
        if (!allClosed) {
            qCInfo(lcCloudService, "Cancelled. User didn't close all the projects.");
            observe(false, 0.0, true);
            return;
        }
        qCInfo(lcCloudService, "Downloading %s...", qPrintable(remoteUUID));
        observe(true, 0.0, false);
        self->m_downloadRequest = self->downloadProject(
            remoteUUID,
            [self, run, observe, fail, remoteUUID](const ZNCloudResponse& response) {
                if (!self || self->m_downloadRun != run)
                    return;
                self->m_downloadRequest = 0;
                std::optional<QVariantMap> project;
                QStringList messages;
                // A 409 can carry a project in its body too. If one can be read it is handled like
                // a successful download; otherwise the messages collected from the body explain
                // the failure.
                if (response.success)
                    project = response.answer.toMap();
                else if (response.status == 409)
                    project = ZNCloudRequests::responseJSONObjectFromBody(response.body, &messages);
                if (project) {
                    // The end is reported before the check and the import, so a project that is
                    // refused shows a full bar first and the failure afterwards.
                    observe(false, 1.0, true);
                    const QVariantMap cleaned = ZNCloudRequests::refinedResponseObject(*project).toMap();
                    // The check compares the data with the identifier that was asked for; any
                    // problem stops here, before the import handler sees the project.
                    if (const std::optional<QString> problem =
                            ZNCloudProjectCheck::problemOfRemoteProject(cleaned, remoteUUID)) {
                        qCWarning(lcCloudService, "The downloaded project was refused: %s", qPrintable(*problem));
                        fail(clientText("Download failed"),
                             clientText("The cloud's copy of the project cannot be used, so nothing was opened: %1")
                                 .arg(*problem));
                        return;
                    }
                    qCInfo(lcCloudService).noquote()
                        << "Start importing remote project from" << cleaned.keys().join(QStringLiteral(", ")) << "...";
                    if (self->m_import)
                        self->m_import(cleaned);
                    return;
                }
                observe(false, 0.0, true);
                if (response.status == 409) {
                    // The first message is the title and the last one the text. With a single
                    // message the text stays empty, and with none the title falls back to the
                    // general one.
                    fail(messages.value(0, clientText("Download failed")),
                         messages.size() > 1 ? messages.last() : QString());
                    return;
                }
                // A 404 means the project is no longer there, which gets its own wording instead
                // of the general failure text.
                const ZNCloudRequests::FailureMessages failure =
                    response.status == 404 ? ZNCloudRequests::projectGoneMessages(QString())
                                           : ZNCloudRequests::alertMessagesOfDefaultFailure(response);
                fail(failure.title, failure.message);
            },
            [self, run, observe](double fraction) {
                // Progress that arrives after a cancel would otherwise show the download as
                // running again.
                if (self && self->m_downloadRun == run)
                    observe(true, fraction, false);
            });
    };
    if (m_closeAll)
        m_closeAll(std::move(start));
    else
        start(true);
}

void ZNCloudClient::cancelDownload()
{
    // Raised before cancel is called, so the cancelled request's completion sees a different run
    // and stays silent. It also stops a download that is still waiting for the documents to close.
    ++m_downloadRun;
    // Taking the number out makes a second call harmless: it finds 0 and reports no second end.
    if (const quint64 request = std::exchange(m_downloadRequest, 0)) {
        qCInfo(lcCloudService, "Download cancelled");
        cancel(request);
        // Its answer is no longer awaited: the download ends here.
        if (m_downloadObserver)
            m_downloadObserver(false, 0.0, true);
    }
}

ZNRemoteMediaFile* ZNCloudClient::remoteMediaFileForDocument(Document& document)
{
    ZNProject* project = document.project();
    // Checked on every call, so nothing is returned while logged out, even when an object for this
    // document already exists.
    if (!m_loggedIn || !project || project->cloudUUID().value_or(QString()).isEmpty())
        return nullptr;
    // One object per document, made on first use and owned by this map; callers must not delete
    // the pointer they get.
    std::unique_ptr<ZNCloudRemoteMediaFile>& media = m_remoteMedia[&document];
    if (!media) {
        media = std::make_unique<ZNCloudRemoteMediaFile>(*this);
        media->setName(clientText("Loading..."));
        // The entry must go with its document, or a later document at the same address would
        // receive the old media. The pointer serves purely as a key here, as the document is
        // already being destroyed when the signal arrives.
        connect(&document, &QObject::destroyed, this, [this, key = &document] { m_remoteMedia.erase(key); });
    }
    return media.get();
}

} // namespace zn
