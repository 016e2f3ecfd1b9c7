#pragma once

#include "Common/SpeechBlocks/ZNAnalyzableWaveForm.h"
#include "Models/ZNIntermediateDataExportable.h"
#include "Models/ZNWaveForm.h"
#include "Platform/ObjectGraph/ObjectContext.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace zn {

class ZNLanguage;
class ZNMediaFile;
class ZNWaveFormAudioBlock;
class ZNWaveFormDetectOption;

// The peak data of one audio track of a media file (signed 8-bit mono at 8000 per second), with
// the speech blocks detected in it. It lies on the timeline at the project's start offset. The
// samples stay in the store file until first read.
class ZNWaveFormData : public ManagedObject,
                       public ZNWaveForm,
                       public ZNAnalyzableWaveForm,
                       public ZNIntermediateDataExportable {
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

    // Empty when there are none (or the store file can no longer give them).
    QByteArray waveFormData() const override { return get(WaveFormData).value_or(QByteArray()); }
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

    // --- on the timeline: the waveform starts at the project's master start offset
    double start() const;
    // Moves the project's master start offset.
    void setStart(double start);
    double end() const;
    // Keeps the start and changes the duration.
    void setEnd(double end);
    double startTime() const { return start(); }
    void setStartTime(double start) { setStart(start); }
    double durationTime() const { return duration().value_or(0.0); }
    void setDurationTime(double duration) { setDuration(duration); }
    double endTime() const { return end(); }
    QString uniqueKey() const { return uuid().value_or(QString()); }

    // --- ZNWaveForm
    bool isValid() const override;
    qsizetype byteSize() const override { return waveFormData().size(); }
    bool isRemoteData() const override { return false; }

    // --- the language whose lines the track carries
    // The project's languages by name; kept until reloadPossibleLanauges.
    const std::vector<ZNLanguage*>& possibleLanguages() const;
    // "None", then the names of possibleLanguages.
    QStringList possibleLanguageNames() const;
    // 0 for none, else the position in possibleLanguages + 1.
    qint64 selectedLanguageIndex() const;
    // 0, a negative index or one past the list unlinks the language. A language deleted since
    // the list was made is not linked.
    void setSelectedLanguageIndex(qint64 index);
    void reloadPossibleLanauges();
    QString languageDisplayName() const;
    QString info() const;

    // --- speech blocks
    // Made on first use with peak 5 and tolerance 3, outside undo.
    ZNWaveFormDetectOption* waveFormDetectOption();
    // By start.
    std::vector<ZNWaveFormAudioBlock*> waveFormAudioBlocks() const;
    // The blocks as descriptions, made once and kept until cleared or until blocks are added or
    // taken away; a block's own edits show after clearAudioBlockDescriptions.
    const std::vector<ZNWaveFormAudioBlockDescription>& audioBlockDescriptions() const;
    void clearAudioBlockDescriptions() const;
    void clearWaveFormAudioBlocks();
    // The block around t (one starting at t included), else the first one after t.
    std::optional<ZNWaveFormAudioBlockDescription> nextBlockForTime(double t) const;
    // t itself when there is no such block.
    double nextBlockStartOffsetForTime(double t) const;
    // 0.1 s when there is no such block.
    double nextBlockDurationForTime(double t) const;

    // --- ZNAnalyzableWaveForm
    // Outside undo; posts kZNWaveFormAudioBlockDidChangeNotification with this waveform
    // (a ZNWaveFormData*) as sender.
    void storeAudioBlocks(const std::vector<ZNWaveFormAudioBlockDescription>& blocks) override;
    QString debugDescription() const override;

    QVariantMap intermediateDataInDictionary() const override;

    void didChangeValue(const QString& key) override;

protected:
    void awakeFromInsert() override;
    void willTurnIntoFault() override;

private:
    mutable std::optional<std::vector<ZNLanguage*>> m_possibleLanguages;
    mutable std::optional<std::vector<ZNWaveFormAudioBlockDescription>> m_audioBlockDescriptions;
};

} // namespace zn
