#pragma once

#include "Platform/ZNError.h"
#include "Reports/LoopCountLogic/ZNLoopItem.h"

#include <QHash>
#include <QMetaObject>

#include <atomic>
#include <memory>

namespace zn {

class ObjectContext;
class UserDefaults;
class ZNCharacter;
class ZNFilmedLine;
class ZNLanguage;
class ZNProject;
class ZNScene;

inline constexpr const char* kZNLoopErrorDomain = "com.oltidigital.zarnel2";
inline constexpr int kZNLoopMissingSpokenLineErrorCode = 44444;
inline constexpr int kZNLoopNothingToCountErrorCode = 44445;
inline constexpr const char* kZNLoopCountDurationKey = "zn_loop_count_duration";

// The dubbing loop counter: cuts the chosen scenes into windows of the loop length (fixed from
// the scene's start, or starting where dialogue starts and skipping silences), numbers the
// windows that hold dialogue in the counted language, and records every spoken line of the
// counted characters with the numbers of the windows it falls in. It reads the model and never
// changes it.
//
// Threads: every read of the model (prepare, the count) happens on the thread that owns the
// context it is given. The cancel flag and the loop length may be written from any thread while
// a count runs. Results are read after the count, on any one thread.
class ZNLoopGenerator {
public:
    // Follows the loop length in defaults (the standard ones when null) from prepare() on.
    explicit ZNLoopGenerator(UserDefaults* defaults = nullptr);
    ~ZNLoopGenerator();
    ZNLoopGenerator(const ZNLoopGenerator&) = delete;
    ZNLoopGenerator& operator=(const ZNLoopGenerator&) = delete;

    // A copy of the project for a count, made on the main thread: without the lines' words, which
    // no count reads and which are most of a project's objects.
    static std::unique_ptr<ObjectContext> childContextForCounting(ObjectContext& main);

    // --- inputs
    void setManagedObjectContext(ObjectContext* context) { m_context = context; }
    ObjectContext* managedObjectContext() const { return m_context; }
    void setLanguageCode(const QString& code) { m_languageCode = code; }
    const QString& languageCode() const { return m_languageCode; }
    void setCharacterNames(const QSet<QString>& names) { m_characterNames = names; }
    const QSet<QString>& characterNames() const { return m_characterNames; }
    void setSceneUUIDs(const QStringList& uuids) { m_sceneUUIDs = uuids; }
    const QStringList& sceneUUIDs() const { return m_sceneUUIDs; }
    void setStrict(bool strict) { m_strict = strict; }
    bool isStrict() const { return m_strict; }
    void setUseReel(bool useReel) { m_useReel = useReel; }
    bool useReel() const { return m_useReel; }

    // Reads the loop length and finds the project, the scenes and the language. False without
    // context, project, language code or any scene found, with an error naming what is missing.
    bool prepare();
    // The whole count; answers isCompleted().
    bool startGeneratingLoopCount();

    // --- state and results
    bool isCompleted() const { return m_completed; }
    bool isCancelled() const { return m_cancelled.load(); }
    void setCancelled(bool cancelled) { m_cancelled.store(cancelled); }
    double loopInterval() const { return m_loopInterval.load(); }
    const ZNError& lastError() const { return m_lastError; }
    const std::vector<std::unique_ptr<ZNLoopItem>>& possibleLoopItems() const { return m_possibleLoopItems; }

    // The scene's position among all scenes from 1 (reels play no part); 0 before completion,
    // for no line or a line without uuid.
    quint64 sceneNumberOfSelectedLine(ZNSpokenLine* line) const;
    // The line's loop numbers ascending; none before completion or for a line not recorded.
    std::vector<quint64> loopNumbersOfSelectedLine(const ZNSpokenLine* line) const;
    // Among the chosen scenes: its number (its reel number in a reel-based count where it has
    // one); 0 when no chosen scene has the uuid.
    quint64 sceneNumberWithUUID(const QString& uuid) const;
    // Its text (its reel number where the number is); none when no chosen scene has the uuid.
    std::optional<QString> sceneNameWithUUID(const QString& uuid) const;
    // All recorded lines by start; the done ones; the others. Empty before completion.
    const ZNLineInLoopList& sortedAllLoopLines() const;
    ZNLineInLoopList sortedAllCompletedLoopLines() const;
    ZNLineInLoopList sortedAllNotCompletedLoopLines() const;

    // --- steps, open for the tests
    std::vector<ZNScene*> scenesFromUUIDs() const;
    std::vector<std::unique_ptr<ZNLoopItem>> sliceProjectIntoPossibleLoopsStrictWay();
    std::vector<std::unique_ptr<ZNLoopItem>> sliceProjectIntoPossibleLoopsAdaptiveWay();
    std::vector<std::unique_ptr<ZNLoopItem>> sliceProjectIntoPossibleLoops();
    // The start of the next adaptive window after time: the whole second at or before the next
    // line's start, or (none running past time) the latest end plus a millisecond.
    static double minimumLineStartTimeFromSpokenLines(const std::vector<ZNSpokenLine*>& lines, double time);
    ZNScene* findSceneWithUUID(const QString& uuid) const;
    void allocatedLoopNumbers();
    bool collectLinesForScene(ZNScene* scene);
    // The record of a spoken line, made on first request.
    std::shared_ptr<ZNLineInLoop> lineInLoopForSpokenLine(ZNSpokenLine* line);
    // The loop length changed in the defaults: a different value cancels the count.
    void syncLoopInterval();

private:
    // Values, so that the look-ups answer after the context counted in has gone (a report's
    // second format reuses the first one's count).
    struct SceneFacts {
        ZNScene* scene = nullptr; // only during the count
        quint64 number = 0; // position among all scenes, from 1
        qint64 reel = 0;
        QString text;
        qint64 loopStartNumber = 0;
    };
    // What every window of a scene repeats, read once a scene.
    struct WindowScene {
        QString uuid;
        QString title;
        std::optional<qint64> reel;
    };
    static WindowScene windowSceneOf(const ZNScene* scene);
    std::unique_ptr<ZNLoopItem> makeLoopItem(const WindowScene& scene, double start);
    const SceneFacts* chosenScene(const QString& uuid) const;
    // A scene's filmed lines' spoken lines in the language (null where missing) with their start
    // and end, read once.
    struct SceneLines {
        std::vector<ZNFilmedLine*> filmed;
        std::vector<ZNSpokenLine*> spoken;
        std::vector<std::pair<double, double>> times;
    };
    SceneLines linesOfScene(const ZNScene* scene) const;
    // The character's part of a line's record, read once a character during a count; null for
    // no character or one not counted. Valid up to the next call.
    const std::shared_ptr<const ZNLineInLoopCharacter>& countedCharacterPart(const ZNCharacter* character);
    // The scene part of a line's record, read once a scene.
    struct RecordScene {
        std::shared_ptr<const ZNLineInLoopScene> part;
        quint64 number = 0;
    };
    RecordScene recordSceneOf(const ZNScene* scene) const;
    // modelTimes: start and end are the line's startTime() and startTime() + durationTime(), the
    // times the model's timecode texts are made of.
    std::shared_ptr<ZNLineInLoop> recordFor(ZNSpokenLine* line,
                                            const std::shared_ptr<const ZNLineInLoopCharacter>& characterPart,
                                            const RecordScene& scene, double start, double end, bool modelTimes);
    // The project's timecode settings, read once a project during a count.
    ZNLineInLoop::TimeCodeSettings timeCodeSettingsOf(ZNProject* project);

    UserDefaults& m_defaults;
    QMetaObject::Connection m_observation;
    ObjectContext* m_context = nullptr;
    ZNProject* m_project = nullptr;
    ZNLanguage* m_language = nullptr;
    std::vector<ZNScene*> m_scenes;
    QHash<QString, SceneFacts> m_chosenScenes; // by uuid
    std::vector<std::unique_ptr<ZNLoopItem>> m_possibleLoopItems;
    // The records, one a uuid, in the order made; a line without uuid gets one kept nowhere.
    // They are made in blocks of a few dozen, which the handed-out pointers hold.
    struct RecordBlock;
    std::shared_ptr<ZNLineInLoop> newRecord();
    void reserveRecords(std::size_t count);
    // The record with the uuid, or the slot to put it in.
    struct RecordSlot {
        quint32 hash = 0; // the hash's high half (the low one placed it)
        quint32 index = 0; // in m_records, from 1; 0: free
    };
    RecordSlot& recordSlot(const QString& uuid, quint64 hash);
    std::size_t slotIndexOf(const QString& uuid, quint64 hash) const;
    const ZNLineInLoop* recordWithUUID(const QString& uuid) const;
    void clearRecords();
    ZNLineInLoopList m_records;
    std::shared_ptr<RecordBlock> m_recordBlock;
    // Open addressing by the uuid's hash, small enough to stay in the cache: the texts are compared
    // only where the hashes agree.
    std::vector<RecordSlot> m_recordSlots;
    // All recorded lines by start, sorted at the first request after a record was added unless
    // the records are in that order: the report writers ask for them once per character and format.
    mutable std::optional<ZNLineInLoopList> m_sortedLines;
    mutable std::optional<bool> m_recordsInOrder; // none: not looked at since the last record
    // During a count: each scene's windows in order, by scene uuid; each character's part.
    QHash<QString, std::vector<ZNLoopItem*>> m_windowsOfScene;
    QHash<const ZNCharacter*, std::shared_ptr<const ZNLineInLoopCharacter>> m_characterParts; // null: not counted
    const ZNProject* m_settingsProject = nullptr; // whose settings m_timeCodeSettings are
    ZNLineInLoop::TimeCodeSettings m_timeCodeSettings;
    // Each chosen scene's filmed lines' spoken lines in the language (none where missing), read by
    // the adaptive slicing and used again by the count.
    QHash<const ZNScene*, SceneLines> m_spokenOfScene;
    ZNError m_lastError;
    QString m_languageCode;
    QSet<QString> m_characterNames;
    QStringList m_sceneUUIDs;
    bool m_completed = false;
    std::atomic<bool> m_cancelled{false};
    bool m_strict = false;
    bool m_useReel = false;
    std::atomic<double> m_loopInterval{0.0};
};

} // namespace zn
