#pragma once

#include "LanguageServices/TextToSpeech/Veritone/ZNVeritoneClip.h"
#include "LanguageServices/TextToSpeech/Veritone/ZNVeritoneProject.h"
#include "LanguageServices/TextToSpeech/Veritone/ZNVeritoneVoice.h"
#include "LanguageServices/TextToSpeech/ZNBaseTTSService.h"
#include "LanguageServices/TextToSpeech/ZNTTSGeneratedAudioFile.h"
#include "Platform/Network/HttpClient.h"

#include <QJsonObject>
#include <QPointer>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

namespace zn {

class Document;
class UserDefaults;
class ZNBlockingRequester;
class ZNSSMLGenerator;

inline constexpr char kZNVeritoneConvertAudioKey[] = "zn_veritone_convert_audio";
inline constexpr char kZNVeritoneConvertOptionKey[] = "zn_veritone_convert_option";

// The Veritone voice service: its projects, voices and clips, and the two runs on them. The
// synthesis run keeps one clip per line with the line's current SSML and has the service turn
// clips into audio; the preview run fetches audio for each line into files of its own. Runs
// copy what they need of the lines on the main thread at their start and work on a worker, one
// request at a time; cancel() ends the request under way. Made with std::make_shared: a run
// keeps its service.
class ZNVeritoneTTSService : public ZNBaseTTSService, public std::enable_shared_from_this<ZNVeritoneTTSService> {
public:
    template <typename T>
    using ListCompletion = std::function<void(bool success, std::vector<T> list, const ZNError& error)>;
    using PreviewCompletion =
        std::function<void(bool success, std::vector<ZNTTSGeneratedAudioFile> files, const ZNError& error)>;
    // Waits on the worker (tests pass one that does not).
    using Sleeper = std::function<void(double seconds)>;

    ZNVeritoneTTSService(UserDefaults& defaults, std::function<QString()> apiKey);
    ~ZNVeritoneTTSService() override;

    // On the application's key store and user defaults.
    static std::shared_ptr<ZNVeritoneTTSService> make();

    void setZnDocument(Document* document);
    Document* znDocument() const;
    void setSleeper(Sleeper sleeper) { m_sleep = std::move(sleeper); }

    // scheme://host of the service, and its API root below it ("/api/v2/").
    QString serviceAddress() const;
    // A request of the service with its authorisation, to a path under the API root.
    HttpRequest prepareSessionManager(const QByteArray& method, const QString& path) const;

    // Main thread; the completions too.
    void fetchAllProjects(ListCompletion<ZNVeritoneProject> completion);
    void fetchVoicesIn(const QString& languageCode, ListCompletion<std::shared_ptr<ZNVeritoneVoice>> completion);
    void fetchAllClipsForCurrentProject(ListCompletion<ZNVeritoneClip> completion);
    void fetchAllClipsForProjectWithID(const QString& projectID, ListCompletion<ZNVeritoneClip> completion);
    void removeClip(const ZNVeritoneClip& clip, ListCompletion<QString> completion);

    // Worker only.
    bool createClipsFor(ZNBlockingRequester& requester, const ZNTTSLine& line, ZNSSMLGenerator& generator,
                        const QString& projectID);
    bool updateClipsFor(ZNBlockingRequester& requester, const ZNVeritoneClip& clip, ZNSSMLGenerator& generator,
                        const QString& projectID);
    bool convertClipToVoice(ZNBlockingRequester& requester, const QString& clipID, const QString& projectID);

    // Main thread; the completion comes there once.
    void requestTextToSpeech(const std::vector<ZNSpokenLine*>& lines, Completion completion) override;
    void previewLines(const std::vector<ZNSpokenLine*>& lines, PreviewCompletion completion);
    // Any thread: the run under way stops at its next request.
    void cancel() { *m_cancelled = true; }

    const ZNError& lastError() const { return m_lastError; }
    QStringList clipIDsToConvert() const { return m_clipIDsToConvert; }

    // The voice configuration of the document (empty without one).
    QJsonObject configuration() const;
    QString configurationPath() const;

private:
    struct PreviewRun;
    static ZNError ttsError(const QString& message);
    QString projectIDOfConfiguration() const;
    void runPasses(std::vector<ZNTTSLine> creates, std::vector<ZNVeritoneClip> updates, QString projectID,
                   QJsonObject configuration, Completion completion);
    void runPreview(std::vector<ZNTTSLine> lines, QString projectID, QJsonObject configuration,
                    PreviewCompletion completion);
    void sleep(double seconds) const;

    UserDefaults& m_defaults;
    std::function<QString()> m_apiKey;
    QPointer<Document> m_document;
    Sleeper m_sleep;
    // Written by the run's worker while the main thread waits for its completion.
    ZNError m_lastError;
    QStringList m_clipIDsToConvert;
    bool m_shouldConvert = false;
    bool m_shouldConvertAll = false;
    std::shared_ptr<std::atomic_bool> m_cancelled = std::make_shared<std::atomic_bool>(false);
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace zn
