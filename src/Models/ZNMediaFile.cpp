#include "Models/ZNMediaFile.h"

#include "Common/Identifiers/NNUUIDv1Generator.h"
#include "Models/ZNProject.h"
#include "Models/ZNWaveFormData.h"

namespace zn {

std::vector<ZNWaveFormData*> ZNMediaFile::waveData() const
{
    return get(WaveData);
}

void ZNMediaFile::addWaveData(ZNWaveFormData* data)
{
    add(WaveData, data);
}

void ZNMediaFile::removeWaveData(ZNWaveFormData* data)
{
    remove(WaveData, data);
}

ZNProject* ZNMediaFile::project() const
{
    return get(Project);
}

void ZNMediaFile::setProject(ZNProject* project)
{
    set(Project, project);
}

ZNMediaFile* ZNMediaFile::usingMediaFileInContext(ObjectContext* context)
{
    if (!context)
        return nullptr;
    const auto found =
        context->fetch<ZNMediaFile>([](const ZNMediaFile& m) { return m.inUse().value_or(false); }, {}, 1);
    return found.empty() ? nullptr : found.front();
}

ZNWaveFormData* ZNMediaFile::waveFormDataWithPreferredLanguage(const ZNLanguage* language) const
{
    const auto waves = waveData();
    for (ZNWaveFormData* wave : waves)
        if (language && wave->language() == language)
            return wave;
    for (ZNWaveFormData* wave : waves)
        if (wave->isDefault().value_or(false))
            return wave;
    return waves.empty() ? nullptr : waves.front();
}

void ZNMediaFile::awakeFromInsert()
{
    setUuid(uuidString());
    setCreatedAt(QDateTime::currentDateTimeUtc());
    setStartOffsetTime(0.0);
}

} // namespace zn
