#pragma once

#include <QString>

#include <map>
#include <optional>

namespace zn {

// An untimed script line that the detection assistant takes from a table: its texts and
// on-screen notes per language code, its character and its cue, and the text and note of the
// language chosen for recognition.
struct ZNAutoDetectionImportScriptNode {
    std::optional<QString> cueNumber;
    std::optional<QString> characterName;
    std::map<QString, QString> scripts;
    std::map<QString, QString> onScreenNotes;
    std::optional<QString> script;
    std::optional<QString> onScreenNote;

    // Both ignore a missing text or code.
    void addScript(const std::optional<QString>& text, const std::optional<QString>& code);
    void addOnScreenNote(const std::optional<QString>& text, const std::optional<QString>& code);
    std::optional<QString> scriptInLanguageWithCode(const std::optional<QString>& code) const;
    std::optional<QString> onScreenNoteInLanguageWithCode(const std::optional<QString>& code) const;
    // Makes the code's text and note the line's own and answers the text; without a code both
    // are cleared.
    std::optional<QString> selectScriptInLanguageWithCode(const std::optional<QString>& code);

    friend bool operator==(const ZNAutoDetectionImportScriptNode&, const ZNAutoDetectionImportScriptNode&) = default;
};

} // namespace zn
