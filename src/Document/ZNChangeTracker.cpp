#include "Document/ZNChangeTracker.h"

#include "Document/DocumentLog.h"
#include "Document/detail/DocumentSupport.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNDetectionSymbol.h"
#include "Models/ZNMediaFile.h"
#include "Models/ZNProject.h"
#include "Models/ZNScriptNode.h"
#include "Models/ZNTimelineMarker.h"
#include "Models/ZNWaveFormData.h"
#include "Platform/ObjectGraph/ObjectContext.h"

#include <optional>
#include <vector>

namespace zn {

namespace {

const QString kModifiedAfterSync = QStringLiteral("modifiedAfterSync");

// How an entity carries the mark: not at all, under one of the models' keys (read and set by
// slot), or only by name (an entity the keys below do not cover).
struct MarkKey {
    bool carried = false;
    const Attribute<bool>* key = nullptr;
};

MarkKey markKeyOf(const EntityDescription& entity)
{
    for (const Attribute<bool>* key :
         {&ZNScriptNode::ModifiedAfterSync, &ZNCharacter::ModifiedAfterSync, &ZNMediaFile::ModifiedAfterSync,
          &ZNWaveFormData::ModifiedAfterSync, &ZNTimelineMarker::ModifiedAfterSync,
          &ZNDetectionSymbol::ModifiedAfterSync, &ZNProject::ModifiedAfterSync})
        if (entity.slotOf(*key) >= 0)
            return {true, key};
    return {entity.attribute(kModifiedAfterSync) != nullptr, nullptr};
}

void markModified(const ObjectList& objects)
{
    // Which kinds carry the mark is looked up once per kind: an import brings hundreds of
    // thousands of objects, most of them words without one.
    std::vector<std::optional<MarkKey>> marks; // by entity index
    for (ManagedObject* o : objects) {
        if (!o || o->isDeleted())
            continue;
        const auto kind = static_cast<std::size_t>(o->entity().index());
        if (kind >= marks.size())
            marks.resize(kind + 1);
        if (!marks[kind])
            marks[kind] = markKeyOf(o->entity());
        const MarkKey& mark = *marks[kind];
        if (!mark.carried)
            continue;
        if (mark.key) {
            if (!o->get(*mark.key).value_or(false))
                o->set(*mark.key, std::optional<bool>(true));
        } else if (!o->primitiveValue(kModifiedAfterSync).toBool()) {
            o->setValue(kModifiedAfterSync, true);
        }
    }
}

} // namespace

ZNChangeTracker::ZNChangeTracker(ObjectContext& context, std::function<ZNProject*()> project)
    : m_context(context), m_project(std::move(project))
{
}

void ZNChangeTracker::managedObjectContextDidChange(const ObjectChanges* changes)
{
    if (!changes || (changes->inserted.isEmpty() && changes->updated.isEmpty() && changes->deleted.isEmpty())) {
        qCDebug(lcDocument) << "No userinfo...";
        return;
    }
    if (m_syncronising || m_storingViewState)
        return;
    ZNProject* project = m_project ? m_project() : nullptr;
    if (!project || project->isDeleted())
        return;
    // The marks are bookkeeping, not edits of the user: they must not become undo steps of
    // their own (the change notification comes a turn after the edit, in a group of its own).
    detail::UndoRegistrationPause pause(m_context.undoManager());
    // Nor do they make the project edited: undone back to its saved state, it is not, marks or no.
    BookkeepingChanges bookkeeping(m_context);
    const qint64 last = project->lastSynchronisedLocalVersion().value_or(0);
    if (project->justSynchronisedWithCloud().value_or(false)) {
        project->setJustSynchronisedWithCloud(false);
        project->setLocalVersion(last + 1);
        qCInfo(lcDocument) << "*** Local version incresed from" << last << "to" << last + 1 << "!";
        return;
    }
    markModified(changes->updated);
    markModified(changes->inserted);
    const qint64 local = project->localVersion().value_or(0);
    if (last == local) {
        project->setPrimitive(ZNProject::LocalVersion, std::optional<qint64>(last + 1));
        qCDebug(lcDocument) << "*** Update local version =" << local << "->" << last + 1;
    }
}

void ZNChangeTracker::managedObjectContextDidSave(const std::function<void()>& reloadTimelines)
{
    if (m_syncronising && reloadTimelines)
        reloadTimelines();
    setSyncronising(false);
}

void ZNChangeTracker::setSyncronising(bool syncronising)
{
    const bool ended = m_syncronising && !syncronising;
    m_syncronising = syncronising;
    if (!ended)
        return;
    ZNProject* project = m_project ? m_project() : nullptr;
    if (project && project->justSynchronisedWithCloud().value_or(false)) {
        qCInfo(lcDocument) << "*** Just synched!";
        project->setPrimitive(ZNProject::JustSynchronisedWithCloud, std::optional<bool>(false));
    }
}

void ZNChangeTracker::resetLocalModificationFlags()
{
    if (!m_syncronising) {
        qCWarning(lcDocument) << "Modification marks are reset only while synchronising";
        return;
    }
    for (const char* name : {"ZNScriptNode", "ZNTimelineMarker", "ZNCharacter", "ZNMediaFile", "ZNWaveFormData"}) {
        FetchRequest request;
        request.entityName = QString::fromLatin1(name);
        if (!m_context.model().entity(request.entityName)) {
            qCWarning(lcDocument) << "No entity" << request.entityName << "to reset";
            continue;
        }
        for (ManagedObject* o : m_context.fetch(request))
            if (o->primitiveValue(kModifiedAfterSync).toBool())
                o->setPrimitiveValue(kModifiedAfterSync, false);
    }
    if (ZNProject* project = m_project ? m_project() : nullptr)
        project->setPrimitive(ZNProject::ModifiedAfterSync, std::optional<bool>(false));
}

} // namespace zn
