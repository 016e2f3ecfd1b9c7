#pragma once

#include "BackgroundTask/ZNBaseTask.h"

#include <QHash>
#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <vector>

namespace zn {

class ZNCharacter;
class ZNFilmedLine;
class ZNLanguage;
class ZNProject;
class ZNScene;
class ZNSpokenLine;

inline constexpr int kZNTTALImportErrorCode = 60001;

// Reads a TTAL timed-text JSON file into the project: its characters, matched by key or name, and
// one filmed line per event in one new scene. The file's keys are kept on the characters and
// lines, so that a revised file updates the same lines instead of adding new ones.
class ZNTTALImportTask : public ZNBaseTask {
public:
    using ZNBaseTask::ZNBaseTask;

    const QString& clqttFileURL() const { return m_url; }
    void setClqttFileURL(const QString& path) { m_url = path; }
    void setShouldMapOnScreenToNote(bool on) { m_onScreenToNote = on; }
    bool shouldMapOnScreenToNote() const { return m_onScreenToNote; }
    void setShouldMapEventKeyToSpokenLine(bool on) { m_keyToSpokenLine = on; }
    bool shouldMapEventKeyToSpokenLine() const { return m_keyToSpokenLine; }

    bool taskMain() override;

protected:
    QString undoName() const override { return QObject::tr("Import TTAL Timed Text"); }

private:
    void configureRules();
    void parseMetadata();
    void loadCharacters();
    void loadLines(const QJsonObject& events, double upperLimit, double lowerLimit, ZNScene* scene);
    ZNSpokenLine* addSpokenLineFromEventDictionary(const QJsonObject& event, ZNFilmedLine* line, ZNLanguage* language,
                                                   const QString& scriptTextKey);
    double seconds(const QJsonValue& frames) const;

    QString m_url;
    bool m_onScreenToNote = false;
    bool m_keyToSpokenLine = false;

    QJsonObject m_data;
    ObjectContext* m_context = nullptr;
    ZNProject* m_project = nullptr;
    std::int64_t m_value = 1000;
    std::int64_t m_timescale = 25000;
    ZNLanguage* m_language = nullptr;
    ZNLanguage* m_defaultLanguage = nullptr;
    bool m_canContainSecondaryLanguage = false;
    QHash<QString, ZNCharacter*> m_characterDict;
    QString m_nameForForceNarrativeCharacter;
};

} // namespace zn
