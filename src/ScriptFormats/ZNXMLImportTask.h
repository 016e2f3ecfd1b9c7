#pragma once

#include "BackgroundTask/ZNBaseTask.h"

#include <QString>

#include <optional>
#include <vector>

namespace zn {

class ZNCharacter;
class ZNFilmedLine;
class ZNLanguage;
class ZNProject;
class ZNXMLElement;

inline constexpr int kZNInvalidXMLFileCode = 10010;
inline constexpr qint64 kZNXMLImportMaximumBytes = 64 * 1024 * 1024;

// Reads a native project XML file (ours, or a first-generation project's) into the project:
// the frame rate, languages by their first-generation code, characters, and scenes with their
// bands, lines, spoken lines and word timings. Any inconsistency fails the whole import.
class ZNXMLImportTask : public ZNBaseTask {
public:
    using ZNBaseTask::ZNBaseTask;

    const QString& url() const { return m_url; }
    void setURL(const QString& url) { m_url = url; }

    bool taskMain() override;

    // The frame rate and drop-frame flag of an "fps" text ("29.97 DF", "30NDF", "25").
    struct FrameRate {
        float rate = 25.0f;
        bool dropFrame = false;
    };
    static FrameRate frameRateFromText(const QString& text);
    // The rate of an "fps" element: its "exact" fraction ("60000/1001"), which files of this
    // version write beside the text, with the text's drop frame; else the text as older files
    // are read. None without an element.
    static std::optional<FrameRate> frameRateOf(const ZNXMLElement& fps);

private:
    void importFPS(const ZNXMLElement& root);
    bool importLanguages(const ZNXMLElement& root);
    bool importCharacters(const ZNXMLElement& root);
    bool importScenes(const ZNXMLElement& root);
    bool importSpokenLines(const ZNXMLElement& filmedLineElement, ZNFilmedLine* line, double duration);
    // "Invalid XML File", followed by why when it is known.
    bool fail(const QString& reason = QString());

    QString m_url;
    ObjectContext* m_context = nullptr;
    ZNProject* m_project = nullptr;
    std::vector<ZNLanguage*> m_languages;
    std::vector<ZNCharacter*> m_characters;
};

} // namespace zn
