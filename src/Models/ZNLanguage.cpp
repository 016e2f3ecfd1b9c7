#include "Models/ZNLanguage.h"

#include "Models/ZNSpokenLine.h"
#include "Models/ZNWaveFormData.h"

namespace zn {

std::vector<ZNSpokenLine*> ZNLanguage::spokenLine() const
{
    return get(SpokenLine);
}

std::vector<ZNWaveFormData*> ZNLanguage::waveData() const
{
    return get(WaveData);
}

} // namespace zn
