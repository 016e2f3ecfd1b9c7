/*
 * Translates the chosen filmed lines in a child context, a copy of the document, on a worker
 * thread. taskMain prepares the translator, resolves the languages, and translates line by line or
 * in groups. The results are only kept in memory until writeKept closes the edit watch and writes
 * them into the copy, leaving out lines the user has edited. When the copy is saved, a check looks
 * for edits made after that; if it refuses, mendRefusedChanges puts the user's texts into the
 * copy, so that saving can be tried again.
 */
#include "LanguageServices/AutomaticTranslation/ZNTranscriptTask.h"

#include "LanguageServices/AutomaticTranslation/ZNBaseTranslator.h"
#include "LanguageServices/AutomaticTranslation/ZNTargetEditWatch.h"
#include "LanguageServices/LanguageServicesLog.h"
#include "LanguageServices/ZNServiceConnection.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNSpokenLine.h"
#include "Platform/ObjectGraph/ObjectContext.h"

#include <QObject>
#include <QThread>

#include <algorithm>

namespace zn {
namespace {

// 60 polls of 0.1 seconds wait about 6 seconds for the languages.
constexpr int kPreparationPolls = 60;
constexpr double kPreparationPollSeconds = 0.1;
constexpr qsizetype kLinesPerGroup = 50;

// "*" stands for a line not translated yet.
bool hasText(const ZNSpokenLine* line)
{
    if (!line)
        return false;
    const QString text = line->scriptText();
    return !text.isEmpty() && text != QLatin1String("*");
}

// Falls back from the language's name to its own code, then to the code given, so a message has
// something to show even for a null language.
QString nameOf(const ZNLanguage* language, const QString& code)
{
    return language ? language->name().value_or(language->code().value_or(code)) : code;
}

ZNError taskError(const QString& message)
{
    return ZNError(QString::fromLatin1(kZNTranslationErrorDomain), kZNTranslationErrorCode, message);
}

// The lines a failed request concerns, as the script shows them: start and source text.
QString namesOfLines(const std::vector<ZNFilmedLine*>& lines, const ZNLanguage* source)
{
    QStringList names;
    for (const ZNFilmedLine* line : lines) {
        const ZNSpokenLine* spoken = line->spokenLineInLanguage(source);
        QString text = spoken ? spoken->nonMarkdownVisibleText().simplified() : QString();
        // A text of 40 characters stays whole; a longer one becomes 39 characters and an ellipsis,
        // 40 in all.
        if (text.size() > 40)
            text = text.left(39) + QChar(0x2026);
        names << QStringLiteral("%1 \u201c%2\u201d").arg(line->startTimeCode(), text);
    }
    return names.join(QStringLiteral(", "));
}

} // namespace

std::unique_ptr<ObjectContext> ZNTranscriptTask::makeChildContext(ObjectContext& main)
{
    std::unique_ptr<ObjectContext> child = ZNBaseTask::makeChildContext(main);
    if (!child)
        return child;
    m_edits = std::make_shared<ZNTargetEditWatch>(main, m_filmedLineIDs, m_targetLanguageCode);
    // Shared by the task and the save check: writeKept fills in the lines it wrote, the check adds
    // the edits it found, and mendRefusedChanges takes them out.
    m_late = std::make_shared<LateEdits>();
    // Checked as the texts are taken in, in the same main-thread step: an edit made after the
    // watch closed, announced or not, is seen there and kept. The watch stays the task's alone,
    // to go on the main thread with its observer.
    child->setSaveCheck([weakEdits = std::weak_ptr(m_edits), late = m_late](ObjectContext& parent) {
        // Once the task has let go of the watch there is nothing left to compare with, and the
        // check lets the save pass.
        const std::shared_ptr<ZNTargetEditWatch> edits = weakEdits.lock();
        if (!edits)
            return true;
        const std::lock_guard hold(late->lock);
        auto changed = edits->changedNow(parent, late->written);
        late->found.insert(late->found.end(), changed.begin(), changed.end());
        // The watch takes over each text it reports, so after mending, the next save is refused
        // only for a still newer edit.
        return changed.empty();
    });
    return child;
}

// Gives the line in the task's own copy, not the document's; null when there is no copy or the id
// is not a filmed line.
ZNFilmedLine* ZNTranscriptTask::filmedLine(const ObjectId& id) const
{
    ObjectContext* context = childManagedObjectContext();
    return context ? dynamic_cast<ZNFilmedLine*>(context->objectWithId(id)) : nullptr;
}

// A later error replaces an earlier one, while a null error leaves the last one standing. A run
// with several failures thus reports the last.
void ZNTranscriptTask::keepError(const ZNError& error)
{
    if (!error.isNull())
        setLastError(error);
}

void ZNTranscriptTask::pauseAfter(std::size_t index)
{
    // At least 1, as the modulo below would otherwise divide by zero for a provider that sets no
    // pauses. With 2, the indexes 0, 1, 2, 3 wait short, long, short, long; with 1, every wait is
    // the long one.
    const uint every = std::max(1u, m_translator->numberOfRequestsForLongPauses());
    const double seconds = index % every == every - 1 ? m_translator->longPauseBetweenRequests()
                                                      : m_translator->shortPauseBetweenRequests();
    if (m_sleep)
        m_sleep(seconds);
    else if (seconds > 0)
        QThread::usleep(static_cast<unsigned long>(seconds * 1e6));
}

bool ZNTranscriptTask::prepare()
{
    if (!m_translator->isPrepared()) {
        updateMessage(QObject::tr("Prepare translation service..."));
        m_translator->prepareTranslator();
        // prepareTranslator may return before the languages have come, so the flag is polled.
        // Cancelling ends the wait early.
        for (int poll = 0; poll < kPreparationPolls && !m_translator->isPrepared() && !cancelled(); ++poll) {
            if (m_sleep)
                m_sleep(kPreparationPollSeconds);
            else
                QThread::msleep(static_cast<unsigned long>(kPreparationPollSeconds * 1000));
        }
    }
    if (!m_translator->isPrepared()) {
        setLastError(
            taskError(QObject::tr("Cannot prepare the translation service. Please check the API key and try later.")));
        return false;
    }
    ObjectContext* context = childManagedObjectContext();
    // Looked up in the copy's context, because they are used to find the spoken lines of filmed
    // lines from that same context.
    m_fromLang = ZNLanguage::languageWithCode(m_sourceLanguageCode, context);
    m_toLang = ZNLanguage::languageWithCode(m_targetLanguageCode, context);
    const std::optional<QString> from = m_translator->closestSourceLanguageCodeOf(m_sourceLanguageCode);
    if (!from) {
        setLastError(taskError(QObject::tr("The source language (%1) is not supported by the service provider yet.")
                                   .arg(nameOf(m_fromLang, m_sourceLanguageCode))));
        return false;
    }
    const std::optional<QString> to = m_translator->closestTargetLanguageCodeOf(m_targetLanguageCode);
    if (!to) {
        setLastError(
            taskError(QObject::tr("The source language (%1) cannot be translated to the target language (%2) by the "
                                  "service provider yet.")
                          .arg(nameOf(m_fromLang, m_sourceLanguageCode), nameOf(m_toLang, m_targetLanguageCode))));
        return false;
    }
    // From here on two kinds of code are in use: these are the provider's and go into requests,
    // while the project's own serve for lookups and messages.
    m_transcriptFrom = *from;
    m_transcriptTo = *to;
    return true;
}

bool ZNTranscriptTask::taskMain()
{
    // Clears the error of an earlier run, so that one found afterwards belongs to this run.
    setLastError(ZNError());
    if (!m_translator || !childManagedObjectContext())
        return false;
    if (!prepare())
        return false;
    updateMessage(QObject::tr("Transcript from %1 to %2...")
                      .arg(nameOf(m_fromLang, m_sourceLanguageCode), nameOf(m_toLang, m_targetLanguageCode)));
    ZNBlockingRequester requester([this] { return cancelled(); });
    if (m_translator->canTranslateMultipleLines())
        groupedRun(requester);
    else
        lineRun(requester);
    // Reached after a cancelled run too: what was translated before cancelling is still written
    // into the copy.
    writeKept();
    updateProgress(1.0);
    return !cancelled();
}

// Nothing is written during the run, so an edit the user makes up to its end can still keep a
// translation out.
void ZNTranscriptTask::keep(ZNFilmedLine* line, const QString& translation)
{
    m_translations.emplace_back(line, translation);
}

void ZNTranscriptTask::writeKept()
{
    std::vector<ObjectId> edited;
    if (m_edits)
        edited = m_edits->close();
    if (m_beforeWriting)
        m_beforeWriting();
    std::vector<ObjectId> written;
    // Lines edited during the run are skipped, so their translations are dropped.
    for (const auto& [line, translation] : m_translations)
        if (std::find(edited.begin(), edited.end(), line->objectId()) == edited.end()) {
            write(line, translation);
            written.push_back(line->objectId());
        }
    m_translations.clear();
    if (m_late) {
        const std::lock_guard hold(m_late->lock);
        // The save check compares only these lines, since the run has not overwritten the others.
        m_late->written = std::move(written);
    }
}

bool ZNTranscriptTask::mendRefusedChanges()
{
    std::vector<std::pair<ObjectId, QString>> found;
    if (m_late) {
        const std::lock_guard hold(m_late->lock);
        // Swapping empties the shared list, so the next call sees only edits found after this one.
        found.swap(m_late->found);
    }
    // The user's text goes back over the run's, as the user left it.
    for (const auto& [id, text] : found)
        write(filmedLine(id), text);
    // False means that no late edit was found, so there was nothing to mend. If a line was found
    // twice, its later text has been written last and stays.
    return !found.empty();
}

// A missing line or target spoken line is passed over without an error. Both the run's
// translations and the user's restored texts are written through here.
void ZNTranscriptTask::write(ZNFilmedLine* line, const QString& translation) const
{
    ZNSpokenLine* target = line ? line->spokenLineInLanguage(m_toLang) : nullptr;
    if (!target)
        return;
    target->setScriptText(translation);
    target->updateWordListEndTimeChangeAllowed(false);
}

void ZNTranscriptTask::lineRun(ZNBlockingRequester& requester)
{
    const std::size_t count = m_filmedLineIDs.size();
    for (std::size_t i = 0; i < count; ++i) {
        ZNFilmedLine* line = filmedLine(m_filmedLineIDs[i]);
        ZNSpokenLine* source = line ? line->spokenLineInLanguage(m_fromLang) : nullptr;
        ZNSpokenLine* target = line ? line->spokenLineInLanguage(m_toLang) : nullptr;
        // A line that already has its translation costs neither a request nor a pause.
        if (!m_overwritePreviousTranslation && hasText(target))
            continue;
        // Read once before the request, so that a run already cancelled sends nothing more, yet
        // still leaves through the common end of the loop.
        const bool stop = cancelled();
        if (!stop && hasText(source) && target) {
            const Expected<QString> translation = m_translator->translationFor(
                requester, source->nonMarkdownVisibleText(), m_transcriptFrom, m_transcriptTo);
            // One failed line does not end the run; the next lines are still tried. An error that
            // comes with cancelling is not reported, as the user asked for the stop.
            if (translation)
                keep(line, *translation);
            else if (!cancelled())
                keepError(translation.error());
        }
        pauseAfter(i);
        updateProgress(double(i + 1) / double(count));
        if (stop || cancelled())
            return;
    }
}

void ZNTranscriptTask::groupedRun(ZNBlockingRequester& requester)
{
    const std::vector<std::vector<ZNFilmedLine*>> groups = filmedLineGroups();
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const bool stop = cancelled();
        if (!stop) {
            QStringList texts;
            // The source line needs no null check here: filmedLineGroups takes in only lines whose
            // source has text.
            for (ZNFilmedLine* line : groups[g])
                texts.append(line->spokenLineInLanguage(m_fromLang)->nonMarkdownVisibleText());
            Expected<QStringList> translations =
                m_translator->translationsFor(requester, texts, m_transcriptFrom, m_transcriptTo);
            // Matched to the lines by place: an answer of another length matches none of them.
            if (translations && translations->size() != texts.size())
                translations = unexpected(taskError(QObject::tr("The translation service answered %1 translations "
                                                                "for %2 lines.")
                                                        .arg(translations->size())
                                                        .arg(texts.size())));
            if (translations) {
                for (std::size_t k = 0; k < groups[g].size(); ++k) {
                    ZNFilmedLine* line = groups[g][k];
                    // The groups also contain lines that already have a translation. They are sent
                    // with the rest, and unless overwriting is on, their answers are dropped here.
                    if (m_overwritePreviousTranslation || !hasText(line->spokenLineInLanguage(m_toLang)))
                        keep(line, translations->at(qsizetype(k)));
                }
            } else if (!cancelled()) {
                ZNError error = translations.error();
                // keepError ignores a null error, so a failure without details is given a real one
                // that can carry the names of the lines.
                if (error.isNull())
                    error = taskError(QString());
                error.message = QObject::tr("%1 These lines were not translated: %2")
                                    .arg(error.message, namesOfLines(groups[g], m_fromLang))
                                    .trimmed();
                keepError(error);
            }
        }
        pauseAfter(g);
        // Counts groups, not lines: after the third of four groups the progress is 0.75.
        updateProgress(double(g + 1) / double(groups.size()));
        if (stop || cancelled())
            return;
    }
}

// Packs lines in their given order, closing a group when the next line would bring it to the limit
// or it already has 50 lines. With a limit of 100, texts of 60, 30 and 20 characters give one
// group of the first two and another of the third. The limit itself is not reached: 60 and 40 are
// split.
std::vector<std::vector<ZNFilmedLine*>> ZNTranscriptTask::filmedLineGroups() const
{
    const qsizetype limit = m_translator ? qsizetype(m_translator->characterLimit()) : 0;
    std::vector<std::vector<ZNFilmedLine*>> groups;
    std::vector<ZNFilmedLine*> open;
    qsizetype characters = 0;
    for (const ObjectId& id : m_filmedLineIDs) {
        ZNFilmedLine* line = filmedLine(id);
        if (!line)
            continue;
        ZNSpokenLine* source = line->spokenLineInLanguage(m_fromLang);
        const qsizetype c = hasText(source) ? source->scriptText().size() : 0;
        // With a limit of 0 this never holds, so each line gets a group of its own. A line longer
        // than the limit also ends up alone, as it is not cut.
        if (characters + c < limit && qsizetype(open.size()) < kLinesPerGroup) {
            characters += c;
        } else {
            if (!open.empty())
                groups.push_back(std::move(open));
            // A vector that was moved from has unspecified contents, so it is emptied before it is
            // used again.
            open.clear();
            characters = c;
        }
        // Lines without source text, or with only "*", join no group.
        if (c > 0)
            open.push_back(line);
    }
    // The last group is still open when the lines run out.
    if (!open.empty())
        groups.push_back(std::move(open));
    return groups;
}

} // namespace zn
