#pragma once

#include "Platform/ObjectGraph/ObjectContext.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace zn {

class ZNDetectionProgress;
class ZNLanguage;
class ZNProject;
class ZNWaveFormData;

// A movie or audio file the project plays its script against.
class ZNMediaFile : public ManagedObject {
public:
    static inline const Attribute<QString> Name{"name"};
    static inline const Attribute<QString> OriginalPath{"originalPath"};
    static inline const Attribute<QString> RelativePath{"relativePath"};
    static inline const Attribute<double> Duration{"duration"};
    static inline const Attribute<double> TotalDuration{"totalDuration"};
    static inline const Attribute<double> NaturalSizeWidth{"naturalSizeWidth"};
    static inline const Attribute<double> NaturalSizeHeight{"naturalSizeHeight"};
    static inline const Attribute<float> FrameRate{"frameRate"};
    static inline const Attribute<float> CurrentFrameRate{"currentFrameRate"};
    static inline const Attribute<bool> DropFrames{"dropFrames"};
    static inline const Attribute<bool> AsFeetAndFrames{"asFeetAndFrames"};
    static inline const Attribute<bool> PullUp{"pullUp"};
    static inline const Attribute<bool> PullDown{"pullDown"};
    static inline const Attribute<double> StartOffsetTime{"startOffsetTime"};
    static inline const Attribute<QString> LanguageCode{"languageCode"};
    static inline const Attribute<QString> ExtendedLanguageTag{"extendedLanguageTag"};
    static inline const Attribute<QString> SubTypeDesc{"subTypeDesc"};
    static inline const Attribute<bool> InUse{"inUse"};
    static inline const Attribute<QString> Uuid{"uuid"};
    static inline const Attribute<QDateTime> CreatedAt{"createdAt"};
    static inline const Attribute<bool> ModifiedAfterSync{"modifiedAfterSync"};
    static inline const ToMany<ZNWaveFormData> WaveData{"waveData"};
    static inline const ToOne<ZNProject> Project{"project"};
    // Inverse of the saved detection pass's media file; not part of the exchanged data.
    static inline const ToMany<ZNDetectionProgress> DetectionProgress{"detectionProgress"};

    std::optional<QString> name() const { return get(Name); }
    void setName(std::optional<QString> v) { set(Name, v); }
    std::optional<QString> originalPath() const { return get(OriginalPath); }
    void setOriginalPath(std::optional<QString> v) { set(OriginalPath, v); }
    std::optional<QString> relativePath() const { return get(RelativePath); }
    void setRelativePath(std::optional<QString> v) { set(RelativePath, v); }
    std::optional<double> duration() const { return get(Duration); }
    void setDuration(std::optional<double> v) { set(Duration, v); }
    std::optional<double> totalDuration() const { return get(TotalDuration); }
    void setTotalDuration(std::optional<double> v) { set(TotalDuration, v); }
    std::optional<double> naturalSizeWidth() const { return get(NaturalSizeWidth); }
    void setNaturalSizeWidth(std::optional<double> v) { set(NaturalSizeWidth, v); }
    std::optional<double> naturalSizeHeight() const { return get(NaturalSizeHeight); }
    void setNaturalSizeHeight(std::optional<double> v) { set(NaturalSizeHeight, v); }
    std::optional<float> frameRate() const { return get(FrameRate); }
    void setFrameRate(std::optional<float> v) { set(FrameRate, v); }
    std::optional<float> currentFrameRate() const { return get(CurrentFrameRate); }
    void setCurrentFrameRate(std::optional<float> v) { set(CurrentFrameRate, v); }
    std::optional<bool> dropFrames() const { return get(DropFrames); }
    void setDropFrames(std::optional<bool> v) { set(DropFrames, v); }
    std::optional<bool> asFeetAndFrames() const { return get(AsFeetAndFrames); }
    void setAsFeetAndFrames(std::optional<bool> v) { set(AsFeetAndFrames, v); }
    std::optional<bool> pullUp() const { return get(PullUp); }
    void setPullUp(std::optional<bool> v) { set(PullUp, v); }
    std::optional<bool> pullDown() const { return get(PullDown); }
    void setPullDown(std::optional<bool> v) { set(PullDown, v); }
    std::optional<double> startOffsetTime() const { return get(StartOffsetTime); }
    void setStartOffsetTime(std::optional<double> v) { set(StartOffsetTime, v); }
    std::optional<QString> languageCode() const { return get(LanguageCode); }
    void setLanguageCode(std::optional<QString> v) { set(LanguageCode, v); }
    std::optional<QString> extendedLanguageTag() const { return get(ExtendedLanguageTag); }
    void setExtendedLanguageTag(std::optional<QString> v) { set(ExtendedLanguageTag, v); }
    std::optional<QString> subTypeDesc() const { return get(SubTypeDesc); }
    void setSubTypeDesc(std::optional<QString> v) { set(SubTypeDesc, v); }
    std::optional<bool> inUse() const { return get(InUse); }
    void setInUse(std::optional<bool> v) { set(InUse, v); }
    std::optional<QString> uuid() const { return get(Uuid); }
    void setUuid(std::optional<QString> v) { set(Uuid, v); }
    std::optional<QDateTime> createdAt() const { return get(CreatedAt); }
    void setCreatedAt(std::optional<QDateTime> v) { set(CreatedAt, v); }
    std::optional<bool> modifiedAfterSync() const { return get(ModifiedAfterSync); }
    void setModifiedAfterSync(std::optional<bool> v) { set(ModifiedAfterSync, v); }

    std::vector<ZNWaveFormData*> waveData() const;
    void addWaveData(ZNWaveFormData* data);
    void removeWaveData(ZNWaveFormData* data);
    ZNProject* project() const;
    void setProject(ZNProject* project);

    // Minimal forms for the project's current media and waveform; issue 8 completes them.
    static ZNMediaFile* usingMediaFileInContext(ObjectContext* context);
    ZNWaveFormData* waveFormDataWithPreferredLanguage(const ZNLanguage* language) const;

protected:
    void awakeFromInsert() override;
};

} // namespace zn
