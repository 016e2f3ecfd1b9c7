/*
 * Accessors for the link to the owning waveform, placed where ZNWaveFormData is a complete type.
 */
#include "Models/ZNWaveFormAudioBlock.h"

#include "Models/ZNWaveFormData.h"

namespace zn {

ZNWaveFormData* ZNWaveFormAudioBlock::waveFormData() const
{
    return get(WaveFormData);
}

void ZNWaveFormAudioBlock::setWaveFormData(ZNWaveFormData* data)
{
    set(WaveFormData, data);
}

} // namespace zn
