/*
 * Applies a list of proposed repairs one after another in the task's child context. Each item's
 * object is looked up by id and cast to a spoken and a filmed line, and the fix option then
 * decides which of the two it needs; an item whose object is missing, deleted or of the other kind
 * is passed over. Cancelling is checked before each item and ends the task with false.
 */
#include "Document/ZNProjectFixingTask.h"

#include "Document/DocumentLog.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNSpokenLine.h"
#include "Models/ZNWord.h"
#include "Platform/ObjectGraph/ObjectContext.h"

namespace zn {

namespace {

// Takes the text from the script, or from the old words if the script is blank or just "*", and
// makes the word list anew from it. A script of "*" over the words "Good" and "day" with a blank
// as delimiter becomes "Good day"; with no named words it stays "*".
void rebuildWords(ZNSpokenLine& line)
{
    QString text = line.scriptText().trimmed();
    if (text.isEmpty() || text == QLatin1String("*")) {
        QStringList names;
        for (const ZNWord* word : line.sortedWordList()) {
            const QString name = word->name().value_or(QString());
            if (!name.trimmed().isEmpty())
                names << name;
        }
        const ZNLanguage* language = line.language();
        // The blank is used only if there is no language or its delimiter is unset; a delimiter
        // set to an empty string joins the words without a gap.
        const QString joined =
            names.join(language ? language->delimiter().value_or(QStringLiteral(" ")) : QStringLiteral(" "));
        qCInfo(lcDocument).noquote()
            << QStringLiteral("Stinrg is nil (%1) so try to retrive from words -> %2").arg(line.scriptText(), joined);
        text = joined;
    }
    // The old words may go only now, as their names could have been the sole source of the text.
    line.removeAllWords();
    line.setScriptText(text.isEmpty() ? QStringLiteral("*") : text);
    line.updateWordListEndTimeChangeAllowed(false);
}

} // namespace

ZNProjectFixingTask::ZNProjectFixingTask(ZNTaskDocument* document) : ZNBaseTask(document)
{
}

bool ZNProjectFixingTask::taskMain()
{
    updateMessage(QStringLiteral("Fixing invalid script lines..."));
    updateProgress(0.0);
    ObjectContext* context = childManagedObjectContext();
    const std::vector<ZNLanguage*> languages = ZNLanguage::allProjectLanguagesInContext(context);
    const qint64 count = static_cast<qint64>(m_sortedFixItems.size());
    qCInfo(lcDocument).noquote() << QStringLiteral("%1 fixing").arg(count);
    for (qint64 i = 0; i < count; ++i) {
        if (cancelled())
            return false;
        const ZNProjectFixItem& item = m_sortedFixItems[static_cast<size_t>(i)];
        ManagedObject* target = context->objectWithId(item.targetObjectID);
        auto* spoken = dynamic_cast<ZNSpokenLine*>(target);
        auto* filmed = dynamic_cast<ZNFilmedLine*>(target);
        // Clearing both pointers makes every case below skip a deleted object while progress still
        // counts the item.
        if (target && target->isDeleted())
            spoken = nullptr, filmed = nullptr;
        switch (item.fixOption) {
        case ZNProjectFixWordTimings:
            if (spoken)
                spoken->resetWordTimesByWordLength();
            break;
        case ZNProjectFixWords:
        case ZNProjectFixWordsAndTimings:
            if (spoken) {
                rebuildWords(*spoken);
                // Times are reset after the rebuild, since resetting them earlier would work on
                // words that are then removed.
                if (item.fixOption == ZNProjectFixWordsAndTimings)
                    spoken->resetWordTimesByWordLength();
            }
            break;
        case ZNProjectFixMissingSpokenLines:
            if (filmed) {
                const QString name = filmed->name().value_or(QString()).trimmed();
                // Must be read before the update below, which can add spoken lines. The filmed
                // line's name is filled in as text only where there were none, so existing scripts
                // are not overwritten.
                const bool hadNone = filmed->spokenLines().empty();
                filmed->updateSpokenLinesWithLanguageList(languages);
                if (hadNone && !name.isEmpty()) {
                    for (ZNSpokenLine* line : filmed->spokenLines()) {
                        line->setScriptText(name);
                        line->updateWordListEndTimeChangeAllowed(false);
                    }
                }
            }
            break;
        default:
            break;
        }
        updateProgressWithItemIndexReportInterval(i, count, 1.0, 0.0, 5);
    }
    return true;
}

} // namespace zn
