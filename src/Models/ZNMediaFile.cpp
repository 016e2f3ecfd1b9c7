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

void ZNMediaFile::awakeFromInsert()
{
    setUuid(uuidString());
    setCreatedAt(QDateTime::currentDateTimeUtc());
    setStartOffsetTime(0.0);
}

} // namespace zn
