#include "Models/ZNWaveFormData.h"

#include "Common/Identifiers/NNUUIDv1Generator.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNMediaFile.h"
#include "Models/ZNWaveFormAudioBlock.h"
#include "Models/ZNWaveFormDetectOption.h"

namespace zn {

ZNMediaFile* ZNWaveFormData::mediaFile() const
{
    return get(MediaFile);
}

void ZNWaveFormData::setMediaFile(ZNMediaFile* file)
{
    set(MediaFile, file);
}

ZNLanguage* ZNWaveFormData::language() const
{
    return get(Language);
}

void ZNWaveFormData::setLanguage(ZNLanguage* language)
{
    set(Language, language);
}

ZNWaveFormDetectOption* ZNWaveFormData::detectOption() const
{
    return get(DetectOption);
}

void ZNWaveFormData::setDetectOption(ZNWaveFormDetectOption* option)
{
    set(DetectOption, option);
}

std::vector<ZNWaveFormAudioBlock*> ZNWaveFormData::audioBlocks() const
{
    return get(AudioBlocks);
}

void ZNWaveFormData::addAudioBlocks(ZNWaveFormAudioBlock* block)
{
    add(AudioBlocks, block);
}

void ZNWaveFormData::removeAudioBlocks(ZNWaveFormAudioBlock* block)
{
    remove(AudioBlocks, block);
}

void ZNWaveFormData::awakeFromInsert()
{
    setUuid(uuidString());
}

} // namespace zn
