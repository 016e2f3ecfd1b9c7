#pragma once

#include "BackgroundTask/ZNBaseTask.h"
#include "GenericImport/Detector/ZNNoteStringDetector.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace zn {

class ZNCharacter;
class ZNFilmedLine;
class ZNLanguage;
class ZNLanguageIdentifier;
class ZNProject;
class ZNScene;
class ZNXMLElement;

// Reads a Final Draft screenplay into the project: scene headings become scenes, cues choose the
// characters, each dialogue paragraph becomes one line per character. A paragraph's Number holds
// either a timecode, which places the next line, or a cue number; lines without a timecode follow
// each other 0.75 s apart.
class ZNFDXImportTask : public ZNBaseTask {
public:
    using ZNBaseTask::ZNBaseTask;

    const QString& fdxFileURL() const { return m_url; }
    void setFdxFileURL(const QString& path) { m_url = path; }
    // None: the language is detected from the dialogue.
    void setDefaultLanguageCode(std::optional<QString> code) { m_defaultLanguageCode = std::move(code); }
    const std::optional<QString>& defaultLanguageCode() const { return m_defaultLanguageCode; }
    // Parenthesised parts of a cue become notes, and a cue naming several characters is split.
    void setShouldUseExistingCharacterForAbbreviations(bool value) { m_abbreviations = value; }
    void setShouldGenerateLinesForActions(bool value) { m_actions = value; }
    // Tests give their own; the standard detector otherwise.
    void setLanguageIdentifier(std::shared_ptr<const ZNLanguageIdentifier> identifier)
    {
        m_identifier = std::move(identifier);
    }

    bool taskMain() override;

    // What the last run added to the project (nothing is saved when it failed).
    qsizetype addedScenes() const { return m_addedScenes; }
    qsizetype addedLines() const { return m_addedLines; }

    // Whether the tree is a Final Draft script (not a template); the reason when not.
    static bool isValidFinalDraftDocument(const ZNXMLElement& root, QString* reason = nullptr);
    // A timecode with a fifth field (sub-frames) keeps its first four.
    static QString refinedTimecodeString(const QString& text);
    // The dialogue's language: the code most paragraphs are in, the first counted on a tie.
    static QString prominantLanguageCode(const QStringList& texts, const ZNLanguageIdentifier& identifier);

private:
    bool loadParagraphs(const std::vector<ZNXMLElement>& paragraphs);
    std::optional<std::vector<ZNCharacter*>> charactersFromCue(const QString& text, std::optional<QString>* notes);
    std::vector<ZNFilmedLine*> makeLines(const QString& text, const std::optional<QString>& timecode, double time,
                                         const std::vector<ZNCharacter*>& characters, ZNScene* scene, double* end);
    void appendOnscreenNotes(const std::optional<QString>& note, const std::vector<ZNFilmedLine*>& lines);

    QString m_url;
    std::optional<QString> m_defaultLanguageCode;
    bool m_abbreviations = true;
    bool m_actions = false;
    std::shared_ptr<const ZNLanguageIdentifier> m_identifier;
    ObjectContext* m_context = nullptr;
    ZNProject* m_project = nullptr;
    ZNLanguage* m_language = nullptr;
    qsizetype m_addedScenes = 0;
    qsizetype m_addedLines = 0;
    ZNNoteStringDetector m_noteDetector{QStringLiteral("("), QStringLiteral(")"), true};
};

} // namespace zn
