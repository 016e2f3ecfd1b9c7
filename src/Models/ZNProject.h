#pragma once

#include "Common/Timecode/ZNFramesPerSecondOption.h"
#include "Models/ZNIntermediateDataExportable.h"
#include "Platform/ObjectGraph/ObjectContext.h"

#include <QByteArray>
#include <QColor>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace zn {

class ZNCharacter;
class ZNFilmedLine;
class ZNLanguage;
class ZNMediaFile;
class ZNProjectDefault;
class ZNProjectDocument;
class ZNProjectSetting;
class ZNScene;
class ZNScriptNode;
class ZNTimeCodeOption;
class ZNWaveForm;

// The root object of a project store; exactly one per store. Besides its stored values it keeps
// in memory the timecode option built from the master timing, the ordered line lists, the
// character filter, the character colour table and a weak link to the document showing it.
class ZNProject : public ManagedObject, public ZNIntermediateDataExportable {
public:
    static inline const Attribute<QString> Name{"name"};
    static inline const Attribute<QDateTime> CreatedAt{"createdAt"};
    static inline const Attribute<bool> PullUp{"pullUp"};
    static inline const Attribute<bool> PullDown{"pullDown"};
    static inline const Attribute<qint64> LocalVersion{"localVersion"};
    static inline const Attribute<qint64> RemoteVersion{"remoteVersion"};
    static inline const Attribute<qint64> LastSynchronisedLocalVersion{"lastSynchronisedLocalVersion"};
    static inline const Attribute<QString> LocalVersionUpdatedBy{"localVersionUpdatedBy"};
    static inline const Attribute<QString> RemoteVersionUpdatedBy{"remoteVersionUpdatedBy"};
    static inline const Attribute<QDateTime> LastSynchronisedAt{"lastSynchronisedAt"};
    static inline const Attribute<bool> JustSynchronisedWithCloud{"justSynchronisedWithCloud"};
    static inline const Attribute<QString> CloudUUID{"cloudUUID"};
    static inline const Attribute<bool> ModifiedAfterSync{"modifiedAfterSync"};
    static inline const Attribute<QByteArray> AdditionalTTALFields{"additionalTTALFields"};
    // The master timing is stored with the project, so that a reopened project keeps its rate.
    static inline const Attribute<float> MasterFrameRate{"masterFrameRate"};
    static inline const Attribute<bool> MasterDropFrames{"masterDropFrames"};
    static inline const Attribute<bool> MasterAsFeetAndFrames{"masterAsFeetAndFrames"};
    static inline const Attribute<double> MasterStartOffsetTime{"masterStartOffsetTime"};
    static inline const ToOne<ZNProjectSetting> Setting{"setting"};
    static inline const ToMany<ZNMediaFile> MediaFile{"mediaFile"};
    static inline const ToMany<ZNScriptNode> ScriptNode{"scriptNode"};

    ZNProject();
    ~ZNProject() override;

    std::optional<QString> name() const { return get(Name); }
    void setName(std::optional<QString> v) { set(Name, v); }
    std::optional<QDateTime> createdAt() const { return get(CreatedAt); }
    void setCreatedAt(std::optional<QDateTime> v) { set(CreatedAt, v); }
    std::optional<bool> pullUp() const { return get(PullUp); }
    void setPullUp(std::optional<bool> v) { set(PullUp, v); }
    std::optional<bool> pullDown() const { return get(PullDown); }
    void setPullDown(std::optional<bool> v) { set(PullDown, v); }
    std::optional<qint64> localVersion() const { return get(LocalVersion); }
    void setLocalVersion(std::optional<qint64> v) { set(LocalVersion, v); }
    std::optional<qint64> remoteVersion() const { return get(RemoteVersion); }
    void setRemoteVersion(std::optional<qint64> v) { set(RemoteVersion, v); }
    std::optional<qint64> lastSynchronisedLocalVersion() const { return get(LastSynchronisedLocalVersion); }
    void setLastSynchronisedLocalVersion(std::optional<qint64> v) { set(LastSynchronisedLocalVersion, v); }
    std::optional<QString> localVersionUpdatedBy() const { return get(LocalVersionUpdatedBy); }
    void setLocalVersionUpdatedBy(std::optional<QString> v) { set(LocalVersionUpdatedBy, v); }
    std::optional<QString> remoteVersionUpdatedBy() const { return get(RemoteVersionUpdatedBy); }
    void setRemoteVersionUpdatedBy(std::optional<QString> v) { set(RemoteVersionUpdatedBy, v); }
    std::optional<QDateTime> lastSynchronisedAt() const { return get(LastSynchronisedAt); }
    void setLastSynchronisedAt(std::optional<QDateTime> v) { set(LastSynchronisedAt, v); }
    std::optional<bool> justSynchronisedWithCloud() const { return get(JustSynchronisedWithCloud); }
    void setJustSynchronisedWithCloud(std::optional<bool> v) { set(JustSynchronisedWithCloud, v); }
    std::optional<QString> cloudUUID() const { return get(CloudUUID); }
    void setCloudUUID(std::optional<QString> v) { set(CloudUUID, v); }
    std::optional<bool> modifiedAfterSync() const { return get(ModifiedAfterSync); }
    void setModifiedAfterSync(std::optional<bool> v) { set(ModifiedAfterSync, v); }
    std::optional<QByteArray> additionalTTALFields() const { return get(AdditionalTTALFields); }
    void setAdditionalTTALFields(std::optional<QByteArray> v) { set(AdditionalTTALFields, v); }
    // 25 fps, no drop frame, no feet and frames, offset 0 until set. Each change is announced and
    // rebuilds the timecode option (see didChangeValue).
    float masterFrameRate() const { return get(MasterFrameRate).value_or(25.0f); }
    void setMasterFrameRate(float v) { set(MasterFrameRate, std::optional<float>(v)); }
    bool masterDropFrames() const { return get(MasterDropFrames).value_or(false); }
    void setMasterDropFrames(bool v) { set(MasterDropFrames, std::optional<bool>(v)); }
    bool masterAsFeetAndFrames() const { return get(MasterAsFeetAndFrames).value_or(false); }
    void setMasterAsFeetAndFrames(bool v) { set(MasterAsFeetAndFrames, std::optional<bool>(v)); }
    double masterStartOffsetTime() const { return get(MasterStartOffsetTime).value_or(0.0); }
    void setMasterStartOffsetTime(double v) { set(MasterStartOffsetTime, std::optional<double>(v)); }

    ZNProjectSetting* setting() const;
    void setSetting(ZNProjectSetting* setting);
    std::vector<ZNMediaFile*> mediaFile() const;
    void addMediaFile(ZNMediaFile* file);
    void removeMediaFile(ZNMediaFile* file);
    std::vector<ZNScriptNode*> scriptNode() const;
    void addScriptNode(ZNScriptNode* node);
    void removeScriptNode(ZNScriptNode* node);

    // --- the project and its companions
    // The first project of the context; logs "No Project found!" when there is none.
    static ZNProject* projectInManagedObjectContext(ObjectContext* context);
    ZNProjectSetting* currentSetting() const { return setting(); }
    ZNProjectDefault* projectDefault();
    ZNMediaFile* currentMediaFile() const;
    ZNWaveForm* currentWaveFormData() const;

    // --- master timing and the timecode option
    std::shared_ptr<ZNTimeCodeOption> timeCodeOption() const;
    void needsToReloadTimeCodeOption();
    // The option rebuilt and announced, leaving the scenes' timecodes to the caller.
    void reloadTimeCodeOptionLeavingScenes();
    // These set their values as one change: each value is announced, and the option is rebuilt
    // and posted once, with every value in place (never a pair on the way, such as 25 fps DF).
    void setTimeCodeOptionWithFramerate(float rate);
    void setTimeCodeOptionWithFramerate(float rate, bool dropFrame);
    void setTimeCodeOptionWithFramerate(float rate, bool dropFrame, bool asFeetAndFrames);
    // Position in the standard frame-rate list, or kNotFound.
    qint64 selectedCurrentFrameRateOptionIndex() const;
    void setSelectedCurrentFrameRateOptionIndex(qint64 index);
    ZNFramesPerSecondOption framerateOption() const;
    QString masterStartOffsetTimecode() const;
    void setMasterStartOffsetTimecode(const QString& text);

    static constexpr qint64 kNotFound = std::numeric_limits<qint64>::max();

    // --- scenes and lines
    std::vector<ZNScene*> allScenes() const;
    // By start, then creation time.
    std::vector<ZNScene*> allSortedScenes() const;
    const std::vector<ZNFilmedLine*>& sortedFilmedLinesWithoutFiltering();
    // Only lines whose filteredIn is absent or YES.
    const std::vector<ZNFilmedLine*>& sortedFilmedLines();
    void reloadFilmedLines();
    void setNeedsToReloadFilmedLines(bool needs);
    std::vector<ZNFilmedLine*> filmedLinesWithoutCharacter();
    bool containsLinesOfCharacter(const ZNCharacter* character) const;

    // --- time range
    double projectStart() const;
    // The latest scene end, or 10 s when that is not above 0.001 s.
    double projectEnd() const;
    double projectDuration() const { return projectEnd() - projectStart(); }
    QString projectEndTimeCode() const;
    QString projectDurationTimeCode() const;

    // --- over all scenes
    void reloadCharacters();
    void rearrangeOrderValues();
    void reloadScriptTexts();
    void refreshIsDone();
    void refreshLines();
    void updateLanguagesWithlanguageList(const std::vector<ZNLanguage*>& languages);
    void reloadVisibleText();
    // Numbers every line, scene by scene, from 1.
    void updateLineNumbers();
    // Moves scenes, lines, phonic markers and timeline markers by offset seconds, as one undo step.
    void shiftAllScenesWithOffset(double offset);

    // --- the document showing the project (held weakly)
    ZNProjectDocument* znDocument() const;
    void setZnDocument(ZNProjectDocument* document);
    // The sender of notifications posted "with the document as object"; null without document.
    const void* documentObject() const;
    bool isDocumentClosing() const { return m_isDocumentClosing; }
    void setIsDocumentClosing(bool closing) { m_isDocumentClosing = closing; }
    QVariant configurationForKey(const QString& key) const;
    void setConfiguration(const QVariant& value, const QString& key);
    std::optional<QString> pinnedCharacterUUID() const;
    bool isHighPerformanceModeOn() const;
    void setHighPerformanceModeOn(bool on);
    bool isUsingLiveFeed() const { return false; }
    // Switches the document's live feed off, whatever the argument.
    void setUsingLiveFeed(bool on);

    // Kept only while the user default kZNPrefKeyUseMostRecentlyUsedCharacter is on.
    ZNCharacter* MostRecentlyUsedCharacter() const;
    void setMostRecentlyUsedCharacter(ZNCharacter* character);

    QVariantMap intermediateDataInDictionary() const override;

    // --- character colour table
    // Writes the table file from the characters, whole or not at all. The path must end in
    // ".txt" or ".text". Answers false when it could not be written.
    bool saveCharacterColorTableToFile(const QString& path);
    // Adds the file's entries to the table; always true.
    bool loadCharacterColorTableFromFile(const QString& path);
    // Through the path of the settings. Saving writes only to a path confirmed on this machine:
    // the path travels with project files and profiles, and must never make us overwrite a file
    // the user did not pick here.
    bool loadCharacterColorTable();
    bool saveCharacterColorTable();
    // The settings pane calls this for a table path the user chose in a file dialog.
    static void confirmCharacterColorTablePath(const QString& path);
    static bool isConfirmedCharacterColorTablePath(const QString& path);
    const std::optional<QHash<QString, QColor>>& externalColorTable() const { return m_externalColorTable; }
    void setExternalColorTable(std::optional<QHash<QString, QColor>> table) { m_externalColorTable = std::move(table); }
    // In table mode a character's colour lives here under its name; no colour removes the entry.
    void setExternalColor(const QString& name, const QColor& colour);

    // --- character filter
    std::vector<ZNCharacter*> characters() const;
    std::vector<ZNCharacter*> sortedCharactersForFilter() const;
    std::vector<ZNCharacter*> sortedCharacters() const { return sortedCharactersForFilter(); }
    void initializeFilteredCharacters();
    const std::optional<std::vector<ZNCharacter*>>& filteredCharacters() const { return m_filteredCharacters; }
    bool isCharacterFilteringActive() const;
    bool isFilteringByCharacter(const ZNCharacter* character) const;
    QStringList characterFilterItemsIncludingShowAll(bool showAll) const;
    QStringList characterFilterItems() const { return characterFilterItemsIncludingShowAll(true); }
    std::optional<std::set<qsizetype>> indexesOfFilteredCharacters() const;
    // Positions in sortedCharactersForFilter(); positions past its end are ignored. Not undoable,
    // and the project is not marked edited: the flags go with the next save.
    void setIndexesOfFilteredCharacters(const std::optional<std::set<qsizetype>>& indexes);
    // Each change of the filter starts a round: every line there is then works its filteredIn
    // out again, when it is next asked (ZNFilmedLine::passesCharacterFilter), so a filter
    // change writes no line. Rounds are numbered across projects, so a line made later is up
    // to date from the start.
    quint64 characterFilterRound() const { return m_characterFilterRound; }
    static quint64 latestCharacterFilterRound();
    // Writes what each line worked out into its filteredIn, for a file that holds the flags.
    void storeFilteredInOfLines();
    // The same once per filter change, leaving the project as saved: a task's copy reads the
    // lines' stored flags, since it is made on the task's thread, away from the lines' answers.
    void storeFilteredInOfLinesForCopy();
    // A line that missed the last store is back: the next copy stores again.
    void forgetStoredFilteredIn() { m_storedFilterRound = std::numeric_limits<quint64>::max(); }
    void updateIndexesOfFilteredCharacters();
    const std::vector<SortDescriptor>& characterFilterSortDescriptors() const
    {
        return m_characterFilterSortDescriptors;
    }
    void setCharacterFilterSortDescriptors(std::vector<SortDescriptor> sorts);
    const std::vector<SortDescriptor>& sceneCharacterSortDescriptors() const { return m_sceneCharacterSortDescriptors; }
    void setSceneCharacterSortDescriptors(std::vector<SortDescriptor> sorts);

    void didChangeValue(const QString& key) override;

protected:
    void awakeFromInsert() override;
    void awakeFromFetch() override;
    void willTurnIntoFault() override;

private:
    void changeMasterTiming(const std::function<void()>& change);
    void masterTimingDidChange();
    void announceTimeCodeOption(const std::shared_ptr<ZNTimeCodeOption>& option);
    void makeSettingIfMissing();
    void resetInMemoryState();
    std::vector<ZNFilmedLine*> collectSortedFilmedLines(bool filtered) const;

    mutable std::shared_ptr<ZNTimeCodeOption> m_timeCodeOption;
    mutable bool m_timeCodeOptionNeedsReload = true;
    bool m_changingMasterTiming = false; // inside changeMasterTiming: the option is posted at its end
    std::vector<ZNFilmedLine*> m_sortedFilmedLines;
    std::vector<ZNFilmedLine*> m_sortedFilmedLinesWithoutFiltering;
    bool m_sortedFilmedLinesNeedReload = true;
    bool m_sortedFilmedLinesWithoutFilteringNeedReload = true;
    std::unique_ptr<ZNProjectDefault> m_projectDefault;
    ZNProjectDocument* m_document = nullptr;
    std::weak_ptr<void> m_documentLifetime;
    bool m_isDocumentClosing = false;
    std::optional<QHash<QString, QColor>> m_externalColorTable;
    std::vector<SortDescriptor> m_sceneCharacterSortDescriptors;
    std::vector<SortDescriptor> m_characterFilterSortDescriptors;
    std::optional<std::vector<ZNCharacter*>> m_filteredCharacters;
    quint64 m_characterFilterRound = 0;
    quint64 m_storedFilterRound = 0; // the round whose answers the lines' flags hold
    void watchChildCopies();
    ZNCharacter* m_mostRecentlyUsedCharacter = nullptr;
};

} // namespace zn

Q_DECLARE_METATYPE(std::shared_ptr<zn::ZNTimeCodeOption>)
