#include "Document/ZNPullingTask.h"

#include "Models/ZNScene.h"
#include "Platform/ObjectGraph/ObjectContext.h"

namespace zn {

bool ZNPullingTask::taskMain()
{
    const std::vector<ZNScene*> scenes = childManagedObjectContext()->fetch<ZNScene>();
    const double n = static_cast<double>(scenes.size());
    for (size_t i = 0; i < scenes.size(); ++i) {
        ZNScene* scene = scenes[i];
        updateMessage(QString::asprintf("Pulling Scene %s (x%.1f%%)", qPrintable(scene->name().value_or(QString())),
                                        m_pullingRatio * 100.0));
        updateProgress(double(i) / n);
        scene->pullWithRatio(m_pullingRatio);
        updateProgress(double(i + 1) / n);
    }
    // Looked at only once every scene is pulled: a cancel then keeps the whole change out.
    return !cancelled();
}

} // namespace zn
