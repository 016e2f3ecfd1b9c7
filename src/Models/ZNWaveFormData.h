#pragma once

#include "Platform/ObjectGraph/ObjectContext.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace zn {

class ZNLanguage;
class ZNMediaFile;
class ZNWaveFormAudioBlock;
class ZNWaveFormDetectOption;

// A waveform that playback, the timeline and settings draw, whether stored with the project or
// streamed for a cloud project. Issue 8 gives it its operations.
class ZNWaveForm {
public:
    virtual ~ZNWaveForm() = default;
};

// The peak data of one audio track of a media file (signed 8-bit mono at 8000 per second).
class ZNWaveFormData : public ManagedObject, public ZNWaveForm {
public:
    static inline const Attribute<QByteArray> WaveFormData{"waveFormData"}; // loaded on first read
    static inline const Attribute<QString> Name{"name"};
    static inline const Attribute<double> Duration{"duration"};
    static inline const Attribute<qint64> NumberOfChannels{"numberOfChannels"};
    static inline const Attribute<QString> ChannelLayoutName{"channelLayoutName"};
    static inline const Attribute<double> SamplingRate{"samplingRate"};
    static inline const Attribute<QString> SubTypeDesc{"subTypeDesc"};
    static inline const Attribute<QString> LanguageCode{"languageCode"};
    static inline const Attribute<QString> ExtendedLanguageTag{"extendedLanguageTag"};
    static inline const Attribute<double> Order{"order"};
    static inline const Attribute<bool> IsDefault{"isDefault"};
    static inline const Attribute<bool> UseLinkedLanguage{"useLinkedLanguage"};
    static inline const Attribute<QString> Uuid{"uuid"};
    static inline const Attribute<bool> ModifiedAfterSync{"modifiedAfterSync"};
    static inline const ToOne<ZNMediaFile> MediaFile{"mediaFile"};
    static inline const ToOne<ZNLanguage> Language{"language"};
    static inline const ToOne<ZNWaveFormDetectOption> DetectOption{"detectOption"};
    static inline const ToMany<ZNWaveFormAudioBlock> AudioBlocks{"audioBlocks"};

    std::optional<QByteArray> waveFormData() const { return get(WaveFormData); }
    void setWaveFormData(std::optional<QByteArray> v) { set(WaveFormData, v); }
    std::optional<QString> name() const { return get(Name); }
    void setName(std::optional<QString> v) { set(Name, v); }
    std::optional<double> duration() const { return get(Duration); }
    void setDuration(std::optional<double> v) { set(Duration, v); }
    std::optional<qint64> numberOfChannels() const { return get(NumberOfChannels); }
    void setNumberOfChannels(std::optional<qint64> v) { set(NumberOfChannels, v); }
    std::optional<QString> channelLayoutName() const { return get(ChannelLayoutName); }
    void setChannelLayoutName(std::optional<QString> v) { set(ChannelLayoutName, v); }
    std::optional<double> samplingRate() const { return get(SamplingRate); }
    void setSamplingRate(std::optional<double> v) { set(SamplingRate, v); }
    std::optional<QString> subTypeDesc() const { return get(SubTypeDesc); }
    void setSubTypeDesc(std::optional<QString> v) { set(SubTypeDesc, v); }
    std::optional<QString> languageCode() const { return get(LanguageCode); }
    void setLanguageCode(std::optional<QString> v) { set(LanguageCode, v); }
    std::optional<QString> extendedLanguageTag() const { return get(ExtendedLanguageTag); }
    void setExtendedLanguageTag(std::optional<QString> v) { set(ExtendedLanguageTag, v); }
    std::optional<double> order() const { return get(Order); }
    void setOrder(std::optional<double> v) { set(Order, v); }
    std::optional<bool> isDefault() const { return get(IsDefault); }
    void setIsDefault(std::optional<bool> v) { set(IsDefault, v); }
    std::optional<bool> useLinkedLanguage() const { return get(UseLinkedLanguage); }
    void setUseLinkedLanguage(std::optional<bool> v) { set(UseLinkedLanguage, v); }
    std::optional<QString> uuid() const { return get(Uuid); }
    void setUuid(std::optional<QString> v) { set(Uuid, v); }
    std::optional<bool> modifiedAfterSync() const { return get(ModifiedAfterSync); }
    void setModifiedAfterSync(std::optional<bool> v) { set(ModifiedAfterSync, v); }

    ZNMediaFile* mediaFile() const;
    void setMediaFile(ZNMediaFile* file);
    ZNLanguage* language() const;
    void setLanguage(ZNLanguage* language);
    ZNWaveFormDetectOption* detectOption() const;
    void setDetectOption(ZNWaveFormDetectOption* option);
    std::vector<ZNWaveFormAudioBlock*> audioBlocks() const;
    void addAudioBlocks(ZNWaveFormAudioBlock* block);
    void removeAudioBlocks(ZNWaveFormAudioBlock* block);

protected:
    void awakeFromInsert() override;
};

} // namespace zn
