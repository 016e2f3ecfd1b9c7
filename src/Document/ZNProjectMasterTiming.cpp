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
    ZNProject* p = projectOf(mainContext);
    if (!p)
        return;
    p->needsToReloadTimeCodeOption();
    for (ZNScene* scene : p->allScenes()) {
        scene->refreshNumberOfWordsLetters();
        scene->forceUpdateTimeCode();
        scene->refreshNoteTextColour();
    }
    p->reloadFilmedLines();
}

} // namespace zn
