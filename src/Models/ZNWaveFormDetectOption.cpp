/*
 * Reads and sets the link from a set of detection parameters to its waveform.
 */
#include "Models/ZNWaveFormDetectOption.h"

#include "Models/ZNWaveFormData.h"

namespace zn {

ZNWaveFormData* ZNWaveFormDetectOption::waveFormData() const
{
    return get(WaveFormData);
}

void ZNWaveFormDetectOption::setWaveFormData(ZNWaveFormData* data)
{
    set(WaveFormData, data);
}

} // namespace zn
