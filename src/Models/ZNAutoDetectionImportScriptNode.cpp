/*
 * Keeps the texts and notes of an imported script line by language code and copies those of one
 * chosen language into the line's own fields. A missing code or an absent entry yields no value,
 * which stays distinct from a stored empty text.
 */
#include "Models/ZNAutoDetectionImportScriptNode.h"

#include "Models/ModelsLog.h"

namespace zn {

namespace {

std::optional<QString> lookUp(const std::map<QString, QString>& table, const std::optional<QString>& code)
{
    if (!code)
        return std::nullopt;
    const auto it = table.find(*code);
    return it == table.end() ? std::nullopt : std::optional<QString>(it->second);
}

} // namespace

void ZNAutoDetectionImportScriptNode::addScript(const std::optional<QString>& text, const std::optional<QString>& code)
{
    // A second text for the same code replaces the first.
    if (text && code)
        scripts[*code] = *text;
}

void ZNAutoDetectionImportScriptNode::addOnScreenNote(const std::optional<QString>& text,
                                                      const std::optional<QString>& code)
{
    if (text && code)
        onScreenNotes[*code] = *text;
}

std::optional<QString>
ZNAutoDetectionImportScriptNode::scriptInLanguageWithCode(const std::optional<QString>& code) const
{
    return lookUp(scripts, code);
}

std::optional<QString>
ZNAutoDetectionImportScriptNode::onScreenNoteInLanguageWithCode(const std::optional<QString>& code) const
{
    return lookUp(onScreenNotes, code);
}

std::optional<QString>
ZNAutoDetectionImportScriptNode::selectScriptInLanguageWithCode(const std::optional<QString>& code)
{
    // The warning does not end the call: both lookups below then find nothing, which clears the
    // earlier selection.
    if (!code)
        qCWarning(lcModels) << "Language code is nil! Can't select script text...";
    // Text and note change together, so they cannot come from different selections.
    script = lookUp(scripts, code);
    onScreenNote = lookUp(onScreenNotes, code);
    return script;
}

} // namespace zn
