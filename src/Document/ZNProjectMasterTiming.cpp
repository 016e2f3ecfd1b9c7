#include "Document/ZNProjectMasterTiming.h"

#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Platform/ObjectGraph/ObjectContext.h"

namespace zn {

namespace {

ZNProject* projectOf(ObjectContext& context)
{
    const auto projects = context.fetch<ZNProject>({}, {}, 1);
    return projects.empty() ? nullptr : projects.front();
}

} // namespace

std::shared_ptr<const ZNProjectMasterTiming> ZNProjectMasterTiming::shared()
{
    static const auto timing = std::make_shared<const ZNProjectMasterTiming>();
    return timing;
}

std::optional<ZNMasterTimingValues> ZNProjectMasterTiming::read(ObjectContext& context) const
{
    const ZNProject* p = projectOf(context);
    if (!p)
        return std::nullopt;
    return ZNMasterTimingValues{p->masterFrameRate(),         p->masterDropFrames(),
                                p->masterAsFeetAndFrames(),   p->pullUp().value_or(false),
                                p->pullDown().value_or(false), p->masterStartOffsetTime()};
}

void ZNProjectMasterTiming::write(ObjectContext& context, const ZNMasterTimingValues& v) const
{
    ZNProject* p = projectOf(context);
    if (!p)
        return;
    if (p->masterFrameRate() != v.frameRate)
        p->setMasterFrameRate(v.frameRate);
    if (p->masterDropFrames() != v.dropFrames)
        p->setMasterDropFrames(v.dropFrames);
    if (p->masterAsFeetAndFrames() != v.asFeetAndFrames)
        p->setMasterAsFeetAndFrames(v.asFeetAndFrames);
    if (p->pullDown().value_or(false) != v.pullDown)
        p->setPullDown(v.pullDown);
    if (p->pullUp().value_or(false) != v.pullUp)
        p->setPullUp(v.pullUp);
    if (p->masterStartOffsetTime() != v.startOffsetTime)
        p->setMasterStartOffsetTime(v.startOffsetTime);
}

void ZNProjectMasterTiming::reloadTimeCodeOption(ObjectContext& context) const
{
    if (ZNProject* p = projectOf(context))
        p->needsToReloadTimeCodeOption();
}

void ZNProjectMasterTiming::refreshAfterTask(ObjectContext& mainContext) const
{
    ZNTaskRefreshProgress progress;
    refreshAfterTaskStep(mainContext, progress, std::nullopt);
}

// Scene by scene: the scenes are those of the start; one deleted or gone since is passed over,
// one added since was made here and needs none. The filmed-line caches are dropped at the start
// and again at the end, so that no read between steps keeps a list from before the task.
bool ZNProjectMasterTiming::startRefresh(ObjectContext& mainContext, ZNTaskRefreshProgress& progress)
{
    progress.started = true;
    ZNProject* p = projectOf(mainContext);
    if (!p)
        return false;
    p->reloadTimeCodeOptionLeavingScenes();
    p->reloadFilmedLines();
    for (const ZNScene* scene : p->allScenes())
        progress.pieces.push_back(scene->objectId());
    progress.next = 0;
    return true;
}

bool ZNProjectMasterTiming::refreshAfterTaskStep(ObjectContext& mainContext, ZNTaskRefreshProgress& progress,
                                                 std::optional<std::chrono::steady_clock::time_point> deadline) const
{
    if (!progress.started && !startRefresh(mainContext, progress))
        return true;
    for (bool first = true; progress.next < progress.pieces.size();) {
        const std::size_t place = progress.next++;
        if (place < progress.doneAhead.size() && progress.doneAhead[place])
            continue;
        if (!first && deadline && std::chrono::steady_clock::now() >= *deadline) {
            --progress.next;
            return false;
        }
        auto* scene = dynamic_cast<ZNScene*>(mainContext.objectWithId(progress.pieces[place]));
        if (!scene || scene->isDeleted())
            continue;
        first = false;
        scene->refreshCountsTimeCodesAndNoteColour();
    }
    if (ZNProject* p = projectOf(mainContext))
        p->reloadFilmedLines();
    return true;
}

void ZNProjectMasterTiming::refreshPieceAhead(ObjectContext& mainContext, ZNTaskRefreshProgress& progress,
                                              const ObjectId& piece) const
{
    if (!progress.started && !startRefresh(mainContext, progress))
        return;
    if (progress.placeOf.empty()) {
        progress.doneAhead.assign(progress.pieces.size(), false);
        for (std::size_t i = 0; i < progress.pieces.size(); ++i)
            progress.placeOf.emplace(progress.pieces[i].number, i);
    }
    const auto found = progress.placeOf.find(piece.number);
    if (found == progress.placeOf.end())
        return;
    const std::size_t place = found->second;
    // A scene added since the start needs none; one already refreshed, no second.
    if (place < progress.next || progress.doneAhead[place] || !(progress.pieces[place] == piece))
        return;
    progress.doneAhead[place] = true;
    auto* scene = dynamic_cast<ZNScene*>(mainContext.objectWithId(piece));
    if (scene && !scene->isDeleted())
        scene->refreshCountsTimeCodesAndNoteColour();
}

} // namespace zn
