/*
 * Speaks to the voice service over HTTP: it lists projects, voices and clips, and carries out two
 * longer runs, synthesis and preview. Single requests answer through a completion, while the runs
 * copy the lines on the main thread and then send blocking requests from a pool thread. Synthesis
 * fetches the clips first, sorts the lines into clips to create and clips to update, and then
 * converts the queued ones to audio. Preview downloads finished clips that fit the current text
 * and renders the remaining lines. Both runs post their completion to the main queue and share one
 * cancel flag.
 */
#include "LanguageServices/TextToSpeech/Veritone/ZNVeritoneTTSService.h"

#include "Common/ServiceProviders/ZNApplicationFeature.h"
#include "Document/Document.h"
#include "LanguageServices/LanguageServicesLog.h"
#include "LanguageServices/TextToSpeech/ZNSSMLGenerator.h"
#include "LanguageServices/ZNServiceConnection.h"
#include "Models/ZNSpokenLine.h"
#include "Platform/MainQueue.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/UserDefaults.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QUrlQuery>

namespace zn {
namespace {

const QString kDefaultAddress = QStringLiteral("https://api.voice.veritone.com");
// 67,108,864 bytes, the most that a downloaded clip or a rendered preview may hold.
constexpr qint64 kLargestAudio = 64LL * 1024 * 1024;

QString ttsHyphenated(QString code)
{
    // The argument is taken by value, so the caller's code keeps its underscores: "en_US" is
    // returned as "en-US".
    return code.replace(QLatin1Char('_'), QLatin1Char('-'));
}

void sendTTS(const HttpRequest& request, JsonCompletion completion)
{
    sendJsonOnMainThread(request, QString::fromLatin1(kZNTTSErrorDomain), kZNTTSErrorCode, std::move(completion));
}

// Holds up the calling thread until the answer is there, so it belongs in the pool jobs and not on
// the main thread. Domain and code are the same as in sendTTS, which lets callers treat errors
// from both alike.
Expected<languageservices::JsonAnswer, ZNError> blockingTTS(ZNBlockingRequester& requester, const HttpRequest& request)
{
    return languageservices::jsonAnswer(requester.send(request), request.url, QString::fromLatin1(kZNTTSErrorDomain),
                                        kZNTTSErrorCode);
}

QJsonObject dataObject(const QJsonValue& json)
{
    // A missing "data", or one that is no object, gives an empty object; reading "id" from it then
    // gives an empty string instead of failing.
    return json[QLatin1String("data")].toObject();
}

} // namespace

ZNVeritoneTTSService::ZNVeritoneTTSService(UserDefaults& defaults, std::function<QString()> apiKey)
    : m_defaults(defaults), m_apiKey(std::move(apiKey))
{
}

ZNVeritoneTTSService::~ZNVeritoneTTSService() = default;

Document* ZNVeritoneTTSService::znDocument() const
{
    return m_document;
}

std::shared_ptr<ZNVeritoneTTSService> ZNVeritoneTTSService::make()
{
    // The runs call shared_from_this, so a service must be owned by a shared_ptr, as it is here.
    // The key is passed as a function that is called for each prepared request, so a changed key
    // takes effect without a new service.
    return std::make_shared<ZNVeritoneTTSService>(
        UserDefaults::standard(), [] { return ZNApplicationFeature::sharedInstance().veritoneDecryptedAPIKey(); });
}

ZNError ZNVeritoneTTSService::ttsError(const QString& message)
{
    return ZNError(QString::fromLatin1(kZNTTSErrorDomain), kZNTTSErrorCode, message);
}

void ZNVeritoneTTSService::setZnDocument(Document* document)
{
    m_document = document;
}

QString ZNVeritoneTTSService::serviceAddress() const
{
    return languageservices::apiRoot(m_defaults, kZNVeritoneAPIRootKey, kDefaultAddress);
}

// Common start of the requests that carry the key. The path is appended as it is, so it must have
// no leading slash, and ids in it must already be percent-encoded by the caller. Content-Type is
// added for POST and PUT only, as the GET and DELETE requests here send no body.
HttpRequest ZNVeritoneTTSService::prepareSessionManager(const QByteArray& method, const QString& path) const
{
    HttpRequest request;
    request.method = method;
    request.url = QUrl(serviceAddress() + QStringLiteral("/api/v2/") + path);
    request.headers = {{"Authorization", "Bearer " + m_apiKey().toUtf8()}};
    if (method == "POST" || method == "PUT")
        request.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    return request;
}

QString ZNVeritoneTTSService::configurationPath() const
{
    // An empty path stands for both no document and no recording folder. configuration() turns it
    // into an empty object, and the project id read from that is an empty string.
    if (!m_document)
        return {};
    return ZNVeritoneProject::veritonConfigurationFilePathFor(*m_document, m_defaults).value_or(QString());
}

QJsonObject ZNVeritoneTTSService::configuration() const
{
    // The file is read anew at each call, so the result follows changes on disk. The runs
    // therefore read it once and pass the object along.
    const QString path = configurationPath();
    return path.isEmpty() ? QJsonObject() : ZNVeritoneProject::loadVeritoneConfigurationFile(path);
}

QString ZNVeritoneTTSService::projectIDOfConfiguration() const
{
    return configuration().value(QLatin1String("project_id")).toString();
}

void ZNVeritoneTTSService::sleep(double seconds) const
{
    // A function set in m_sleep takes the place of the real wait. Otherwise seconds become
    // microseconds: 0.5 gives 500,000.
    if (m_sleep)
        m_sleep(seconds);
    else
        QThread::usleep(static_cast<unsigned long>(seconds * 1e6));
}

// --- single requests

void ZNVeritoneTTSService::fetchAllProjects(ListCompletion<ZNVeritoneProject> completion)
{
    const HttpRequest request = prepareSessionManager("GET", QStringLiteral("projects"));
    sendTTS(request, [completion](Expected<languageservices::JsonAnswer, ZNError> answer) {
        if (!answer) {
            // An error without a message would leave the user with nothing to read, so a general
            // text is put in its place.
            const ZNError error = answer.error().message.isEmpty()
                                      ? ttsError(QObject::tr("Failed to fetch Veritone projects."))
                                      : answer.error();
            completion(false, {}, error);
            return;
        }
        if (!answer->json.isObject()) {
            completion(false, {}, ttsError(QObject::tr("Wrong projects data returned.")));
            return;
        }
        // The placeholder comes first, so a successful answer has at least one entry even if
        // "data" is missing or empty. Entries without a name or an id are left out.
        std::vector<ZNVeritoneProject> projects{ZNVeritoneProject::notSelectedPlaceholder()};
        for (const QJsonValue& project : answer->json[QLatin1String("data")].toArray())
            if (std::optional<ZNVeritoneProject> made = ZNVeritoneProject::veritoneProjectFrom(project.toObject()))
                projects.push_back(*made);
        completion(true, std::move(projects), ZNError());
    });
}

void ZNVeritoneTTSService::fetchVoicesIn(const QString& languageCode,
                                         ListCompletion<std::shared_ptr<ZNVeritoneVoice>> completion)
{
    HttpRequest request = prepareSessionManager("GET", QStringLiteral("tts/voice"));
    QUrlQuery query;
    // An empty code asks for the "en-US" voices; otherwise "pt_BR" is sent as "pt-BR".
    query.addQueryItem(QStringLiteral("lang"),
                       languageCode.isEmpty() ? QStringLiteral("en-US") : ttsHyphenated(languageCode));
    request.url.setQuery(query);
    sendTTS(request, [completion](Expected<languageservices::JsonAnswer, ZNError> answer) {
        if (!answer) {
            completion(false, {}, answer.error());
            return;
        }
        // If "data" is missing or no array, toArray is empty and the call still succeeds with no
        // voices; the clip fetch below treats the same case as a failure.
        std::vector<std::shared_ptr<ZNVeritoneVoice>> voices;
        for (const QJsonValue& voice : answer->json[QLatin1String("data")].toArray())
            voices.push_back(ZNVeritoneVoice::voiceFrom(voice.toObject()));
        completion(true, std::move(voices), ZNError());
    });
}

void ZNVeritoneTTSService::fetchAllClipsForCurrentProject(ListCompletion<ZNVeritoneClip> completion)
{
    fetchAllClipsForProjectWithID(projectIDOfConfiguration(), std::move(completion));
}

void ZNVeritoneTTSService::fetchAllClipsForProjectWithID(const QString& projectID,
                                                         ListCompletion<ZNVeritoneClip> completion)
{
    // Percent-encoding keeps the id within one path segment: "a/b" becomes "a%2Fb". Unencoded, the
    // slash would lead to another address.
    const HttpRequest request = prepareSessionManager(
        "GET", QStringLiteral("project/%1/clips").arg(QString::fromLatin1(QUrl::toPercentEncoding(projectID))));
    sendTTS(request, [completion](Expected<languageservices::JsonAnswer, ZNError> answer) {
        if (!answer) {
            completion(false, {}, answer.error());
            return;
        }
        const QJsonValue data = answer->json[QLatin1String("data")];
        // Fails with an empty error, so the text is left to the caller; the clip window then shows
        // its own message. An empty array is different: it succeeds with no clips.
        if (!data.isArray()) {
            completion(false, {}, ZNError());
            return;
        }
        std::vector<ZNVeritoneClip> clips;
        for (const QJsonValue& clip : data.toArray())
            clips.push_back(ZNVeritoneClip::veritoneClipFrom(clip.toObject()));
        completion(true, std::move(clips), ZNError());
    });
}

void ZNVeritoneTTSService::removeClip(const ZNVeritoneClip& clip, ListCompletion<QString> completion)
{
    // Both ids go into a single arg call, which fills the places in one pass. With chained calls,
    // a "%2F" from the encoded project id would be taken for the place "%2" and be overwritten by
    // the clip id.
    const HttpRequest request = prepareSessionManager(
        "DELETE", QStringLiteral("project/%1/tts/clip/%2")
                      .arg(QString::fromLatin1(QUrl::toPercentEncoding(projectIDOfConfiguration())),
                           QString::fromLatin1(QUrl::toPercentEncoding(clip.identifier))));
    // The id and the address are copied into the callback, since the clip reference and the
    // request may be gone when it runs. On success the id comes back as a list of one, which the
    // clip window uses to find the entry to drop.
    sendOnMainThread(request, [completion, id = clip.identifier,
                               url = request.url](Expected<HttpResponse, HttpError> result) {
        // The service may answer a deletion without a body.
        if (result && result->status >= 200 && result->status <= 299)
            return completion(true, {id}, ZNError());
        completion(
            false, {},
            languageservices::jsonAnswer(result, url, QString::fromLatin1(kZNTTSErrorDomain), kZNTTSErrorCode).error());
    });
}

// --- blocking requests of the runs

bool ZNVeritoneTTSService::createClipsFor(ZNBlockingRequester& requester, const ZNTTSLine& line,
                                          ZNSSMLGenerator& generator, const QString& projectID)
{
    // A line whose whole script text is "*" counts as done without a request, so it neither
    // creates a clip nor fails the run.
    if (line.scriptText == QLatin1String("*"))
        return true;
    const std::optional<QString> ssml = generator.SSMLStringForLines({line});
    // The generator's own error is kept in m_lastError, from where the end of the run hands it to
    // the completion.
    if (!ssml) {
        m_lastError = generator.lastError();
        return false;
    }
    HttpRequest request = prepareSessionManager(
        "POST", QStringLiteral("project/%1/tts/clip").arg(QString::fromLatin1(QUrl::toPercentEncoding(projectID))));
    // The name is built from the same copy of the line as the speech text. A later preview
    // compares that name with the line's current text, so the two must not come from different
    // states of the line.
    request.body = QJsonDocument(QJsonObject{{QStringLiteral("ssml"), *ssml},
                                             {QStringLiteral("name"), ZNVeritoneProject::clipNameOf(line)}})
                       .toJson(QJsonDocument::Compact);
    const auto answer = blockingTTS(requester, request);
    if (!answer) {
        m_lastError = answer.error();
        return false;
    }
    // A new clip is queued under either convert option. An answer without an id still counts as a
    // clip created, but it cannot be queued.
    const QString id = dataObject(answer->json).value(QLatin1String("id")).toString();
    if (m_shouldConvert && !id.isEmpty())
        m_clipIDsToConvert.append(id);
    return true;
}

bool ZNVeritoneTTSService::updateClipsFor(ZNBlockingRequester& requester, const ZNVeritoneClip& clip,
                                          ZNSSMLGenerator& generator, const QString& projectID)
{
    // An update needs the line for its text and name. The synthesis run sets it on each clip
    // before handing it over; a clip without one fails here and leaves m_lastError as it was.
    if (!clip.spokenLine)
        return false;
    const std::optional<QString> ssml = generator.SSMLStringForLines({*clip.spokenLine});
    if (!ssml) {
        m_lastError = generator.lastError();
        return false;
    }
    HttpRequest request =
        prepareSessionManager("PUT", QStringLiteral("project/%1/tts/clip/%2")
                                         .arg(QString::fromLatin1(QUrl::toPercentEncoding(projectID)),
                                              QString::fromLatin1(QUrl::toPercentEncoding(clip.identifier))));
    // The name is sent along with the speech text, so after an edit the clip is also renamed to
    // fit the new text.
    request.body = QJsonDocument(QJsonObject{{QStringLiteral("ssml"), *ssml},
                                             {QStringLiteral("name"), ZNVeritoneProject::clipNameOf(*clip.spokenLine)}})
                       .toJson(QJsonDocument::Compact);
    const auto answer = blockingTTS(requester, request);
    if (!answer) {
        m_lastError = answer.error();
        return false;
    }
    // With the "all" option the clip was already queued while the run was being prepared, so
    // adding it here would convert it twice. Otherwise the answer decides: a "targetFileURI" that
    // is missing, empty or only blanks puts the clip in the queue.
    if (m_shouldConvert && !m_shouldConvertAll) {
        const QJsonValue target = dataObject(answer->json).value(QLatin1String("targetFileURI"));
        // Only a clip without audio needs converting.
        if (target.toString().trimmed().isEmpty())
            m_clipIDsToConvert.append(clip.identifier);
    }
    return true;
}

bool ZNVeritoneTTSService::convertClipToVoice(ZNBlockingRequester& requester, const QString& clipID,
                                              const QString& projectID)
{
    const HttpRequest request =
        prepareSessionManager("POST", QStringLiteral("project/%1/tts/clip/%2/convert")
                                          .arg(QString::fromLatin1(QUrl::toPercentEncoding(projectID)),
                                               QString::fromLatin1(QUrl::toPercentEncoding(clipID))));
    // Sent directly instead of through blockingTTS, because only the status matters here: 200 to
    // 299 is success whatever the body holds, and the body is not parsed as JSON.
    const auto result = requester.send(request);
    if (!result) {
        m_lastError =
            languageservices::errorOf(result.error(), QString::fromLatin1(kZNTTSErrorDomain), kZNTTSErrorCode);
        return false;
    }
    if (result->status < 200 || result->status > 299) {
        m_lastError = ttsError(
            QObject::tr("%1 answered with status %2.").arg(HttpClient::displayUrl(request.url)).arg(result->status));
        return false;
    }
    return true;
}

// --- the synthesis run

void ZNVeritoneTTSService::requestTextToSpeech(const std::vector<ZNSpokenLine*>& lines, Completion completion)
{
    Q_ASSERT(MainQueue::isMainThread());
    *m_cancelled = false;
    // The queue and the two flags belong to the service and not to a single run. They are filled
    // here and in the fetch callback and used later on the pool thread, so a run must be over
    // before the next one starts.
    m_clipIDsToConvert.clear();
    m_shouldConvert = m_defaults.boolForKey(QLatin1String(kZNVeritoneConvertAudioKey));
    // Any value but "all", or none, means that existing clips are converted only when they have no
    // audio.
    m_shouldConvertAll = m_defaults.stringForKey(QLatin1String(kZNVeritoneConvertOptionKey)) == QLatin1String("all");
    const QJsonObject configuration = this->configuration();
    const QString projectID = configuration.value(QLatin1String("project_id")).toString();
    // The worker must not touch the model objects, so the lines are copied here on the main
    // thread.
    std::vector<ZNTTSLine> copies = ZNTTSLine::of(lines);
    reportProgress(0);
    reportMessage(QObject::tr("Fetching clips..."));
    // Captured by the callback, this keeps the service alive until the answer is in, even if the
    // caller lets go of it.
    auto self = shared_from_this();
    // The project id and configuration read above travel with the run, so its passes use the same
    // project and voices even if the file changes meanwhile.
    fetchAllClipsForProjectWithID(
        projectID, [self, copies = std::move(copies), projectID, configuration,
                    completion](bool success, std::vector<ZNVeritoneClip> clips, const ZNError& error) {
            if (!success) {
                completion(false, error);
                return;
            }
            Document* document = self->m_document;
            ObjectContext* context = document ? document->managedObjectContext() : nullptr;
            const QHash<QString, ZNVeritoneClip> byLine =
                context ? ZNVeritoneClip::spokenLineUUIDForClips(clips, *context) : QHash<QString, ZNVeritoneClip>();
            std::vector<ZNTTSLine> creates;
            std::vector<ZNVeritoneClip> updates;
            // Sorts the lines by whether a clip is known for their uuid. With lines A, B and C and
            // a clip for B only, A and C go to creates and B to updates, each list in the order of
            // the lines.
            for (const ZNTTSLine& line : copies) {
                const auto found = byLine.constFind(line.uuid);
                if (found == byLine.constEnd()) {
                    creates.push_back(line);
                    continue;
                }
                ZNVeritoneClip clip = *found;
                clip.spokenLine = line; // the text as the run began
                // Queued before the update is sent, so under "all" the clip is converted even when
                // its update fails.
                if (self->m_shouldConvert && self->m_shouldConvertAll)
                    self->m_clipIDsToConvert.append(clip.identifier);
                updates.push_back(std::move(clip));
            }
            self->runPasses(std::move(creates), std::move(updates), projectID, configuration, completion);
        });
}

void ZNVeritoneTTSService::runPasses(std::vector<ZNTTSLine> creates, std::vector<ZNVeritoneClip> updates,
                                     QString projectID, QJsonObject configuration, Completion completion)
{
    auto self = shared_from_this();
    // The passes wait for each answer in turn, which would freeze the window on the main thread.
    // The captured self keeps the service alive until the job has ended.
    QThreadPool::globalInstance()->start(
        [self, creates = std::move(creates), updates = std::move(updates), projectID, configuration, completion] {
            ZNBlockingRequester requester([cancelled = self->m_cancelled] { return bool(*cancelled); });
            ZNSSMLGenerator generator(self->serviceAddress());
            generator.setLanguageCharacterVoiceDictionary(configuration);
            bool success = true;
            self->reportProgress(0.1);
            const qsizetype c = qsizetype(creates.size());
            const qsizetype u = qsizetype(updates.size());
            // This pass moves the progress from 0.1 to 0.5: after the second of four clips it is
            // 2/4 * 0.4 + 0.1 = 0.3. With nothing to create the loop body does not run, so there
            // is no division by zero. The cancel flag is asked before each clip.
            for (qsizetype i = 0; i < c && !requester.isCancelled(); ++i) {
                const ZNTTSLine& line = creates[std::size_t(i)];
                self->reportMessage(
                    QObject::tr("(%1/%2) Creating clip '%3' ...").arg(i + 1).arg(c + u).arg(line.scriptText));
                // The call stands before "&& success" so that it runs even after an earlier
                // failure. The other way round, the first failed clip would keep the rest from
                // being sent.
                success = self->createClipsFor(requester, line, generator, projectID) && success;
                self->reportProgress(double(i + 1) / double(c) * 0.4 + 0.1);
            }
            // Covers 0.5 to 1.0, so the first of two updates ends at 0.75. The numbering goes on
            // from the creations: after three of them, the first of two updates is shown as (4/5).
            for (qsizetype i = 0; i < u && !requester.isCancelled(); ++i) {
                const ZNVeritoneClip& clip = updates[std::size_t(i)];
                self->reportMessage(QObject::tr("(%1/%2) Updating clip '%3' ...")
                                        .arg(c + i + 1)
                                        .arg(c + u)
                                        .arg(clip.spokenLine ? clip.spokenLine->scriptText : QString()));
                success = self->updateClipsFor(requester, clip, generator, projectID) && success;
                self->reportProgress(double(i + 1) / double(u) * 0.5 + 0.5);
            }
            // Conversions run even after failures above: the clips that were made can still speak.
            const QStringList toConvert = self->m_clipIDsToConvert;
            // Progress starts again at 0 for the conversions: the second of four goes from 0.25 to
            // 0.5. The count is taken from a copy of the queue, after both passes above have added
            // to it.
            const qsizetype n = toConvert.size();
            for (qsizetype i = 0; i < n && !requester.isCancelled(); ++i) {
                self->reportMessage(QObject::tr("(%1/%2) Converting clips...").arg(i + 1).arg(n));
                self->reportProgress(double(i) / double(n));
                success = self->convertClipToVoice(requester, toConvert.at(i), projectID) && success;
                self->reportProgress(double(i + 1) / double(n));
            }
            // A cancel is no failure to report, though the request it ended failed.
            const bool cancelled = requester.isCancelled();
            // The loops also end without a failed call when cancelled between two clips, so
            // success has to be cleared here.
            if (cancelled)
                success = false;
            // Only a full success gets the final 1.0 and the half-second pause, which delays the
            // completion by that much. It holds up the pool thread, not the window.
            if (success) {
                self->reportProgress(1.0);
                self->sleep(0.5);
            }
            // The completion runs on the main thread. After a cancel it gets false with an empty
            // error; of several failures, the one recorded last is passed on.
            mainQueue().post([self, success, cancelled, completion] {
                completion(success, cancelled ? ZNError() : self->m_lastError);
            });
        });
}

// --- the preview run

void ZNVeritoneTTSService::previewLines(const std::vector<ZNSpokenLine*>& lines, PreviewCompletion completion)
{
    Q_ASSERT(MainQueue::isMainThread());
    *m_cancelled = false;
    // Read on the main thread, along with the copies of the lines, before the job starts. Unlike
    // synthesis, a preview keeps its error and results in local variables and leaves the
    // conversion queue alone.
    const QJsonObject configuration = this->configuration();
    runPreview(ZNTTSLine::of(lines), configuration.value(QLatin1String("project_id")).toString(), configuration,
               std::move(completion));
}

void ZNVeritoneTTSService::runPreview(std::vector<ZNTTSLine> lines, QString projectID, QJsonObject configuration,
                                      PreviewCompletion completion)
{
    auto self = shared_from_this();
    QThreadPool::globalInstance()->start([self, lines = std::move(lines), projectID, configuration, completion] {
        ZNBlockingRequester requester([cancelled = self->m_cancelled] { return bool(*cancelled); });
        ZNSSMLGenerator generator(self->serviceAddress());
        generator.setLanguageCharacterVoiceDictionary(configuration);
        bool success = true;
        ZNError error;
        std::vector<ZNTTSGeneratedAudioFile> files;
        QSet<QString> handled;
        // A folder of the run's own: the names come from the project, which imports fill.
        auto folder = std::make_shared<QTemporaryDir>();
        int counter = 0;
        // Writes one preview and records it, or sets the error and returns false. Only uuids made
        // of letters, digits and hyphens become part of the file name; for a uuid such as "a/b"
        // the counter is used, giving "veritone_preview_1.mp3".
        const auto writePreview = [&](const ZNTTSLine& line, const QByteArray& audio) -> bool {
            static const QRegularExpression safe(QStringLiteral("^[A-Za-z0-9-]+$"));
            const QString stem = safe.match(line.uuid).hasMatch() ? line.uuid : QString::number(++counter);
            QFile file(folder->filePath(QStringLiteral("veritone_preview_%1.mp3").arg(stem)));
            // NewOnly refuses a name that already exists, so a preview is not overwritten by
            // another. A write that stores fewer bytes than it was given counts as a failure too.
            if (!folder->isValid() || !file.open(QIODevice::WriteOnly | QIODevice::NewOnly) ||
                file.write(audio) != audio.size()) {
                error = ttsError(QObject::tr("Failed to write the TTS preview file to the temporary dir."));
                return false;
            }
            // The shared folder travels with each file. QTemporaryDir deletes its directory when
            // destroyed, so the files last as long as something still holds one of these records.
            files.push_back({line.spokenLine, line.uuid, file.fileName(), folder});
            return true;
        };

        self->reportProgress(0);
        self->reportMessage(QObject::tr("Fetching clips..."));
        std::vector<ZNVeritoneClip> ready;
        {
            // The clips are asked for again with the blocking requester, as this already runs on a
            // pool thread where the cancel flag can end the wait.
            const HttpRequest request = self->prepareSessionManager(
                "GET", QStringLiteral("project/%1/clips").arg(QString::fromLatin1(QUrl::toPercentEncoding(projectID))));
            const auto answer = blockingTTS(requester, request);
            // Without clips every line is rendered afresh.
            if (answer) {
                for (const QJsonValue& value : answer->json[QLatin1String("data")].toArray()) {
                    ZNVeritoneClip clip = ZNVeritoneClip::veritoneClipFrom(value.toObject());
                    if (clip.status != QLatin1String("complete") || clip.voiceFiles.empty())
                        continue;
                    for (const ZNTTSLine& line : lines) {
                        // A clip fresh from JSON has no line attached, so the comparison goes by
                        // the full name. A clip made from an older text therefore does not match,
                        // and its line is rendered anew below.
                        if (clip.clipForSpokenLine(line)) {
                            clip.spokenLine = line;
                            // The clip is moved from here, so the loop must end at once: another
                            // comparison would read an emptied clip.
                            ready.push_back(std::move(clip));
                            break;
                        }
                    }
                }
            }
        }
        const qsizetype k = qsizetype(ready.size());
        for (qsizetype i = 0; i < k && !requester.isCancelled(); ++i) {
            const ZNVeritoneClip& clip = ready[std::size_t(i)];
            self->reportMessage(
                QObject::tr("(%1/%2) Downloading '%3'... ").arg(i + 1).arg(k).arg(clip.spokenLine->scriptText));
            self->reportProgress(double(i) / double(k));
            // The address comes from the service: HTTPS only, without our key, size capped.
            HttpRequest download;
            // Takes the last of the clip's voice files; there is at least one, because clips
            // without any were skipped above.
            download.url = clip.voiceFiles.back().url;
            download.maxBodyBytes = kLargestAudio;
            const auto audio = requester.send(download);
            // A line counts as handled only once its audio is on disk. If the download or the
            // write fails, success stays untouched and the line goes on to be rendered below.
            if (audio && audio->status >= 200 && audio->status <= 299 && writePreview(*clip.spokenLine, audio->body))
                handled.insert(clip.spokenLine->uuid);
            else
                error = ttsError(QObject::tr("Failed to write the TTS preview file to the temporary dir."));
            self->reportProgress(double(i + 1) / double(k));
        }

        // Holds pointers into lines, which does not change while the job runs, so they stay valid.
        std::vector<const ZNTTSLine*> rest;
        for (const ZNTTSLine& line : lines)
            if (!handled.contains(line.uuid))
                rest.push_back(&line);
        const qsizetype r = qsizetype(rest.size());
        // Stops at the first line whose speech text or request fails, where the synthesis run goes
        // on to the next. Previews already written stay in files.
        for (qsizetype i = 0; i < r && success; ++i) {
            if (requester.isCancelled()) {
                success = false;
                break;
            }
            const ZNTTSLine& line = *rest[std::size_t(i)];
            const std::optional<QString> ssml = generator.SSMLStringForLines({line});
            if (!ssml) {
                error = generator.lastError();
                success = false;
                break;
            }
            // Each line owns an equal share of the progress: the second of four runs from 0.25 to
            // 0.5.
            const double begin = double(i) / double(r);
            const double end = double(i + 1) / double(r);
            self->reportProgress(begin);
            self->reportMessage(QObject::tr("(%1/%2) Processing '%3'... ")
                                    .arg(i + 1)
                                    .arg(qsizetype(lines.size()))
                                    .arg(line.visibleText));
            HttpRequest request = self->prepareSessionManager("POST", QStringLiteral("tts/preview"));
            request.body = QJsonDocument(QJsonObject{{QStringLiteral("ssml"), *ssml}}).toJson(QJsonDocument::Compact);
            request.maxBodyBytes = kLargestAudio;
            // Moves within the line's share as data comes in: with half the bytes of a share from
            // 0.25 to 0.5 received, it reports 0.375. When the total is unknown the step is left
            // out, which also avoids dividing by zero.
            const auto answer = requester.send(request, [self, begin, end](qint64 received, qint64 total) {
                if (total > 0)
                    self->reportProgress(begin + double(received) / double(total) * (end - begin));
            });
            if (answer && answer->status >= 200 && answer->status <= 299) {
                if (writePreview(line, answer->body))
                    self->reportProgress(end);
            } else {
                // Logs at most the first 2000 bytes of the refusal; the error for the user names
                // only the address and the status. When no answer came at all there is no body to
                // log, and the error is made from the transport failure.
                if (answer)
                    qCWarning(lcLanguageServices).noquote()
                        << "The preview was refused:" << QString::fromUtf8(answer->body.left(2000));
                error = answer ? ttsError(QObject::tr("%1 answered with status %2.")
                                              .arg(HttpClient::displayUrl(request.url))
                                              .arg(answer->status))
                               : languageservices::errorOf(answer.error(), QString::fromLatin1(kZNTTSErrorDomain),
                                                           kZNTTSErrorCode);
                success = false;
            }
            if (success)
                self->reportProgress(1.0);
        }
        if (requester.isCancelled()) {
            success = false;
            error = ZNError(); // no failure to report; the previews fetched before it stay
        }
        // The files are handed over even when success is false, so a caller can still use the
        // previews made before a failure or a cancel.
        mainQueue().post([success, files = std::move(files), error, completion] { completion(success, files, error); });
    });
}

} // namespace zn
