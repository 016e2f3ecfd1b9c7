#include "Common/SpeechBlocks/ZNWaveFormAudioBlockDescription.h"

#include "Common/Identifiers/NNUUIDv1Generator.h"

namespace zn {

ZNWaveFormAudioBlockDescription::ZNWaveFormAudioBlockDescription()
    : uuid(uuidString())
{
}

} // namespace zn
