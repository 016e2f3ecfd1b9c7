#pragma once

#include "BackgroundTask/ZNBaseTask.h"
#include "SubtitleFormats/SubtitleImport/ZNSubtitleMetadata.h"
#include "SubtitleFormats/SubtitleImport/ZNTTMLDocument.h"
#include "SubtitleFormats/SubtitleImport/ZNTTMLTimeline.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace zn {

class ZNCharacter;
class ZNLanguage;
class ZNProject;
class ZNScene;
class ZNTTMLTimeReader;

inline constexpr int kZNNotTTMLErrorCode = 10010;
// A time past any a timecode can show: the file is refused.
inline constexpr int kZNTTMLTimeOutOfReachErrorCode = 10011;

// Reads a TTML, SMPTE-TT or DFXP document into the project: character agents become
// characters, each div of the body a scene and each p in it a filmed line with one spoken line.
// Times are read as ZNTTMLTimeline lays them out; a p left without a begin or an end is left out
// and listed.
class ZNTTMLImportTask : public ZNBaseTask {
public:
    using ZNBaseTask::ZNBaseTask;

    const QString& fileURL() const { return m_url; }
    void setFileURL(const QString& path) { m_url = path; }
    const ZNSubtitleMetadata& metadata() const { return m_metadata; }
    void setMetadata(ZNSubtitleMetadata metadata) { m_metadata = std::move(metadata); }
    void setDefaultLanguageCode(QString code) { m_defaultLanguageCode = std::move(code); }
    const QString& defaultLanguageCode() const { return m_defaultLanguageCode; }
    void setDefaultCharacterName(QString name) { m_defaultCharacterName = std::move(name); }
    const QString& defaultCharacterName() const { return m_defaultCharacterName; }

    bool taskMain() override;
    // The p left out for want of a time, each as its times and text read; for the user, after
    // the task.
    const QStringList& leftOutLines() const { return m_leftOut; }

    // The display name of an agent: a full name, else "given family", else alias, else other,
    // else the fallback.
    static std::optional<QString> findNameAgentName(const ZNTTMLAgent& agent, const std::optional<QString>& fallback);

protected:
    QString undoName() const override { return QObject::tr("Import TTML Subtitles"); }

private:
    // Sets the error naming the first line (or scene) timed past any time a timecode can show.
    bool timesInReach(const ZNTTMLDocument& document, const std::vector<ZNTTMLTimeline::Scene>& scenes);
    void loadCharactersFromHead(const std::vector<ZNTTMLAgent>& agents);
    void importScene(const ZNTTMLDiv& div, const ZNTTMLTimeline::Scene& times, std::size_t index, std::size_t count);
    void importLineFromElement(const ZNTTMLParagraph& paragraph, const ZNTTMLTimeline::Line& times);

    QString m_url;
    ZNSubtitleMetadata m_metadata;
    QString m_defaultLanguageCode;
    QString m_defaultCharacterName = QStringLiteral("No Name");

    ObjectContext* m_context = nullptr;
    ZNProject* m_project = nullptr;
    std::shared_ptr<const ZNTTMLTimeReader> m_time;
    QHash<QString, ZNCharacter*> m_characters;
    ZNLanguage* m_defLanguage = nullptr;
    std::vector<ZNLanguage*> m_allLanguages;
    ZNScene* m_currentScene = nullptr;
    QStringList m_leftOut;
};

} // namespace zn
