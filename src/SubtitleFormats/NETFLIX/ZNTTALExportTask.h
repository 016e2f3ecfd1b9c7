#pragma once

#include "BackgroundTask/ZNBaseTask.h"
#include "Common/Timecode/ZNTimeCodeOption.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace zn {

class ZNLanguage;
class ZNProject;

inline constexpr int kZNTTALExportErrorCode = 99900;

// Writes the project as a TTAL timed-text JSON file: metadata, characters and one event per
// filmed line in one language, times in frames. Characters and lines without a key get one,
// stored in the project (only when the export succeeds), so a revised file finds them again.
class ZNTTALExportTask : public ZNBaseTask {
public:
    using ZNBaseTask::ZNBaseTask;

    const QString& exportURL() const { return m_url; }
    void setExportURL(const QString& path) { m_url = path; }
    // As written to meta.lang ("en-US").
    void setSelectedLanguageCode(QString code) { m_languageCode = std::move(code); }
    void setScriptType(std::optional<QString> type) { m_scriptType = std::move(type); }
    void setShouldIncludeOriginalLanguage(bool on) { m_includeOriginal = on; }
    void setSelectedOriginalLanguageCode(std::optional<QString> code) { m_originalCode = std::move(code); }
    void setEmptyStringPlaceholder(std::optional<QString> placeholder) { m_placeholder = std::move(placeholder); }
    void setShouldMapEventKeyToSpokenLine(bool on) { m_keyToSpokenLine = on; }
    void setShouldAllocateNewGUIDForLine(bool on) { m_newLineKeys = on; }
    void setShouldAllocateNewGUIDForCharacter(bool on) { m_newCharacterKeys = on; }

    bool taskMain() override;

    // A pivot-language dialogue list: English text with the original language's beside it.
    bool shouldFillTranscriptionText() const { return m_fillTranscription; }
    std::int64_t frameCountFromTime(double seconds) const;
    static QString toolName();

private:
    void configureRules();
    QJsonObject buildMeta();
    QJsonObject exportCharacters();
    QJsonObject exportLines();

    QString m_url;
    QString m_languageCode;
    std::optional<QString> m_scriptType;
    bool m_includeOriginal = false;
    std::optional<QString> m_originalCode;
    std::optional<QString> m_placeholder;
    bool m_keyToSpokenLine = false;
    bool m_newLineKeys = false;
    bool m_newCharacterKeys = false;

    bool m_fillTranscription = false;
    ObjectContext* m_context = nullptr;
    ZNProject* m_project = nullptr;
    ZNLanguage* m_language = nullptr;
    ZNLanguage* m_defaultLanguage = nullptr;
    ZNMediaTime m_frameTime{1000, 25000};
};

} // namespace zn
