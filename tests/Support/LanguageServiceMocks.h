#pragma once
// Google Cloud Translation (v2) and XL8 on one loopback TLS server, speaking their documented
// requests and answers. A translation is the target code, ": " and the text; Google sends a
// text holding "|" back in pieces.

#include "Support/TlsMockServer.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QString>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace httplib {
struct Response;
} // namespace httplib

namespace zn::test {

class TranslationServiceMock {
public:
    // On a server of its own, or on another mock's (which the caller starts).
    explicit TranslationServiceMock(TlsMockServer* on = nullptr);
    bool start() { return server.start(); }
    // The root of both services on this server.
    QString root() const { return server.url(QString()).toString(); }

    std::unique_ptr<TlsMockServer> ownServer;
    TlsMockServer& server;
    std::string googleKey = "google-test-key";
    std::string xl8Key = "xl8-test-key";
    // Google's language list; XL8's two tables as {"source": ["target", ...]}.
    QStringList googleLanguages{"en", "fr", "de", "pt", "zh", "zh-TW"};
    QJsonObject xl8Realtime;
    QJsonObject xl8All;
    std::atomic_int xl8Status{1}; // the "status" of XL8's translation answers

    // The next translation request to path ("/language/translate/v2" or "/v1/trans/request/rt")
    // gets this answer instead of a translation.
    struct Canned {
        int status = 200;
        std::string body;
        std::vector<std::pair<std::string, std::string>> headers;
    };
    void answerNext(const std::string& path, Canned canned);

private:
    bool takeCanned(const std::string& path, httplib::Response& response);
    std::mutex m_cannedMutex;
    std::map<std::string, Canned> m_canned; // guarded by m_cannedMutex
};

// The Veritone voice service under /api/v2/: projects, voices (pictures served here too),
// clips kept per project, conversion, and previews as MP3 of espeak-ng speech made by ffmpeg.
class VoiceServiceMock {
public:
    struct Clip {
        std::string id;
        std::string name;
        std::string ssml;
        std::string status = "complete";
        bool hasAudio = true; // gives voice files and a target address
    };

    VoiceServiceMock();
    bool start() { return server.start(); }
    QString address() const { return server.url(QString()).toString(); }
    // MP3 of the text spoken (made once per text).
    static QByteArray speech(const QString& text);

    TlsMockServer server;
    std::string key = "veritone-test-key";
    QJsonArray projects;
    // Voices by language ("en-US", ...); each with a picture at /pictures/<id>.png.
    QMap<QString, QJsonArray> voices;
    std::mutex mutex; // guards clips and the counters below
    std::map<std::string, std::vector<Clip>> clips; // by project id
    int nextClip = 1;
    int failPreviewNumber = 0; // this preview request (from 1) is refused with 500
    int previews = 0;
};

} // namespace zn::test
