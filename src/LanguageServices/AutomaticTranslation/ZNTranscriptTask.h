#pragma once

#include "BackgroundTask/ZNBaseTask.h"
#include "Platform/ObjectGraph/ObjectId.h"

#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace zn {

class ObjectContext;
class ZNBaseTranslator;
class ZNBlockingRequester;
class ZNFilmedLine;
class ZNLanguage;
class ZNTargetEditWatch;

// Translates the texts of filmed lines from one project language into another, in the
// background, and writes them into the lines' spoken lines of the target language. Nothing
// reaches the project unless the run ends without being cancelled, and a line whose target text
// the user changed while it ran keeps the user's text.
class ZNTranscriptTask : public ZNBaseTask {
public:
    // Sleeps the worker for the given seconds (tests count instead).
    using Sleeper = std::function<void(double seconds)>;

    using ZNBaseTask::ZNBaseTask;

    // In the order of the requests.
    void setFilmedLineIDs(std::vector<ObjectId> ids) { m_filmedLineIDs = std::move(ids); }
    const std::vector<ObjectId>& filmedLineIDs() const { return m_filmedLineIDs; }
    void setSourceLanguageCode(const QString& code) { m_sourceLanguageCode = code; }
    void setTargetLanguageCode(const QString& code) { m_targetLanguageCode = code; }
    void setTranslator(std::shared_ptr<ZNBaseTranslator> translator) { m_translator = std::move(translator); }
    // Lines whose target already has a text are translated again only when set.
    void setOverwritePreviousTranslation(bool on) { m_overwritePreviousTranslation = on; }
    void setSleeper(Sleeper sleeper) { m_sleep = std::move(sleeper); }
    // Worker, once the lines edited meanwhile are known and before the run's texts are written
    // (tests edit there).
    void setBeforeWriting(std::function<void()> hook) { m_beforeWriting = std::move(hook); }

    bool taskMain() override;
    // Batches of at most 50 lines with source text, under the translator's character limit
    // unless one line alone reaches it. Worker thread, on the child context.
    std::vector<std::vector<ZNFilmedLine*>> filmedLineGroups() const;

protected:
    std::unique_ptr<ObjectContext> makeChildContext(ObjectContext& main) override;
    bool mendRefusedChanges() override;

private:
    bool prepare();
    void lineRun(ZNBlockingRequester& requester);
    void groupedRun(ZNBlockingRequester& requester);
    void pauseAfter(std::size_t index);
    // Keeps a translation for the end of the run, when the lines edited meanwhile are known.
    void keep(ZNFilmedLine* line, const QString& translation);
    void writeKept();
    void write(ZNFilmedLine* line, const QString& translation) const;
    void keepError(const ZNError& error);
    ZNFilmedLine* filmedLine(const ObjectId& id) const;

    std::vector<ObjectId> m_filmedLineIDs;
    QString m_sourceLanguageCode;
    QString m_targetLanguageCode;
    std::shared_ptr<ZNBaseTranslator> m_translator;
    bool m_overwritePreviousTranslation = false;
    Sleeper m_sleep;

    // Worker only, during the run.
    ZNLanguage* m_fromLang = nullptr;
    ZNLanguage* m_toLang = nullptr;
    QString m_transcriptFrom;
    QString m_transcriptTo;
    std::vector<std::pair<ZNFilmedLine*, QString>> m_translations;
    std::shared_ptr<ZNTargetEditWatch> m_edits; // made on the main thread at start
    // A line edited after the watch closed, until its edit reaches the task's copy: what the run
    // wrote, and the edits the save's check found on the main thread, with their texts.
    struct LateEdits {
        std::mutex lock;
        std::vector<ObjectId> written;
        std::vector<std::pair<ObjectId, QString>> found;
    };
    std::shared_ptr<LateEdits> m_late;
    std::function<void()> m_beforeWriting;
};

} // namespace zn
