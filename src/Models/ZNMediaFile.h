#pragma once

#include "Common/Timecode/ZNFramesPerSecondOption.h"
#include "Models/ZNIntermediateDataExportable.h"
#include "Models/ZNMedia.h"
#include "Platform/ObjectGraph/ObjectContext.h"

#include <QColor>
#include <QDateTime>
#include <QSizeF>
#include <QString>
#include <QUrl>

#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace zn {

class ZNDetectionProgress;
class ZNLanguage;
class ZNProject;
class ZNProjectDocument;
class ZNTimeCodeOption;
class ZNWaveFormData;

// A movie or audio file the project plays its script against. Its file is found through the
// path relative to the project file first, so a project moved together with its media keeps
// playing, and through the absolute path otherwise.
class ZNMediaFile : public ManagedObject, public ZNMedia, public ZNIntermediateDataExportable {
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

    std::optional<QString> name() const override { return get(Name); }
    void setName(std::optional<QString> v) override { set(Name, v); }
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
    std::optional<bool> inUse() const override { return get(InUse); }
    void setInUse(std::optional<bool> v) override { set(InUse, v); }
    std::optional<QString> uuid() const { return get(Uuid); }
    void setUuid(std::optional<QString> v) { set(Uuid, v); }
    std::optional<QDateTime> createdAt() const override { return get(CreatedAt); }
    void setCreatedAt(std::optional<QDateTime> v) override { set(CreatedAt, v); }
    std::optional<bool> modifiedAfterSync() const { return get(ModifiedAfterSync); }
    void setModifiedAfterSync(std::optional<bool> v) { set(ModifiedAfterSync, v); }

    std::vector<ZNWaveFormData*> waveData() const;
    void addWaveData(ZNWaveFormData* data);
    void removeWaveData(ZNWaveFormData* data);
    ZNProject* project() const;
    void setProject(ZNProject* project);

    // The first media file of the context that is in use; null when none is.
    static ZNMediaFile* usingMediaFileInContext(ObjectContext* context);

    // --- where the file is
    // From the absolute path alone.
    std::optional<QUrl> mediaAssetURL() const;
    // The relative path against folderPath first, then the absolute path. With canReset, a
    // relative path that no longer resolves is cleared and a missing one is made from the
    // absolute path (both outside undo); without, the stored paths never change.
    std::optional<QUrl> mediaAssetURLWithBaseURL(const QString& folderPath, bool canResetRelativePath);
    // Against the folder of the document's file; only the absolute path for a document that was
    // never saved or shows its autosaved contents. Remembers the document (weakly).
    std::optional<QUrl> mediaAssetURLWithDocument(ZNProjectDocument* document, bool canResetRelativePath);
    // Against the remembered document, changing nothing.
    std::optional<QUrl> currentMediaFileURL() const override;
    bool fileExists() const;
    // The file's path with the home folder as "~", or a placeholder text when nothing is known.
    QString filename() const;
    QString requiredFileLocationInfo() const;
    QString toolTip() const;
    // For the media list: the usual text colour, red for a missing file.
    QColor color() const;

    // --- what the import learned
    QSizeF naturalSize() const;
    void setNaturalSize(const QSizeF& size);
    QString framerateInfo() const override;
    bool isRemoteMedia() const override { return false; }

    // --- timecode of this media
    ZNFramesPerSecondOption currentFrameRateOption() const;
    // No option: logged, nothing changes.
    void setCurrentFrameRateOption(const std::optional<ZNFramesPerSecondOption>& option);
    static constexpr qint64 kNotFound = std::numeric_limits<qint64>::max();
    // Position in the standard frame-rate list, or kNotFound.
    qint64 selectedCurrentFrameRateOptionIndex() const;
    // An index outside the list takes the first standard rate.
    void setSelectedCurrentFrameRateOptionIndex(qint64 index);
    // A new option on every call, from this media's rate and flags.
    std::shared_ptr<ZNTimeCodeOption> timeCodeOption() const;
    QString startOffsetTimecode() const;
    // Text that breaks a timecode rule leaves the offset and posts
    // "InvalidTimeCodeFormatInputNotification" with the project; the interface is told to
    // refresh either way.
    void setStartOffsetTimecode(const QString& text);

    // --- waveforms of the audio tracks
    // The default track, else the first by order (logged); null without waveforms.
    ZNWaveFormData* defaultWaveFormData() const;
    // The track linked to the language, else a default one; null when neither exists.
    ZNWaveFormData* waveFormDataWithPreferredLanguage(const ZNLanguage* language) const;
    // By ascending order.
    std::vector<ZNWaveFormData*> sortedWaveData() const;

    QVariantMap intermediateDataInDictionary() const override;

    // --- path arithmetic on plain strings
    // A leading "~" as the home folder.
    static QString expandingTildeInPath(const QString& path);
    // The home folder at the start of a path written as "~".
    static QString abbreviatingWithTildeInPath(const QString& path);
    // A relative path resolved against a folder; nothing when ".." climbs above the root.
    static std::optional<QString> resolvedRelativePath(const QString& relativePath, const QString& folderPath);
    // The path written relative to a folder ("../Movies/film.mov"); "." for the folder itself.
    static QString pathRelativeToFolder(const QString& path, const QString& folderPath);

protected:
    void awakeFromInsert() override;
    void awakeFromFetch() override;

private:
    struct Resolution {
        std::optional<QUrl> url;
        // Set when the relative path should change: to this text, or cleared when it is empty.
        std::optional<std::optional<QString>> newRelativePath;
    };
    Resolution resolveAgainstFolder(const QString& folderPath) const;
    // The folder the document's file is in; nothing when unsaved or showing its autosave.
    static std::optional<QString> documentFolder(const ZNProjectDocument* document);
    ZNProjectDocument* rememberedDocument() const;
    void repairDefaultWaveForm();

    // Weak: the document may close while the project's objects live on.
    ZNProjectDocument* m_document = nullptr;
    std::weak_ptr<void> m_documentLifetime;
    // The last path found missing, so that each missing path is logged once.
    mutable std::optional<QString> m_missingFilePath;
};

} // namespace zn
