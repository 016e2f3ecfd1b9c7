#pragma once
// The cloud service as the client knows it, on a loopback TLS server: users with Basic and
// multi-factor log-in, unsigned tokens whose expiry follows the mock's own clock, projects with
// versions, and one-shot answers for faults. Thread-safe; handlers run on the server's threads.

#include "Support/TlsMockServer.h"

#include <QJsonObject>
#include <QByteArray>
#include <QString>
#include <QUrl>

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace zn::test {

class CloudMockService {
public:
    struct User {
        std::string password;
        std::string id;
        std::string firstName;
        std::string lastName;
        bool requiresMFA = false;
        std::string mfaCode; // the code the multi-factor step accepts
        bool mayAdd = true;
        bool mayUpdate = true;
    };
    struct Project {
        QJsonObject dictionary; // as last pushed, with its bookkeeping
        int version = 0;
        std::string updatedBy;
        std::string team = "Studio";
    };
    struct Canned {
        int status = 200;
        std::string body;
        std::string contentType = "application/json";
    };

    // A project's source material: a movie served with byte ranges and its waveform answer, both
    // under "/media/<uuid>/" and fetched without authorisation, as the service's own addresses are.
    struct Media {
        QByteArray movie;
        std::string decodedFile = "movie.mp4";
        double fps = 25;
        qint64 durationMs = 0;
        QByteArray waveform; // the waveform answer's body; empty: the source material names none
        std::string waveformContentType = "application/octet-stream";
    };

    CloudMockService();
    ~CloudMockService();

    // Listens from construction on, so that clients made beside it know its address.
    bool start() const { return m_listening; }
    TlsMockServer& server() { return m_server; }
    const TlsMockServer& server() const { return m_server; }
    // The root the client takes (its API is under "/api/v1").
    QString root() const;

    void addUser(const std::string& name, User user);
    void setUserPermissions(const std::string& name, bool mayAdd, bool mayUpdate);
    // Seconds since 1970 the tokens are issued at and checked against.
    void setClock(qint64 secondsSinceEpoch);
    qint64 clock() const;
    void advanceClock(qint64 seconds) { setClock(clock() + seconds); }
    // How long issued tokens last.
    void setLifetimes(qint64 access, qint64 refresh, qint64 validity);
    // The next answer to a path (exact path, "/api/v1/..." or a movie's), whatever the request.
    void answerNext(const std::string& path, Canned canned);
    // The next log-in answers 401 with this multi-factor code in its body (empty: no body).
    void failNextLogIn(const std::string& code);
    // The next refresh answers 401.
    void refuseNextRefresh();

    // uuid empty: the media of every project without media of its own.
    void setMedia(const std::string& uuid, Media media);
    // How many times a movie was asked for.
    int movieRequests() const;
    // Each of the next answers for a movie stops after this many bytes, as a cut connection does.
    void cutMovieAnswers(int answers, qint64 bytes);

    std::optional<Project> project(const std::string& uuid) const;
    std::map<std::string, Project> projects() const;
    void putProject(const std::string& uuid, Project project);
    // As the service's web pages remove one: its requests answer 404 from then on.
    void removeProject(const std::string& uuid);
    std::string lastValidityTokenFor(const std::string& user) const;

    static std::string makeToken(const std::string& user, const std::string& kind, qint64 expiry, int serial);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    TlsMockServer m_server;
    bool m_listening = false;
};

} // namespace zn::test
