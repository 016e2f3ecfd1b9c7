#include "Common/SpeechBlocks/ZNWaveFormAudioBlockDescription.h"

#include <QUuid>

namespace zn {

ZNWaveFormAudioBlockDescription::ZNWaveFormAudioBlockDescription()
    : uuid(QUuid::createUuid().toString(QUuid::WithoutBraces))
{
}

} // namespace zn
