/*
 * Remembers the target texts as a translation run starts and reports which of them have changed
 * since. The constructor takes the snapshot and registers an observer, which collects announced
 * edits until close() ends the collecting. changedNow() needs no announcement: it compares the
 * snapshot with the document directly. The snapshot belongs to the main thread and has no lock;
 * the list of edits and the closed flag cross threads and are guarded by one.
 */
#include "LanguageServices/AutomaticTranslation/ZNTargetEditWatch.h"

#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNSpokenLine.h"
#include "Platform/ObjectGraph/ObjectContext.h"

#include <algorithm>

namespace zn {

ZNTargetEditWatch::ZNTargetEditWatch(ObjectContext& main, const std::vector<ObjectId>& filmedLineIDs,
                                     const QString& targetCode)
    : m_state(std::make_shared<State>())
{
    // Looked up as the run does, but not made: a language the project lacks has no line the
    // user could edit.
    QString underscored = targetCode;
    underscored.replace(QLatin1Char('-'), QLatin1Char('_'));
    const ZNLanguage* target = nullptr;
    // The code is tried as given first, then with underscores: "pt-BR", then "pt_BR".
    for (const QString& code : {targetCode, underscored}) {
        const auto found = main.fetch<ZNLanguage>(
            [&code](const ZNLanguage& l) { return l.code() && l.code()->compare(code, Qt::CaseInsensitive) == 0; },
            {SortDescriptor::by(ZNLanguage::Code)}, 1);
        if (!found.empty()) {
            target = found.front();
            break;
        }
    }
    // With no snapshot and no observer, close() and changedNow() both answer with empty lists.
    if (!target)
        return;
    for (const ObjectId& id : filmedLineIDs) {
        const auto* line = dynamic_cast<const ZNFilmedLine*>(main.objectWithId(id));
        if (const ZNSpokenLine* spoken = line ? line->spokenLineInLanguage(target) : nullptr)
            m_state->watched.insert(spoken, {id, spoken->objectId(), spoken->scriptText()});
    }
    // The text is compared, not the change itself: a line retimed meanwhile is still translated.
    m_observer = ScopedObserver(NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(kObjectsDidChangeNotification), &main, [state = m_state](const Notification& n) {
            const ObjectChanges changes = ObjectChanges::from(n);
            std::vector<ObjectId> edited;
            for (const ManagedObject* object : changes.updated) {
                const auto found = state->watched.constFind(object);
                if (found == state->watched.constEnd())
                    continue;
                // The cast holds because only spoken lines are ever put into the map.
                if (static_cast<const ZNSpokenLine*>(object)->scriptText() != found->text)
                    edited.push_back(found->filmedLine);
            }
            // The map is keyed by address, and a later object could be created at the address of a
            // deleted one and be mistaken for it.
            for (const ManagedObject* object : changes.deleted)
                if (const auto found = state->watched.constFind(object); found != state->watched.constEnd())
                    state->watched.erase(found);
            if (edited.empty())
                return;
            // The snapshot text is not updated here, so a line edited twice can stand in the list
            // twice.
            const std::lock_guard hold(state->lock);
            if (!state->closed)
                state->edited.insert(state->edited.end(), edited.begin(), edited.end());
        }));
}

ZNTargetEditWatch::~ZNTargetEditWatch() = default;

std::vector<ObjectId> ZNTargetEditWatch::close()
{
    const std::lock_guard hold(m_state->lock);
    // Set under the lock that the observer appends under, so an edit is either in this answer or
    // not collected at all.
    m_state->closed = true;
    return m_state->edited;
}

std::vector<std::pair<ObjectId, QString>> ZNTargetEditWatch::changedNow(ObjectContext& main,
                                                                        const std::vector<ObjectId>& filmedLines)
{
    std::vector<std::pair<ObjectId, QString>> changed;
    for (State::Watched& watched : m_state->watched) {
        if (std::find(filmedLines.begin(), filmedLines.end(), watched.filmedLine) == filmedLines.end())
            continue;
        const auto* spoken = dynamic_cast<const ZNSpokenLine*>(main.objectWithId(watched.spokenLine));
        if (!spoken || spoken->scriptText() == watched.text)
            continue;
        // The new text becomes the one to compare with, so the same edit is not reported a second
        // time.
        watched.text = spoken->scriptText();
        changed.emplace_back(watched.filmedLine, watched.text);
    }
    return changed;
}

} // namespace zn
