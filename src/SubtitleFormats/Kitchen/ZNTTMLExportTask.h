#pragma once

#include "BackgroundTask/ZNBaseReadOnlyTask.h"
#include "Common/Timecode/ZNFramesPerSecondOption.h"

#include <QSet>
#include <QString>

#include <memory>
#include <optional>

class QXmlStreamWriter;

namespace zn {

class ZNCharacter;
class ZNFilmedLine;
class ZNLanguage;
class ZNScene;
class ZNTimeCodeOption;

inline constexpr const char* kZNTTMLWriteErrorDomain = "com.zarnel";
inline constexpr int kZNTTMLWriteErrorCode = 90001;

// Writes the project's script as one TTML document with SMPTE-TT parameters: characters (and
// their actors) as agents, a div per scene, a p per filmed line, timed in SMPTE timecode
// (hh:mm:ss:ff; drop frame is told by ttp:dropMode).
class ZNTTMLExportTask : public ZNBaseReadOnlyTask {
public:
    using ZNBaseReadOnlyTask::ZNBaseReadOnlyTask;

    const QString& exportFileURL() const { return m_url; }
    void setExportFileURL(const QString& path) { m_url = path; }
    // When not set, the project's.
    void setFramerateOption(ZNFramesPerSecondOption option) { m_framerate = std::move(option); }
    // When not set, the project's current default language.
    void setSelectedLanguageCode(QString code) { m_languageCode = std::move(code); }
    const std::optional<QString>& selectedLanguageCode() const { return m_languageCode; }

    bool taskMain() override;

    // The text with each digit replaced by a capital letter (0 Z, 1 O, 2 T, 3 H, 4 F, 5 V, 6 X,
    // 7 S, 8 E, 9 N), so an identifier begins with a letter.
    static QString xmlIDFrom(const QString& text);

private:
    void fillTTNode(QXmlStreamWriter& xml);
    void fillTTMLHeadNode(QXmlStreamWriter& xml);
    void fillTTMLBodyNode(QXmlStreamWriter& xml);
    void nodeForScene(QXmlStreamWriter& xml, ZNScene* scene, double lower, double upper);
    void nodeForLine(QXmlStreamWriter& xml, ZNFilmedLine* line);
    QString timecode(double seconds) const;

    QString m_url;
    std::optional<ZNFramesPerSecondOption> m_framerate;
    std::optional<QString> m_languageCode;
    ObjectContext* m_context = nullptr;
    ZNLanguage* m_selectedLanguage = nullptr;
    std::shared_ptr<ZNTimeCodeOption> m_timecode;
    QSet<QString> m_handledActorNames;
    // Actor name → the identifier of the person agent written for it.
    QHash<QString, QString> m_actorIDs;
};

} // namespace zn
