/*
 * Gives background tasks access to the master timing values of the project object held by a
 * context, and refreshes what depends on them afterwards. Each call looks the project up again in
 * the context it is given; without one, nothing is written and a read returns no values. The
 * refresh runs in one go or in timed steps. Its position between steps lives in the caller's
 * progress object, so the shared instance carries no state of its own.
 */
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
    // Unset pull flags read as false, the same default write() compares against, so writing back
    // values just read sets nothing.
    return ZNMasterTimingValues{p->masterFrameRate(),        p->masterDropFrames(),         p->masterAsFeetAndFrames(),
                                p->pullUp().value_or(false), p->pullDown().value_or(false), p->masterStartOffsetTime()};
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
    // Writing false to a flag that was never set leaves it unset.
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
    // Without a deadline the step cannot stop early, so its result needs no check.
    refreshAfterTaskStep(mainContext, progress, std::nullopt);
}

// Scene by scene: the scenes are those of the start; one deleted or gone since is passed over,
// one added since was made here and needs none. The filmed-line caches are dropped at the start
// and again at the end, so that no read between steps keeps a list from before the task.
bool ZNProjectMasterTiming::refreshAfterTaskStep(ObjectContext& mainContext, ZNTaskRefreshProgress& progress,
                                                 std::optional<std::chrono::steady_clock::time_point> deadline) const
{
    if (!progress.started) {
        progress.started = true;
        ZNProject* p = projectOf(mainContext);
        if (!p)
            return true;
        p->reloadTimeCodeOptionLeavingScenes();
        p->reloadFilmedLines();
        // Ids are kept instead of pointers because a scene may be deleted between two steps.
        for (const ZNScene* scene : p->allScenes())
            progress.pieces.push_back(scene->objectId());
        progress.next = 0;
    }
    // The first scene of a call is handled even when the deadline has passed, so repeated calls
    // get to the end. With three scenes and an expired deadline, the first two calls handle one
    // scene each and return false; the third handles the last one and returns true.
    for (bool first = true; progress.next < progress.pieces.size(); first = false) {
        if (!first && deadline && std::chrono::steady_clock::now() >= *deadline)
            return false;
        auto* scene = dynamic_cast<ZNScene*>(mainContext.objectWithId(progress.pieces[progress.next++]));
        if (!scene || scene->isDeleted())
            continue;
        scene->refreshCountsTimeCodesAndNoteColour();
    }
    if (ZNProject* p = projectOf(mainContext))
        p->reloadFilmedLines();
    return true;
}

} // namespace zn
