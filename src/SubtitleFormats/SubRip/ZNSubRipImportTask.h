#pragma once

#include "BackgroundTask/ZNBaseTask.h"
#include "SubtitleFormats/SubRip/ZNSubRipLine.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace zn {

class ZNCharacter;
class ZNLanguage;
class ZNLanguageIdentifier;
class ZNProject;
class ZNScene;

inline constexpr int kZNSubRipImportErrorCode = 50001;
inline constexpr int kZNCharacterNotMadeErrorCode = 10020;

// Reads a SubRip file into one new scene named after the file: a filmed line per cue (or per
// text row of a cue), all of one character, each with a spoken line in one language. A cue's
// time is shared among its rows by their length.
class ZNSubRipImportTask : public ZNBaseTask {
public:
    using ZNBaseTask::ZNBaseTask;

    const QString& URL() const { return m_url; }
    void setURL(const QString& path) { m_url = path; }
    // None: the project's default language (unless detected).
    void setDefaultLanguageCode(std::optional<QString> code) { m_defaultLanguageCode = std::move(code); }
    const std::optional<QString>& defaultLanguageCode() const { return m_defaultLanguageCode; }
    void setShouldDetectLanguage(bool on) { m_detect = on; }
    bool shouldDetectLanguage() const { return m_detect; }
    void setShouldGenerateMultipleFilmedLinesFromOneSubRipLine(bool on) { m_linePerRow = on; }
    bool shouldGenerateMultipleFilmedLinesFromOneSubRipLine() const { return m_linePerRow; }
    void setShouldRemovePrefixForMultipleLines(bool on) { m_removePrefix = on; }
    bool shouldRemovePrefixForMultipleLines() const { return m_removePrefix; }
    void setPrefixForMultipleLines(std::optional<QString> prefix) { m_prefix = std::move(prefix); }
    const std::optional<QString>& prefixForMultipleLines() const { return m_prefix; }
    void setDefaultCharacterName(std::optional<QString> name) { m_characterName = std::move(name); }
    const std::optional<QString>& defaultCharacterName() const { return m_characterName; }
    // Tests give their own; Compact Language Detector 2 otherwise.
    void setLanguageIdentifier(std::shared_ptr<const ZNLanguageIdentifier> identifier)
    {
        m_identifier = std::move(identifier);
    }

    bool taskMain() override;

    std::optional<QString> loadString();
    // An unreadable time row, when given, stops the reading with its line in badRow.
    std::vector<ZNSubRipLine> subRipLinesFromString(const QString& text, ZNSubRipBadRow* badRow = nullptr);
    bool loadSubRipLines(const std::vector<ZNSubRipLine>& cues);
    // The first cue with a time no timecode of the project can show, as a damaged row gives.
    const ZNSubRipLine* firstCueOutOfReach(const std::vector<ZNSubRipLine>& cues) const;
    bool loadSubRipLine(const ZNSubRipLine& cue);
    void noteLateCues(const std::vector<ZNSubRipLine>& cues);
    // After a run: a sentence on cues that start at or past 24:00:00, where a timecode day
    // ends, which the import placed there; empty when there are none.
    const QString& lateCueWarning() const { return m_lateCueWarning; }

private:
    QString m_url;
    std::optional<QString> m_defaultLanguageCode;
    bool m_detect = false;
    bool m_linePerRow = true;
    bool m_removePrefix = false;
    std::optional<QString> m_prefix;
    std::optional<QString> m_characterName = QStringLiteral("No Name");
    std::shared_ptr<const ZNLanguageIdentifier> m_identifier;

    ObjectContext* m_context = nullptr;
    ZNProject* m_project = nullptr;
    std::vector<ZNLanguage*> m_allLanguages;
    ZNLanguage* m_defaultLanguage = nullptr;
    ZNCharacter* m_defaultCharacter = nullptr;
    ZNScene* m_currentScene = nullptr;
    QString m_lateCueWarning;
};

} // namespace zn
