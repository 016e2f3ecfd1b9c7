#pragma once

#include "BackgroundTask/ZNBaseTask.h"

#include <QHash>
#include <QString>

#include <optional>

namespace zn {

class ZNCharacter;
class ZNProject;
class ZNScene;
class ZNXMLElement;

// Reads a Detx dubbing script into the project: roles become characters, loops and shots may
// start scenes, each line becomes one filmed line placed by its lip-sync marks.
class ZNDetxImportTask : public ZNBaseTask {
public:
    using ZNBaseTask::ZNBaseTask;

    const QString& fileURL() const { return m_url; }
    void setFileURL(const QString& path) { m_url = path; }
    void setLoopAsScene(bool value) { m_loopAsScene = value; }
    void setShotAsScene(bool value) { m_shotAsScene = value; }
    // The length of a line with a start mark and no end mark, in seconds.
    void setDefaultLineDuration(double seconds) { m_defaultLineDuration = seconds; }
    // The header's video time stamp, which the caller makes the project's start offset.
    const std::optional<QString>& startTimeOffset() const { return m_startTimeOffset; }

    bool taskMain() override;

    static bool isValidDocument(const ZNXMLElement& root);

private:
    void importCharacters(const ZNXMLElement& root);
    void importScript(const ZNXMLElement& body);

    QString m_url;
    bool m_loopAsScene = true;
    bool m_shotAsScene = true;
    double m_defaultLineDuration = 1.5;
    std::optional<QString> m_startTimeOffset;
    ObjectContext* m_context = nullptr;
    ZNProject* m_project = nullptr;
    QHash<QString, ZNCharacter*> m_characters;
};

} // namespace zn
