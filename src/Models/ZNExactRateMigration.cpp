#include "Models/ZNExactRateMigration.h"

#include "Common/Timecode/ZNFramesPerSecondOption.h"
#include "Models/ModelsLog.h"
#include "Models/ZNDetectionSymbol.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNMediaFile.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Models/ZNSpokenLine.h"
#include "Models/ZNTimelineMarker.h"
#include "Platform/ObjectGraph/ObjectContext.h"

namespace zn {

namespace {

template <typename Entity, typename T> void scale(ObjectContext& context, const Attribute<T>& key, double ratio)
{
    for (Entity* object : context.fetch<Entity>()) {
        if (const std::optional<T> value = object->get(key))
            object->setPrimitive(key, std::optional<T>(T(*value * ratio)));
    }
}

} // namespace

void ZNExactRateMigration::migrate(ObjectContext& context)
{
    const std::vector<ZNProject*> projects = context.fetch<ZNProject>();
    if (projects.empty())
        return;
    const float rate = projects.front()->masterFrameRate();
    // A frame's time was n / rate in single precision; it is n / exact now.
    const double ratio = double(rate) / ZNFramesPerSecondOption::exactFrameRateOf(rate);
    if (ratio == 1.0 || !(ratio > 0.0))
        return;
    qCInfo(lcModels, "Times moved from %f fps to the exact rate (x %.12f)", double(rate), ratio);
    scale<ZNProject>(context, ZNProject::MasterStartOffsetTime, ratio);
    scale<ZNMediaFile>(context, ZNMediaFile::StartOffsetTime, ratio);
    scale<ZNScene>(context, ZNScene::Start, ratio);
    scale<ZNFilmedLine>(context, ZNFilmedLine::Start, ratio);
    scale<ZNSpokenLine>(context, ZNSpokenLine::StartOffset, ratio);
    scale<ZNSpokenLine>(context, ZNSpokenLine::Duration, ratio);
    scale<ZNTimelineMarker>(context, ZNTimelineMarker::Time, ratio);
    scale<ZNDetectionSymbol>(context, ZNDetectionSymbol::Start, ratio);
    scale<ZNDetectionSymbol>(context, ZNDetectionSymbol::Duration, ratio);
}

} // namespace zn
