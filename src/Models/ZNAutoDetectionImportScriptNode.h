#pragma once

#include <QString>

#include <map>
#include <optional>

namespace zn {

// An untimed script line that the detection assistant takes from a table: its texts and
// on-screen notes per language code, its character and its cue.
struct ZNAutoDetectionImportScriptNode {
    std::optional<QString> cueNumber;
    std::optional<QString> characterName;
    std::map<QString, QString> scripts;
    std::map<QString, QString> onScreenNotes;

    // Both ignore a missing text or code.
    void addScript(const std::optional<QString>& text, const std::optional<QString>& code);
    void addOnScreenNote(const std::optional<QString>& text, const std::optional<QString>& code);

    friend bool operator==(const ZNAutoDetectionImportScriptNode&, const ZNAutoDetectionImportScriptNode&) = default;
};

} // namespace zn
