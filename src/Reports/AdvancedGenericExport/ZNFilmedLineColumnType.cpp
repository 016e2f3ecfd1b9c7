/*
 * Turns one filmed line into the text of an export cell, chosen by the column's numeric kind, and
 * builds ready-made column lists. The overload taking a line looks up its character, its scene
 * and, for a localisable kind, its spoken line, then passes them to the overload taking parts,
 * where one switch picks the text. A caller with many columns can do that lookup once a line and
 * call the second overload directly.
 */
#include "Reports/AdvancedGenericExport/ZNFilmedLineColumnType.h"

#include "GenericImport/IntermediateData/ZNScriptImportDataColumn.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNScene.h"
#include "Models/ZNSpokenLine.h"

namespace zn {

// The line overload of valueForFilmedLine looks up a spoken line for these kinds alone, so a kind
// whose case reads spoken has to be listed here.
bool ZNFilmedLineColumnType::isLocalisable() const
{
    switch (type) {
    case 5:
    case 6:
    case 10:
    case 21:
    case 22:
    case 23:
    case 24:
    case 25:
        return true;
    default:
        return false;
    }
}

// A language set on a kind outside isLocalisable is left out of the title.
QString ZNFilmedLineColumnType::title() const
{
    const QString base = ZNScriptImportDataColumnType::titleOfType(type);
    return isLocalisable() && languageCode ? QStringLiteral("%1 (%2)").arg(base, *languageCode) : base;
}

QString ZNFilmedLineColumnType::valueForFilmedLine(const ZNFilmedLine& line, const ZNLanguage* language) const
{
    // Without a language the spoken line stays null: kind 5 then gives an empty text, kind 6 gives
    // N and kind 21 gives 0.
    return valueForFilmedLine(ZNFilmedLineParts{line, line.character(), const_cast<ZNFilmedLine&>(line).scene()},
                              isLocalisable() && language ? line.spokenLineInLanguage(language) : nullptr);
}

QString ZNFilmedLineColumnType::valueForFilmedLine(const ZNFilmedLineParts& parts, const ZNSpokenLine* spoken) const
{
    const ZNFilmedLine& line = parts.line;
    const ZNCharacter* character = parts.character;
    ZNScene* scene = parts.scene;
    // Takes the getter as a member pointer, so that a line without a character and a character
    // without the value both end as an empty cell.
    const auto characterText = [character](std::optional<QString> (ZNCharacter::*read)() const) {
        return character ? (character->*read)().value_or(QString()) : QString();
    };
    switch (type) {
    case 1:
        return characterText(&ZNCharacter::name);
    case 2:
        return scene ? scene->exportScriptText() : QString();
    case 3:
        return line.startTimeCode();
    case 4:
        return line.endTimeCode();
    case 5:
        return spoken ? spoken->exportScriptText() : QString();
    case 6:
        // N stands both for a spoken line not done and for a missing one.
        return spoken && spoken->isDone() ? QStringLiteral("Y") : QStringLiteral("N");
    case 7:
        return ZNScriptNode::noteString(line.note());
    case 10:
        return spoken ? spoken->onScreenNote().value_or(QString()) : QString();
    case 11:
        return line.cueNumber().value_or(QString());
    case 12:
        return scene ? scene->uuid().value_or(QString()) : QString();
    case 13:
        return line.uuid().value_or(QString());
    case 14:
        return QString::number(line.lineNumber());
    case 15:
        return line.durationTimeCode();
    case 16:
        return characterText(&ZNCharacter::actorName);
    case 17:
        return characterText(&ZNCharacter::talent);
    case 18:
        return character ? character->genderString() : QString();
    case 19:
        return characterText(&ZNCharacter::characterDesc);
    case 20:
        return characterText(&ZNCharacter::miscInfo);
    case kWordsColumn:
        return QString::number(spoken ? spoken->numberOfWords() : 0);
    case kLettersColumn:
        return QString::number(spoken ? spoken->numberOfLetters() : 0);
    default:
        return QString();
    }
}

std::vector<ZNFilmedLineColumnType> ZNFilmedLineColumnType::nonLocalisableTypes()
{
    std::vector<ZNFilmedLineColumnType> types;
    // The order of this list is the order of the returned columns.
    for (quint64 kind : {2, 1, 16, 17, 18, 19, 20, 3, 4, 15, 11, 7})
        types.push_back({kind, std::nullopt, 0.0});
    return types;
}

std::vector<ZNFilmedLineColumnType> ZNFilmedLineColumnType::typesForTracking()
{
    return {{14, std::nullopt, 0.0}, {12, std::nullopt, 0.0}, {13, std::nullopt, 0.0}};
}

std::vector<ZNFilmedLineColumnType> ZNFilmedLineColumnType::localisableTypesWithLanguageCode(const QString& code)
{
    // An empty code yields no columns rather than columns with a blank language.
    if (code.isEmpty())
        return {};
    std::vector<ZNFilmedLineColumnType> types;
    for (quint64 kind : {5, 6, 10, 21})
        types.push_back({kind, code, 0.0});
    return types;
}

} // namespace zn
