/*
 * Runs an HTTP server for tests that acts as the cloud: it logs users in, issues and refreshes
 * tokens, lists, hands out and stores projects, and serves media. The constructor registers the
 * routes and then starts the server, and the handlers keep their state in one Impl. Tests steer
 * and inspect that same state through the public methods, so both sides take its mutex. A stored
 * one-shot answer goes out before a route's own checks where the route asks for one. Time is a
 * number the test sets, so tokens expire without waiting.
 */
#include "Support/CloudMockService.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

#include <httplib.h>

#include <algorithm>
#include <memory>
#include <set>

namespace zn::test {

namespace {

// Drops the '=' padding, as the parts of a JWT carry none; tokenPayload() decodes the same
// alphabet back.
std::string base64Url(const QByteArray& bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals).toStdString();
}

// Reads the middle part of a token without checking a signature. A token without exactly three
// parts, or whose payload is not a JSON object, gives an empty object, whose missing "exp" then
// reads as 0 and so as expired in tokenUser().
QJsonObject tokenPayload(const std::string& token)
{
    const QList<QByteArray> parts = QByteArray::fromStdString(token).split('.');
    if (parts.size() != 3)
        return {};
    const QByteArray payload = QByteArray::fromBase64(parts.at(1), QByteArray::Base64UrlEncoding);
    return QJsonDocument::fromJson(payload).object();
}

// A QJsonDocument holds an array or an object at its top, so the two are told apart here. Any
// other value, such as null, goes out as an empty object.
void json(httplib::Response& response, int status, const QJsonValue& value)
{
    response.status = status;
    const QByteArray body = value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                                            : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    response.set_content(body.toStdString(), "application/json");
}

} // namespace

// The state behind the routes and the test's setters. The helpers here do not lock: their callers
// already hold the mutex, and as a std::mutex is not recursive, locking again would hang.
struct CloudMockService::Impl {
    mutable std::mutex mutex;
    // Entries are added or replaced but never erased, and tokens go only to names found here. That
    // is why handlers can call users.at() with an authorised name without it throwing.
    std::map<std::string, User> users;
    std::map<std::string, Project> projects;
    // Keyed by request path, one answer per path: storing a second before the first is used
    // replaces it.
    std::map<std::string, Canned> canned;
    std::map<std::string, Media> media;
    std::string root;
    int movieRequests = 0;
    int movieCuts = 0;
    qint64 movieCutAfter = 0;
    // Each token handed out, never removed. The tokens carry no signature, so being in this set is
    // what proves them genuine.
    std::set<std::string> issued;
    // Only the newest "mfa" token of each user; older ones stay in the issued set and work until
    // they expire.
    std::map<std::string, std::string> lastValidity;
    // Set but empty is a case of its own: the log-in then fails with a bare 401 and no code in a
    // body.
    std::optional<std::string> logInFailure;
    bool refuseRefresh = false;
    qint64 clock = 1704067200; // 2024-01-01, as the client's manual clock starts
    qint64 accessLife = 3600;
    qint64 refreshLife = 10 * 86400;
    qint64 validityLife = 30 * 86400;
    int serial = 0;

    // Under the lock.
    const Media* mediaOf(const std::string& uuid) const
    {
        // A project without media of its own gets the entry stored under the empty key, if there
        // is one. The pointer leads into the map, so it must not be used after the lock is
        // released.
        auto found = media.find(uuid);
        if (found == media.end())
            found = media.find(std::string());
        return found == media.end() ? nullptr : &found->second;
    }

    // Under the lock.
    bool takeCanned(const std::string& path, httplib::Response& response)
    {
        // The answer is erased as it is used, so the next request to that path gets the normal
        // treatment. The method is not looked at: on a path with both GET and DELETE, whichever
        // comes first takes it.
        const auto found = canned.find(path);
        if (found == canned.end())
            return false;
        response.status = found->second.status;
        if (!found->second.body.empty() || !found->second.contentType.empty())
            response.set_content(found->second.body, found->second.contentType);
        canned.erase(found);
        return true;
    }

    // Makes a new access and refresh pair, and on request an "mfa" token that lets later log-ins
    // skip the code. Call it under the lock. With the initial clock and lifetimes, an access token
    // expires at 1704067200 + 3600 = 1704070800.
    QJsonObject issueTokens(const std::string& user, bool withValidity)
    {
        QJsonObject answer;
        // The serial goes up for each token, so two issued to one user at the same clock second
        // still differ and count as separate entries in the issued set.
        const std::string access = makeToken(user, "access", clock + accessLife, ++serial);
        const std::string refresh = makeToken(user, "refresh", clock + refreshLife, ++serial);
        issued.insert(access);
        issued.insert(refresh);
        answer.insert(QStringLiteral("token"), QString::fromStdString(access));
        answer.insert(QStringLiteral("refresh"), QString::fromStdString(refresh));
        if (withValidity) {
            const std::string validity = makeToken(user, "mfa", clock + validityLife, ++serial);
            issued.insert(validity);
            lastValidity[user] = validity;
            answer.insert(QStringLiteral("mfa"), QString::fromStdString(validity));
        } else {
            // The key is present either way, null when no new token was made; the client's earlier
            // one is not withdrawn.
            answer.insert(QStringLiteral("mfa"), QJsonValue::Null);
        }
        return answer;
    }

    // The user a token of the kind was issued to, while it has not expired.
    std::optional<std::string> tokenUser(const std::string& token, const char* kind) const
    {
        // A token built with makeToken() or altered by the test fails here, however plausible its
        // payload.
        if (!issued.count(token))
            return std::nullopt;
        // The expiry is read from the token itself, so a changed lifetime leaves issued tokens
        // alone while a moved clock affects them at once. A token is already expired in the second
        // its "exp" names: at clock 100, exp 100 is refused and exp 101 accepted.
        const QJsonObject payload = tokenPayload(token);
        if (payload.value(QStringLiteral("kind")).toString().toStdString() != kind ||
            payload.value(QStringLiteral("exp")).toInteger() <= clock)
            return std::nullopt;
        return payload.value(QStringLiteral("sub")).toString().toStdString();
    }

    // The user the request's authorisation names; none when it names nobody valid.
    std::optional<std::string> authorised(const httplib::Request& request) const
    {
        const std::string header = request.get_header_value("Authorization");
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test. Only access tokens pass as Bearer; a refresh or "mfa" token is of the wrong
        // kind.
        if (header.rfind("Bearer ", 0) == 0)
            return tokenUser(header.substr(7), "access");
        if (header.rfind("Basic ", 0) == 0) {
            const QByteArray decoded = QByteArray::fromBase64(QByteArray::fromStdString(header.substr(6)));
            // The first colon divides name from password, so a password may hold colons itself:
            // "ann:a:b" is user "ann" with password "a:b". No MFA code is asked for on this way
            // in.
            const qsizetype colon = decoded.indexOf(':');
            if (colon < 0)
                return std::nullopt;
            const std::string name = decoded.left(colon).toStdString();
            const auto user = users.find(name);
            if (user != users.end() && user->second.password == decoded.mid(colon + 1).toStdString())
                return name;
        }
        return std::nullopt;
    }

    // Writes the kept version and author over those in the dictionary, so that the answer is right
    // even when putProject() stored a dictionary with other values. It works on copies, and
    // toObject() copies too, hence the changed entry is put back at the end.
    QJsonObject projectAnswer(const std::string& uuid, const Project& project) const
    {
        QJsonObject dictionary = project.dictionary;
        QJsonObject entry = dictionary.value(QStringLiteral("project")).toObject();
        entry.insert(QStringLiteral("cloudUuid"), QString::fromStdString(uuid));
        entry.insert(QStringLiteral("remoteVersion"), project.version);
        entry.insert(QStringLiteral("remoteVersionUpdatedBy"), QString::fromStdString(project.updatedBy));
        dictionary.insert(QStringLiteral("project"), entry);
        return dictionary;
    }
};

CloudMockService::CloudMockService() : m_impl(std::make_unique<Impl>())
{
    // The handlers capture this plain pointer, which stays valid because the destructor stops the
    // server first.
    Impl* impl = m_impl.get();
    m_server.route("POST", "/api/v1/jwt/token", [impl](const httplib::Request& request, httplib::Response& response) {
        const std::lock_guard lock(impl->mutex);
        if (impl->takeCanned(request.path, response))
            return;
        // Logging in is done by the body alone; a client that still sends its old authorisation is
        // told so with a 400, before a planned failure is used up.
        if (request.has_header("Authorization")) {
            json(response, 400, QJsonObject{{QStringLiteral("code"), QStringLiteral("AUTHORIZATION_NOT_EXPECTED")}});
            return;
        }
        if (impl->logInFailure) {
            // Copied before the reset, which destroys the string; the reset makes the failure hit
            // one log-in only.
            const std::string code = *impl->logInFailure;
            impl->logInFailure.reset();
            if (code.empty())
                response.status = 401;
            else
                json(response, 401, QJsonObject{{QStringLiteral("code"), QString::fromStdString(code)}});
            return;
        }
        const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object();
        const std::string name = body.value(QStringLiteral("username")).toString().toStdString();
        const auto user = impl->users.find(name);
        if (user == impl->users.end() ||
            user->second.password != body.value(QStringLiteral("password")).toString().toStdString()) {
            json(response, 401, QJsonObject{{QStringLiteral("code"), QStringLiteral("BAD_CREDENTIALS")}});
            return;
        }
        if (!user->second.requiresMFA) {
            json(response, 200, impl->issueTokens(name, false));
            return;
        }
        const std::string code = body.value(QStringLiteral("mfaToken")).toString().toStdString();
        // A code that was sent decides alone: a wrong one is refused with MFA_INVALID even when a
        // good "mfa" token came with it. A right one is the only way to get a new "mfa" token.
        if (!code.empty()) {
            if (code != user->second.mfaCode)
                json(response, 401, QJsonObject{{QStringLiteral("code"), QStringLiteral("MFA_INVALID")}});
            else
                json(response, 200, impl->issueTokens(name, true));
            return;
        }
        const std::string validity = body.value(QStringLiteral("requestContext"))
                                         .toObject()
                                         .value(QStringLiteral("validityJwt"))
                                         .toString()
                                         .toStdString();
        // The token must belong to the user logging in; another user's, an expired or an unknown
        // one does not compare equal and falls through to MFA_REQUIRED. The answer holds no new
        // "mfa" token, so the old one's time is not extended.
        if (!validity.empty() && impl->tokenUser(validity, "mfa") == name) {
            json(response, 200, impl->issueTokens(name, false));
            return;
        }
        json(response, 401, QJsonObject{{QStringLiteral("code"), QStringLiteral("MFA_REQUIRED")}});
    });
    m_server.route("POST", "/api/v1/jwt/refresh", [impl](const httplib::Request& request, httplib::Response& response) {
        const std::lock_guard lock(impl->mutex);
        if (impl->takeCanned(request.path, response))
            return;
        const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object();
        const std::optional<std::string> user =
            impl->tokenUser(body.value(QStringLiteral("token")).toString().toStdString(), "refresh");
        // A planned refusal is used up by the next refresh that gets this far, even one that would
        // have failed through its own token.
        if (!user || impl->refuseRefresh) {
            impl->refuseRefresh = false;
            json(response, 401, QJsonObject{{QStringLiteral("code"), QStringLiteral("REFRESH_INVALID")}});
            return;
        }
        // The refresh token just used stays in the issued set, so it can be used again until it
        // expires.
        json(response, 200, impl->issueTokens(*user, false));
    });
    // One handler serves GET and DELETE alike; deleting changes no state and revokes no tokens. It
    // takes name and password only, so even a valid Bearer token gets 401.
    auto session = [impl](const httplib::Request& request, httplib::Response& response) {
        const std::lock_guard lock(impl->mutex);
        if (impl->takeCanned(request.path, response))
            return;
        const std::optional<std::string> name = impl->authorised(request);
        if (!name || request.get_header_value("Authorization").rfind("Basic ", 0) != 0) {
            response.status = 401;
            return;
        }
        const User& user = impl->users.at(*name);
        json(response, 200,
             QJsonObject{{QStringLiteral("user"),
                          QJsonObject{{QStringLiteral("id"), QString::fromStdString(user.id)},
                                      {QStringLiteral("nameFirst"), QString::fromStdString(user.firstName)},
                                      {QStringLiteral("nameLast"), QString::fromStdString(user.lastName)},
                                      {QStringLiteral("roles"), QJsonArray{QStringLiteral("adapter")}}}}});
    };
    m_server.route("GET", "/api/v1/session", session);
    m_server.route("DELETE", "/api/v1/session", session);
    m_server.route(
        "GET", "/api/v1/projects/sync", [impl](const httplib::Request& request, httplib::Response& response) {
            const std::lock_guard lock(impl->mutex);
            if (impl->takeCanned(request.path, response))
                return;
            if (!impl->authorised(request)) {
                response.status = 401;
                return;
            }
            // Both times in an entry are the mock's present clock, not moments kept per project,
            // so they move for all projects with setClock().
            QJsonArray list;
            for (const auto& [uuid, project] : impl->projects) {
                const QJsonObject entry = project.dictionary.value(QStringLiteral("project")).toObject();
                list.append(
                    QJsonObject{{QStringLiteral("metadata"),
                                 QJsonObject{{QStringLiteral("name"), entry.value(QStringLiteral("name"))},
                                             {QStringLiteral("remoteVersion"), project.version},
                                             {QStringLiteral("cloudUuid"), QString::fromStdString(uuid)}}},
                                {QStringLiteral("modifiedBy"),
                                 QJsonObject{{QStringLiteral("nameFirst"), QString::fromStdString(project.updatedBy)},
                                             {QStringLiteral("nameLast"), QString()}}},
                                {QStringLiteral("teamName"), QString::fromStdString(project.team)},
                                {QStringLiteral("modified"), impl->clock},
                                {QStringLiteral("created"), impl->clock}});
            }
            json(response, 200, list);
        });
    m_server.route("GET", R"(/api/v1/project/([^/]+)/sync)",
                   [impl](const httplib::Request& request, httplib::Response& response) {
                       const std::lock_guard lock(impl->mutex);
                       if (impl->takeCanned(request.path, response))
                           return;
                       const std::optional<std::string> user = impl->authorised(request);
                       if (!user) {
                           response.status = 401;
                           return;
                       }
                       const std::string uuid = request.matches[1];
                       const auto found = impl->projects.find(uuid);
                       if (found == impl->projects.end()) {
                           response.status = 404;
                           return;
                       }
                       // Asked after the lookup, so a user without the right still gets 404 for an
                       // unknown project and 470 only for one that exists.
                       if (!impl->users.at(*user).mayUpdate) {
                           response.status = 470;
                           return;
                       }
                       const std::string version = request.get_param_value("remoteVersion");
                       if (version.empty()) {
                           json(response, 200, impl->projectAnswer(uuid, found->second));
                           return;
                       }
                       // The client names the version it has. With version 3 kept, 3 or more gives
                       // 304 without a body, while 2 gives 409 with the whole newer project;
                       // naming none gives it with 200.
                       if (std::stoi(version) >= found->second.version) {
                           response.status = 304;
                           return;
                       }
                       json(response, 409, impl->projectAnswer(uuid, found->second));
                   });
    m_server.route(
        "POST", "/api/v1/project/sync", [impl](const httplib::Request& request, httplib::Response& response) {
            const std::lock_guard lock(impl->mutex);
            if (impl->takeCanned(request.path, response))
                return;
            const std::optional<std::string> user = impl->authorised(request);
            if (!user) {
                response.status = 401;
                return;
            }
            const QJsonDocument body = QJsonDocument::fromJson(QByteArray::fromStdString(request.body));
            if (!body.isObject()) {
                response.status = 400;
                return;
            }
            QJsonObject dictionary = body.object();
            QJsonObject entry = dictionary.value(QStringLiteral("project")).toObject();
            std::string uuid = entry.value(QStringLiteral("cloudUuid")).toString().toStdString();
            // An identifier that is not known here counts as creating too and is kept as the
            // project's own. So posting a project after removeProject() needs mayAdd, not
            // mayUpdate.
            const bool creating = uuid.empty() || !impl->projects.count(uuid);
            if (creating ? !impl->users.at(*user).mayAdd : !impl->users.at(*user).mayUpdate) {
                response.status = 470;
                return;
            }
            if (uuid.empty())
                uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
            // Creates the entry when there is none. The version the client sent is not compared
            // with the kept one: each accepted post replaces the dictionary and raises the version
            // by one, while the team stays as it was.
            Project& project = impl->projects[uuid];
            project.version += 1;
            project.updatedBy = *user;
            // The new values go into the dictionary before it is stored, so the list and later
            // answers agree with what this answer reports.
            entry.insert(QStringLiteral("cloudUuid"), QString::fromStdString(uuid));
            entry.insert(QStringLiteral("remoteVersion"), project.version);
            entry.insert(QStringLiteral("remoteVersionUpdatedBy"), QString::fromStdString(*user));
            dictionary.insert(QStringLiteral("project"), entry);
            project.dictionary = dictionary;
            json(response, 200,
                 QJsonObject{{QStringLiteral("project"),
                              QJsonObject{{QStringLiteral("cloudUuid"), QString::fromStdString(uuid)},
                                          {QStringLiteral("remoteVersion"), project.version},
                                          {QStringLiteral("remoteVersionUpdatedBy"), QString::fromStdString(*user)},
                                          {QStringLiteral("localVersionUpdatedBy"), QString::fromStdString(*user)}}}});
        });
    // No media for a project unless a test gives it some.
    m_server.route(
        "GET", R"(/api/v1/project/([^/]+)/sourcematerial)",
        [impl](const httplib::Request& request, httplib::Response& response) {
            const std::lock_guard lock(impl->mutex);
            if (impl->takeCanned(request.path, response))
                return;
            if (!impl->authorised(request)) {
                response.status = 401;
                return;
            }
            const std::string uuid = request.matches[1];
            const Media* media = impl->mediaOf(uuid);
            // Having no media is a normal answer, 200 with a null address, not an error.
            if (!media) {
                json(response, 200, QJsonObject{{QStringLiteral("processedUrl"), QJsonValue::Null}});
                return;
            }
            // Built from the identifier asked for, also when the media is the shared fallback; the
            // media routes look it up the same way and so find the same entry.
            const QString folder = QString::fromStdString(impl->root + "/media/" + uuid);
            QJsonObject answer{{QStringLiteral("processedUrl"),
                                folder + QStringLiteral("/movie/") + QString::fromStdString(media->decodedFile)},
                               {QStringLiteral("decodedFile"), QString::fromStdString(media->decodedFile)},
                               {QStringLiteral("decodedFps"), media->fps},
                               {QStringLiteral("encodedDuration"), double(media->durationMs)}};
            if (!media->waveform.isEmpty())
                answer.insert(QStringLiteral("waveform"),
                              QJsonObject{{QStringLiteral("processedUrl"), folder + QStringLiteral("/waveform.json")}});
            json(response, 200, answer);
        });
    m_server.route(
        "GET", R"(/media/([^/]+)/movie/.+)", [impl](const httplib::Request& request, httplib::Response& response) {
            const std::lock_guard lock(impl->mutex);
            // Counted before anything else, so canned answers, 404s, cut answers and Range
            // requests all count.
            ++impl->movieRequests;
            if (impl->takeCanned(request.path, response))
                return;
            const Media* media = impl->mediaOf(request.matches[1]);
            if (!media) {
                response.status = 404;
                return;
            }
            // Derived from the bytes, so the tag changes when setMedia() replaces the movie with
            // another and a resuming client can tell that its first part no longer fits.
            const QByteArray tag = QCryptographicHash::hash(media->movie, QCryptographicHash::Sha1).toHex();
            response.set_header("ETag", "\"" + tag.toStdString() + "\"");
            if (impl->movieCuts > 0) {
                --impl->movieCuts;
                // The library calls the provider repeatedly, after this handler has returned and
                // its lock is gone. So the provider holds its own copies of movie and cut, and the
                // count of bytes sent lives in shared memory across calls.
                auto sent = std::make_shared<qint64>(0);
                response.set_content_provider(size_t(media->movie.size()), "video/mp4",
                                              [movie = media->movie, cut = impl->movieCutAfter,
                                               sent](size_t offset, size_t length, httplib::DataSink& sink) {
                                                  if (*sent >= cut)
                                                      return false; // ends the connection mid-answer
                                                  // The cut counts bytes of this answer, not the
                                                  // position in the movie. With a cut at 1000 and 5000
                                                  // bytes wanted, the first call sends 1000 and the
                                                  // next ends the connection, short of the length
                                                  // announced. An answer no longer than the cut
                                                  // arrives whole.
                                                  const qint64 part = std::min<qint64>(qint64(length), cut - *sent);
                                                  sink.write(movie.constData() + offset, size_t(part));
                                                  *sent += part;
                                                  return true;
                                              });
                return;
            }
            // The server answers a Range request with the bytes it names.
            response.set_content(media->movie.toStdString(), "video/mp4");
        });
    m_server.route("GET", R"(/media/([^/]+)/waveform\.json)",
                   [impl](const httplib::Request& request, httplib::Response& response) {
                       const std::lock_guard lock(impl->mutex);
                       const Media* media = impl->mediaOf(request.matches[1]);
                       if (!media) {
                           response.status = 404;
                           return;
                       }
                       response.set_content(media->waveform.toStdString(), media->waveformContentType);
                   });
    // Started once the routes are in place; the address is asked for only after that. The lock is
    // needed because requests may already be running by then.
    m_listening = m_server.start();
    const std::lock_guard lock(m_impl->mutex);
    m_impl->root = root().toStdString();
}

CloudMockService::~CloudMockService()
{
    // No handler may run once Impl is gone, as they reach it through a plain pointer.
    m_server.stop();
}

QString CloudMockService::root() const
{
    return m_server.url(QString()).toString();
}

// Replaces the whole entry of a name already present; tokens issued to that name remain valid.
void CloudMockService::addUser(const std::string& name, User user)
{
    const std::lock_guard lock(m_impl->mutex);
    m_impl->users[name] = std::move(user);
}

// A name not yet known gets a new entry with these rights. A change applies from the next request
// on, also for tokens already issued, as the rights are not in the token.
void CloudMockService::setUserPermissions(const std::string& name, bool mayAdd, bool mayUpdate)
{
    const std::lock_guard lock(m_impl->mutex);
    m_impl->users[name].mayAdd = mayAdd;
    m_impl->users[name].mayUpdate = mayUpdate;
}

// Moving it forward expires tokens, and moving it back makes expired ones valid again, since they
// are never dropped.
void CloudMockService::setClock(qint64 secondsSinceEpoch)
{
    const std::lock_guard lock(m_impl->mutex);
    m_impl->clock = secondsSinceEpoch;
}

qint64 CloudMockService::clock() const
{
    const std::lock_guard lock(m_impl->mutex);
    return m_impl->clock;
}

// In seconds, and only for tokens issued from now on; a lifetime of 0 or less makes tokens that
// are expired from the start.
void CloudMockService::setLifetimes(qint64 access, qint64 refresh, qint64 validity)
{
    const std::lock_guard lock(m_impl->mutex);
    m_impl->accessLife = access;
    m_impl->refreshLife = refresh;
    m_impl->validityLife = validity;
}

void CloudMockService::answerNext(const std::string& path, Canned canned)
{
    const std::lock_guard lock(m_impl->mutex);
    m_impl->canned[path] = std::move(canned);
}

void CloudMockService::failNextLogIn(const std::string& code)
{
    const std::lock_guard lock(m_impl->mutex);
    m_impl->logInFailure = code;
}

void CloudMockService::refuseNextRefresh()
{
    const std::lock_guard lock(m_impl->mutex);
    m_impl->refuseRefresh = true;
}

void CloudMockService::setMedia(const std::string& uuid, Media media)
{
    const std::lock_guard lock(m_impl->mutex);
    m_impl->media[uuid] = std::move(media);
}

// With 2 answers and 1000 bytes, the next two movie answers stop after 1000 bytes and the third is
// whole. Canned answers and 404s do not use up a cut. With 0 bytes the connection ends before any
// of the movie is sent.
void CloudMockService::cutMovieAnswers(int answers, qint64 bytes)
{
    const std::lock_guard lock(m_impl->mutex);
    m_impl->movieCuts = answers;
    m_impl->movieCutAfter = bytes;
}

int CloudMockService::movieRequests() const
{
    const std::lock_guard lock(m_impl->mutex);
    return m_impl->movieRequests;
}

// Gives a copy, so the test can examine it without the lock while requests go on changing the
// original.
std::optional<CloudMockService::Project> CloudMockService::project(const std::string& uuid) const
{
    const std::lock_guard lock(m_impl->mutex);
    const auto found = m_impl->projects.find(uuid);
    if (found == m_impl->projects.end())
        return std::nullopt;
    return found->second;
}

std::map<std::string, CloudMockService::Project> CloudMockService::projects() const
{
    const std::lock_guard lock(m_impl->mutex);
    return m_impl->projects;
}

// Stores the project as given, with the version the test chose; only a post through the server
// raises it.
void CloudMockService::putProject(const std::string& uuid, Project project)
{
    const std::lock_guard lock(m_impl->mutex);
    m_impl->projects[uuid] = std::move(project);
}

void CloudMockService::removeProject(const std::string& uuid)
{
    const std::lock_guard lock(m_impl->mutex);
    m_impl->projects.erase(uuid);
}

// Empty when the user never logged in with a code, as only that issues such a token.
std::string CloudMockService::lastValidityTokenFor(const std::string& user) const
{
    const std::lock_guard lock(m_impl->mutex);
    const auto found = m_impl->lastValidity.find(user);
    return found == m_impl->lastValidity.end() ? std::string() : found->second;
}

// Needs no lock, as it touches no shared state. The fixed third part stands where a signature
// would, giving tokenPayload() its three parts. Calling this alone does not make a token the
// service accepts; issueTokens() also records it.
std::string CloudMockService::makeToken(const std::string& user, const std::string& kind, qint64 expiry, int serial)
{
    const QJsonObject header{{QStringLiteral("alg"), QStringLiteral("none")},
                             {QStringLiteral("typ"), QStringLiteral("JWT")}};
    const QJsonObject payload{{QStringLiteral("sub"), QString::fromStdString(user)},
                              {QStringLiteral("kind"), QString::fromStdString(kind)},
                              {QStringLiteral("exp"), expiry},
                              {QStringLiteral("jti"), serial}};
    return base64Url(QJsonDocument(header).toJson(QJsonDocument::Compact)) + '.' +
           base64Url(QJsonDocument(payload).toJson(QJsonDocument::Compact)) + ".unsigned";
}

} // namespace zn::test
