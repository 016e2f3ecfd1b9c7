/*
 * Picks one of two translation providers by the index stored in the application's features and
 * gives the script editor a run it can start. Both providers are made once in the constructor,
 * while the index is read again at each call, so a new choice reaches the next task and leaves a
 * task already made with its old provider. A request goes through taskFor, which has
 * transcriptTaskFor fill a task and wraps it in a handle; starting the handle adds the overwrite
 * choice and the completion.
 */
#include "LanguageServices/AutomaticTranslation/ZNTranscriptionServiceFront.h"

#include "Common/ServiceProviders/ZNApplicationFeature.h"
#include "Document/Document.h"
#include "LanguageServices/AutomaticTranslation/ZNGoogleCloudTranslationTranslator.h"
#include "LanguageServices/AutomaticTranslation/ZNTranscriptTask.h"
#include "LanguageServices/AutomaticTranslation/ZNXL8SkrollTranslator.h"
#include "Platform/UserDefaults.h"

namespace zn {
namespace {

// The script editor's handle on one run.
class TranscriptRun final : public ZNTranscriptionTask {
public:
    explicit TranscriptRun(std::shared_ptr<ZNTranscriptTask> task) : m_task(std::move(task)) { }
    void start(bool overwrite, std::function<void(std::optional<ZNError>)> completion) override
    {
        // Both settings go in before start, because the task works in the background and could
        // otherwise run or end without them.
        m_task->setOverwritePreviousTranslation(overwrite);
        m_task->setCompletionBlock([completion = std::move(completion)](bool, const ZNError& error) {
            // A run that went on past failed requests succeeds and still reports the last one.
            completion(error.isNull() ? std::nullopt : std::optional<ZNError>(error));
        });
        m_task->start();
    }

private:
    std::shared_ptr<ZNTranscriptTask> m_task;
};

} // namespace

// Keys are handed over as functions instead of strings, so a key entered later can be found
// without making the translators again. The functions hold a reference to the features, which must
// therefore outlive the translators, even those a task still shares.
ZNTranscriptionServiceFront::ZNTranscriptionServiceFront(ZNApplicationFeature& features, UserDefaults& defaults)
    : m_features(features), m_google(std::make_shared<ZNGoogleCloudTranslationTranslator>(
                                defaults, [&features] { return features.googleCloudTranslationAPIKey(); })),
      m_xl8(std::make_shared<ZNXL8SkrollTranslator>(defaults, [&features] { return features.skrollDecryptedAPIKey(); }))
{
    if (m_features.canUseGoogleCloudTranslation())
        m_google->prepareTranslator();
}

ZNTranscriptionServiceFront::~ZNTranscriptionServiceFront() = default;

ZNTranscriptionServiceFront& ZNTranscriptionServiceFront::sharedInstance()
{
    // The first caller runs the whole constructor on its own thread, including any preparation of
    // Google; a second thread arriving meanwhile waits for it.
    static ZNTranscriptionServiceFront front(ZNApplicationFeature::sharedInstance(), UserDefaults::standard());
    return front;
}

void ZNTranscriptionServiceFront::registerService()
{
    providePart(kZNTranscriptionService, &sharedInstance());
}

std::shared_ptr<ZNBaseTranslator> ZNTranscriptionServiceFront::currentTranslator() const
{
    // The numbers are positions in the provider list shown in the settings window, so reordering
    // that list means changing them here and in canTranscript.
    switch (m_features.indexOfSelectedTranslationServiceProvider()) {
    case 1:
        return m_google;
    case 2:
        return m_xl8;
    default:
        return nullptr;
    }
}

bool ZNTranscriptionServiceFront::canTranscript() const
{
    // Asks whether the chosen provider is usable, which currentTranslator does not check.
    switch (m_features.indexOfSelectedTranslationServiceProvider()) {
    case 1:
        return m_features.canUseGoogleCloudTranslation();
    case 2:
        return m_features.canUseXL8SkrollTranslation();
    default:
        return false;
    }
}

std::shared_ptr<ZNTranscriptTask> ZNTranscriptionServiceFront::transcriptTaskFor(Document& document,
                                                                                 const std::vector<ObjectId>& lines,
                                                                                 const QString& fromLanguage,
                                                                                 const QString& toLanguage)
{
    if (lines.empty() || fromLanguage.isEmpty() || toLanguage.isEmpty())
        return nullptr;
    std::shared_ptr<ZNBaseTranslator> translator = currentTranslator();
    if (!translator)
        return nullptr;
    auto task = std::make_shared<ZNTranscriptTask>(&document);
    task->setSourceLanguageCode(fromLanguage);
    task->setTargetLanguageCode(toLanguage);
    task->setTranslator(std::move(translator));
    task->setFilmedLineIDs(lines);
    return task;
}

std::unique_ptr<ZNTranscriptionTask> ZNTranscriptionServiceFront::taskFor(Document& document,
                                                                          const std::vector<ObjectId>& lines,
                                                                          const QString& fromLanguage,
                                                                          const QString& toLanguage)
{
    std::shared_ptr<ZNTranscriptTask> task = transcriptTaskFor(document, lines, fromLanguage, toLanguage);
    // Without this, the caller would get a handle whose start dereferences a null task.
    if (!task)
        return nullptr;
    return std::make_unique<TranscriptRun>(std::move(task));
}

} // namespace zn
