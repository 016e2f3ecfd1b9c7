#pragma once

#include <QString>
#include <QStringList>
#include <QVarLengthArray>

#include <memory>
#include <optional>
#include <vector>

namespace zn {

class ZNLoopItem;
class ZNLineInLoop;

using ZNLineInLoopList = std::vector<std::shared_ptr<ZNLineInLoop>>;
// Ascending, each once; a line lies in one or two loops, rarely more, kept without an allocation.
using ZNLoopNumberSet = QVarLengthArray<quint64, 3>;

// What the lines of one character repeat in a count: read once, shared by their records.
struct ZNLineInLoopCharacter {
    QString name;
    QString actor;
    QString desc;
    QString talent;
    QString miscInfo;
    QString gender;
};

// What the lines of one scene repeat in a count.
struct ZNLineInLoopScene {
    QString uuid;
    QString name;
};

// One spoken line of a counted character, in the counted language, with the numbers of the
// loops it falls in. Made once per spoken line by the loop generator, which fills every field
// from the model; it holds no model object, so any thread may read it once the count is done.
// The character's and the scene's texts are shared with the other lines of the same count and
// never change: a later count reads them afresh into parts of its own.
class ZNLineInLoop {
public:
    QString scriptText;
    double startTime = 0.0; // seconds on the project timeline
    double endTime = 0.0;
    QString uuid; // the spoken line's, its identity
    // The scene's position among all scenes from 1, or its reel number in a reel-based count.
    quint64 sceneNumber = 0;
    bool done = false;

    // Empty texts where no part is set.
    const QString& characterName() const { return m_character ? m_character->name : noText(); }
    const QString& characterActor() const { return m_character ? m_character->actor : noText(); }
    const QString& characterDesc() const { return m_character ? m_character->desc : noText(); }
    const QString& characterTalent() const { return m_character ? m_character->talent : noText(); }
    const QString& characterMiscInfo() const { return m_character ? m_character->miscInfo : noText(); }
    const QString& characterGender() const { return m_character ? m_character->gender : noText(); }
    const QString& sceneUUID() const { return m_scene ? m_scene->uuid : noText(); }
    const QString& sceneName() const { return m_scene ? m_scene->name : noText(); }
    const std::shared_ptr<const ZNLineInLoopCharacter>& character() const { return m_character; }
    void setCharacter(std::shared_ptr<const ZNLineInLoopCharacter> character) { m_character = std::move(character); }
    const std::shared_ptr<const ZNLineInLoopScene>& scene() const { return m_scene; }
    void setScene(std::shared_ptr<const ZNLineInLoopScene> scene) { m_scene = std::move(scene); }

    // A project's timecode settings as the count found them.
    struct TimeCodeSettings {
        float frameRate = 25.0f;
        bool dropFrames = false;
        bool asFeetAndFrames = false;
    };
    // The start and end as timecode text, as the model had them at the count: the texts given,
    // or made from startTime and endTime with the settings given when read (the model's texts are
    // those settings' texts of those times); empty with neither.
    QString startTimeCode() const;
    QString endTimeCode() const;
    void setTimeCodes(const QString& start, const QString& end);
    void setTimeCodeSettings(const TimeCodeSettings& settings);

    bool operator==(const ZNLineInLoop& other) const { return uuid == other.uuid; }

    void belongToLoop(const ZNLoopItem* loop);
    // None until the line is told its first loop.
    const std::optional<ZNLoopNumberSet>& loopNumbers() const { return m_loops; }
    // Ascending, joined by ", "; empty without loops.
    QString loopNumberString() const;
    QString sceneLoopNumber() const;
    QString startRealTimeString() const;
    QString endRealTimeString() const;
    QString description() const;

    // --- over lists of lines; the filters keep the input order
    static ZNLineInLoopList subArrayOf(const ZNLineInLoopList& lines, const QString& characterName,
                                       const QString& sceneUUID);
    static ZNLineInLoopList subArrayOfWithSceneNumber(const ZNLineInLoopList& lines, const QString& characterName,
                                                      quint64 sceneNumber);
    static ZNLineInLoopList subArrayOfWithCharacterName(const ZNLineInLoopList& lines, const QString& characterName);
    static ZNLineInLoopList subArrayOfWithSceneUUID(const ZNLineInLoopList& lines, const QString& sceneUUID);
    static ZNLineInLoopList subArrayOfWithSceneNumber(const ZNLineInLoopList& lines, quint64 sceneNumber);
    // The number of distinct scene and loop number pairs.
    static quint64 numberOnLoopNumbersFromLines(const ZNLineInLoopList& lines);
    // Scene by scene ascending, each scene's loop numbers ascending; "3:4" where the scene number
    // is added (to the first of a scene only, with onlyForTheFirstOne).
    static QStringList loopNumbersFromLines(const ZNLineInLoopList& lines, bool addSceneNumber = false,
                                            bool onlyForTheFirstOne = false);
    static std::vector<quint64> sortedSceneNumbersFromLines(const ZNLineInLoopList& lines);
    // "4, 5, 1", "3:4, 3:5; 7:1", "3:4, 5; 7:1".
    static QString scenesLoopNumberStringWithLoopLineList(const ZNLineInLoopList& lines, bool addSceneNumber = false,
                                                          bool onlyForTheFirstOne = false);

private:
    static const QString& noText();
    QString realTimeString(double time) const;
    std::shared_ptr<const ZNLineInLoopCharacter> m_character;
    std::shared_ptr<const ZNLineInLoopScene> m_scene;
    std::shared_ptr<const std::pair<QString, QString>> m_timeCodeTexts;
    std::optional<TimeCodeSettings> m_timeCodeSettings;
    std::optional<ZNLoopNumberSet> m_loops;
};

// A loop number tied to a scene.
struct ZNLoopNumber {
    QString sceneUUID;
    QString sceneTitle;
    quint64 loopNumber = 0;

    bool operator==(const ZNLoopNumber& other) const
    {
        return loopNumber == other.loopNumber && sceneUUID == other.sceneUUID;
    }
    QString description() const;
};

} // namespace zn
