/*
 * Answers translation and speech requests with made-up but predictable data, so that client code
 * can be tested against a real HTTP exchange. Each constructor registers its routes as handlers
 * that hold a pointer to the mock, so the mock has to live as long as its server may call them. A
 * service handler checks the key first, then builds its answer from the mock's public fields,
 * which a test can fill in beforehand. Translations can be replaced once by a queued answer, while
 * voice clips are kept between requests and changed under one mutex.
 */
#include "Support/LanguageServiceMocks.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <httplib.h>

namespace zn::test {
namespace {

// Returns nothing, so a handler can write "return json(...)" to send an answer and leave in one
// statement.
void json(httplib::Response& response, int status, const QJsonObject& object)
{
    response.status = status;
    response.set_content(QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString(), "application/json");
}

// Google's documented error form.
void googleError(httplib::Response& response, int status, const QString& message)
{
    // The inner status word is fixed and fits the 400 that the callers here pass; another code
    // would need a word of its own.
    json(response, status,
         QJsonObject{{"error", QJsonObject{{"code", status}, {"message", message}, {"status", "INVALID_ARGUMENT"}}}});
}

// The result depends on the arguments alone, so a test can work it out: "fr" and "Hello" give "fr:
// Hello".
QString translated(const QString& target, const QString& text)
{
    return target + QStringLiteral(": ") + text;
}

} // namespace

// ownServer is declared before server in the class and so is made first, which lets the reference
// bind to it. With a server passed in, ownServer stays null and that other server must outlive
// this mock.
TranslationServiceMock::TranslationServiceMock(TlsMockServer* on)
    : ownServer(on ? nullptr : std::make_unique<TlsMockServer>()), server(on ? *on : *ownServer)
{
    const QJsonArray targets{"fr", "de", "en-GB"};
    // The two tables differ on purpose in their sources: "en-GB" is only in the realtime one and
    // "ja" only in the full one, so an answer shows which table was asked for.
    xl8Realtime = QJsonObject{{"en", targets}, {"en-GB", QJsonArray{"fr"}}};
    xl8All = QJsonObject{{"en", targets}, {"ja", QJsonArray{"en"}}};

    server.route("GET", "/language/translate/v2/languages",
                 [this](const httplib::Request& request, httplib::Response& response) {
                     // This service takes its key as a query parameter, unlike the bearer header
                     // checked further down.
                     if (request.get_param_value("key") != googleKey)
                         return googleError(response, 400,
                                            QStringLiteral("API key not valid. Please pass a valid API key."));
                     QJsonArray languages;
                     for (const QString& code : googleLanguages)
                         languages.append(QJsonObject{{"language", code}});
                     json(response, 200, QJsonObject{{"data", QJsonObject{{"languages", languages}}}});
                 });
    server.route(
        "POST", "/language/translate/v2", [this](const httplib::Request& request, httplib::Response& response) {
            if (request.get_param_value("key") != googleKey)
                return googleError(response, 400, QStringLiteral("API key not valid. Please pass a valid API key."));
            // Comes after the key check, so a refused request does not use up the queued answer,
            // and before the body is parsed, so the queued answer goes out whatever the body
            // holds.
            if (takeCanned(request.path, response))
                return;
            const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object();
            const QString target = body.value("target").toString();
            // A body that is not a JSON object parses to an empty one and ends here too. "q" has
            // to be a single string; an array of texts is refused.
            if (target.isEmpty() || !body.value("q").isString())
                return googleError(response, 400, QStringLiteral("Missing required field target."));
            // A text with "|" comes back in pieces, each with blanks around it.
            QJsonArray translations;
            // "Hello|world" for "fr" gives " fr: Hello\n" and " fr: world\n", each with its own
            // prefix. A text without "|" gives one piece, still with the blanks, so a client has
            // to trim in both cases.
            for (const QString& piece : body.value("q").toString().split(QLatin1Char('|')))
                translations.append(
                    QJsonObject{{"translatedText", QStringLiteral(" %1\n").arg(translated(target, piece.trimmed()))}});
            json(response, 200, QJsonObject{{"data", QJsonObject{{"translations", translations}}}});
        });

    // Sends the 401 itself, so a handler has only to return on false. The handlers capture it by
    // value because they run after the constructor's locals are gone.
    const auto authorised = [this](const httplib::Request& request, httplib::Response& response) {
        if (request.get_header_value("Authorization") == "Bearer " + xl8Key)
            return true;
        json(response, 401, QJsonObject{{"error", "Unauthorized"}});
        return false;
    };
    server.route("GET", "/v1/trans/languages",
                 [this, authorised](const httplib::Request& request, httplib::Response& response) {
                     if (!authorised(request, response))
                         return;
                     // Only the exact value "true" picks the realtime table; a request without the
                     // parameter gets the full one.
                     const bool realtime = request.get_param_value("realtime_only") == "true";
                     json(response, 200, QJsonObject{{"languages", realtime ? xl8Realtime : xl8All}});
                 });
    server.route("POST", "/v1/trans/request/rt",
                 [this, authorised](const httplib::Request& request, httplib::Response& response) {
                     // The order of the two tests matters: with a wrong key the second is not
                     // evaluated, and the queued answer stays for the next request.
                     if (!authorised(request, response) || takeCanned(request.path, response))
                         return;
                     const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object();
                     const QString target = body.value("target_language").toString();
                     QJsonArray sentences;
                     // One translation for each sentence, in the order sent, so a client can match
                     // them by position.
                     for (const QJsonValue& sentence : body.value("sentences").toArray())
                         sentences.append(translated(target, sentence.toString()));
                     // Read once, so that the choice below and the number reported agree even if a
                     // test changes the value meanwhile.
                     const int status = xl8Status;
                     // A failed translation still has HTTP status 200; only the "status" in the
                     // body tells it apart, and then no sentences are sent.
                     json(response, 200,
                          status == 1 ? QJsonObject{{"status", 1}, {"sentences", sentences}}
                                      : QJsonObject{{"status", status}, {"message", "Translation failed"}});
                 });
}

// Holds one answer for each path: a second call before the first answer is used replaces it. The
// path must equal the request's path exactly, without the query.
void TranslationServiceMock::answerNext(const std::string& path, Canned canned)
{
    const std::lock_guard lock(m_cannedMutex);
    m_canned[path] = std::move(canned);
}

// True means the response is filled in and the caller must leave it alone. The entry is used up,
// so the following request to that path is translated as usual.
bool TranslationServiceMock::takeCanned(const std::string& path, httplib::Response& response)
{
    // Held to the end, because the entry is read through an iterator until it is erased, and two
    // requests must not take the same one.
    const std::lock_guard lock(m_cannedMutex);
    const auto found = m_canned.find(path);
    if (found == m_canned.end())
        return false;
    response.status = found->second.status;
    for (const auto& [name, value] : found->second.headers)
        response.set_header(name, value);
    response.set_content(found->second.body, "application/json");
    // Last, since the status, headers and body above are read from this entry.
    m_canned.erase(found);
    return true;
}

QByteArray VoiceServiceMock::speech(const QString& text)
{
    // The cache is shared by all mocks in the process, so it needs a mutex of its own rather than
    // the one of an instance.
    static std::mutex cacheMutex;
    static QMap<QString, QByteArray> cache;
    // Held while the tools run as well: a second request for the same text waits and then finds it
    // in the cache instead of making it again.
    const std::lock_guard lock(cacheMutex);
    if (cache.contains(text))
        return cache.value(text);
    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("speech.wav"));
    const QString mp3 = dir.filePath(QStringLiteral("speech.mp3"));
    // Waits until the tool ends, as the next one reads its file. The text is an argument of its
    // own with no shell between, so quotes and blanks in it need no escaping.
    QProcess::execute(QStringLiteral("espeak-ng"), {QStringLiteral("-w"), wav, text});
    QProcess::execute(QStringLiteral("ffmpeg"),
                      {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-i"),
                       wav, QStringLiteral("-codec:a"), QStringLiteral("libmp3lame"), QStringLiteral("-b:a"),
                       QStringLiteral("48k"), mp3});
    QFile file(mp3);
    // Read into memory because the folder is deleted on return. If the tools made no MP3, the
    // result is empty rather than an error.
    const QByteArray audio = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    cache.insert(text, audio);
    return audio;
}

VoiceServiceMock::VoiceServiceMock()
{
    const auto authorised = [this](const httplib::Request& request, httplib::Response& response) {
        if (request.get_header_value("Authorization") == "Bearer " + key)
            return true;
        json(response, 401, QJsonObject{{"error", "Unauthorized"}});
        return false;
    };
    // Takes no lock, so the caller must hold the mutex. Clip "c1" is listed with a file at
    // /audio/c1.mp3; a clip without audio gets an empty "voiceFiles" list.
    const auto clipJson = [this](const Clip& clip) {
        QJsonArray files;
        if (clip.hasAudio)
            files.append(QJsonObject{
                {"signedUri",
                 server.url(QStringLiteral("/audio/%1.mp3").arg(QString::fromStdString(clip.id))).toString()},
                {"voiceDescription", "Ann"},
                {"languageDescription", "en-US"}});
        return QJsonObject{{"id", QString::fromStdString(clip.id)},
                           {"name", QString::fromStdString(clip.name)},
                           {"status", QString::fromStdString(clip.status)},
                           {"voiceFiles", files}};
    };
    // The third entry has no id, so a client reading this list has to cope with an incomplete
    // project.
    projects = QJsonArray{QJsonObject{{"id", "p1"}, {"name", "Dub French"}, {"privacy", "private"}},
                          QJsonObject{{"id", "p2"}, {"name", "Dub German"}, {"privacy", "public"}},
                          QJsonObject{{"name", "No identifier"}}};

    server.route("GET", "/api/v2/projects",
                 [this, authorised](const httplib::Request& request, httplib::Response& response) {
                     if (authorised(request, response))
                         json(response, 200, QJsonObject{{"data", projects}});
                 });
    server.route(
        "GET", "/api/v2/tts/voice", [this, authorised](const httplib::Request& request, httplib::Response& response) {
            if (!authorised(request, response))
                return;
            const QString language = QString::fromStdString(request.get_param_value("lang"));
            QJsonArray found;
            // A language without voices, or a missing "lang", gives an empty list with status 200,
            // not an error.
            for (const QJsonValue& voice : voices.value(language)) {
                // A copy, so the picture address is added to the answer only and the stored voice
                // stays as the test wrote it.
                QJsonObject object = voice.toObject();
                object.insert(
                    "thumbnail",
                    server.url(QStringLiteral("/pictures/%1.png").arg(object.value("id").toString())).toString());
                found.append(object);
            }
            json(response, 200, QJsonObject{{"data", found}});
        });
    server.route("GET", "/pictures/.*", [](const httplib::Request& request, httplib::Response& response) {
        if (request.has_header("Authorization")) { // pictures are public: a key sent here leaks
            response.status = 400;
            return;
        }
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QByteArray png;
        // Writes straight into png, so the picture is encoded without a file.
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        response.set_content(png.toStdString(), "image/png");
    });
    // The group takes one path segment, the project id: "p1" in /api/v2/project/p1/clips.
    server.route("GET", R"(/api/v2/project/([^/]+)/clips)",
                 [this, authorised, clipJson](const httplib::Request& request, httplib::Response& response) {
                     if (!authorised(request, response))
                         return;
                     const std::lock_guard lock(mutex);
                     QJsonArray found;
                     // An unknown project gets an empty list made for it here, so even this read
                     // changes the map and needs the lock.
                     for (const Clip& clip : clips[request.matches[1]])
                         found.append(clipJson(clip));
                     json(response, 200, QJsonObject{{"data", found}});
                 });
    server.route("POST", R"(/api/v2/project/([^/]+)/tts/clip)",
                 [this, authorised](const httplib::Request& request, httplib::Response& response) {
                     if (!authorised(request, response))
                         return;
                     const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object();
                     const std::lock_guard lock(mutex);
                     // Ids run c1, c2 and so on across all projects, and deleting a clip does not
                     // free its number. The remaining fields keep their defaults, so a new clip
                     // has audio without being converted.
                     Clip clip{"c" + std::to_string(nextClip++), body.value("name").toString().toStdString(),
                               body.value("ssml").toString().toStdString()};
                     clips[request.matches[1]].push_back(clip);
                     json(response, 200, QJsonObject{{"data", QJsonObject{{"id", QString::fromStdString(clip.id)}}}});
                 });
    // The pointer leads into the project's vector, where adding or erasing clips can move the
    // elements. Callers therefore take the mutex first and keep it while they use the pointer,
    // which is null for an unknown id.
    const auto clipAt = [this](const std::string& project, const std::string& id) -> Clip* {
        for (Clip& clip : clips[project])
            if (clip.id == id)
                return &clip;
        return nullptr;
    };
    server.route(
        "PUT", R"(/api/v2/project/([^/]+)/tts/clip/([^/]+))",
        [this, authorised, clipAt](const httplib::Request& request, httplib::Response& response) {
            if (!authorised(request, response))
                return;
            const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object();
            const std::lock_guard lock(mutex);
            Clip* clip = clipAt(request.matches[1], request.matches[2]);
            if (!clip)
                return json(response, 404, QJsonObject{{"error", "No such clip"}});
            // Both fields are replaced each time: one left out of the request becomes empty
            // instead of keeping its old value.
            clip->name = body.value("name").toString().toStdString();
            clip->ssml = body.value("ssml").toString().toStdString();
            // Without audio the field is still sent, as an empty string.
            const QString target =
                clip->hasAudio
                    ? server.url(QStringLiteral("/audio/%1.mp3").arg(QString::fromStdString(clip->id))).toString()
                    : QString();
            json(response, 200, QJsonObject{{"data", QJsonObject{{"targetFileURI", target}}}});
        });
    server.route("DELETE", R"(/api/v2/project/([^/]+)/tts/clip/([^/]+))",
                 [this, authorised](const httplib::Request& request, httplib::Response& response) {
                     if (!authorised(request, response))
                         return;
                     const std::lock_guard lock(mutex);
                     // Searched here rather than with clipAt, since erase needs an iterator.
                     // Deleting the same clip twice gives 404 the second time.
                     std::vector<Clip>& list = clips[request.matches[1]];
                     const auto found = std::find_if(list.begin(), list.end(),
                                                     [&](const Clip& c) { return c.id == request.matches[2]; });
                     if (found == list.end())
                         return json(response, 404, QJsonObject{{"error", "No such clip"}});
                     list.erase(found);
                     json(response, 200, QJsonObject{});
                 });
    server.route("POST", R"(/api/v2/project/([^/]+)/tts/clip/([^/]+)/convert)",
                 [this, authorised, clipAt](const httplib::Request& request, httplib::Response& response) {
                     if (!authorised(request, response))
                         return;
                     const std::lock_guard lock(mutex);
                     // Conversion is done at once, so the next listing already shows the voice
                     // file. An unknown clip is passed over with a 200, unlike in update and
                     // delete.
                     if (Clip* clip = clipAt(request.matches[1], request.matches[2]))
                         clip->hasAudio = true;
                     json(response, 200, QJsonObject{});
                 });
    server.route(
        "POST", "/api/v2/tts/preview",
        [this, authorised](const httplib::Request& request, httplib::Response& response) {
            if (!authorised(request, response))
                return;
            // The number is taken in a block of its own, so the lock is free again before the
            // speech is made, which can take a while.
            int number = 0;
            {
                const std::lock_guard lock(mutex);
                number = ++previews;
            }
            // Counting starts at 1, so the default 0 refuses none. With 2, the second preview
            // fails and a third try succeeds, as refused ones are counted too.
            if (number == failPreviewNumber)
                return json(response, 500, QJsonObject{{"error", "Rendering failed"}});
            // The words of the SSML, spoken.
            const QString ssml =
                QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object().value("ssml").toString();
            QString text = ssml;
            // "<speak>Tom &amp; Ann</speak>" becomes "Tom & Ann". Other entities are left as they
            // are.
            text.remove(QRegularExpression(QStringLiteral("<[^>]*>")))
                .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
            // Texts that differ only in their blanks become the same here and share one cache
            // entry.
            response.set_content(speech(text.simplified()).toStdString(), "audio/mpeg");
        });
    // The clip id in the path is not looked up: every address below /audio/ gives the same spoken
    // words.
    server.route("GET", "/audio/.*", [](const httplib::Request& request, httplib::Response& response) {
        if (request.has_header("Authorization")) { // signed addresses need no key: one sent here leaks
            response.status = 400;
            return;
        }
        response.set_content(speech(QStringLiteral("Stored clip")).toStdString(), "audio/mpeg");
    });
}

} // namespace zn::test
