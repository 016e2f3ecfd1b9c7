#pragma once

#include "Platform/ZNError.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace zn {

class ObjectContext;
class ZNCharacter;

inline constexpr int kZNCharacterTableUnreadableCode = 75401;
inline constexpr int kZNCharacterTableEmptyCode = 75402;

// The character details a table row carries, and the header words that name them.
enum class ZNCharacterInfoKey { Name, Gender, Actor, Talent, Description, MiscInfo, Colour };

namespace ZNCharacterInfoTable {

// "Name", "Gender", "Actor", "Talent", "Description", "Misc Info", "Colour".
QStringList headerRow();
// The header, then one row per character.
std::vector<QStringList> rowsFromCharacters(const std::vector<ZNCharacter*>& characters);
// The characters as the character list shows them: by order, then name.
std::vector<ZNCharacter*> charactersIn(ObjectContext& context);

// The table as CSV (cells as they are) or as a workbook (cells trimmed); the reason, naming the
// file, when it cannot be written.
std::optional<ZNError> saveAsCSV(const QString& path, const std::vector<QStringList>& rows);
std::optional<ZNError> saveAsXLSX(const QString& path, const std::vector<QStringList>& rows);

// The detail a header cell names: a header word equal to the trimmed, lower-cased cell or
// beginning with it ("na" is the name, "v" the talent); none for any other text.
std::optional<ZNCharacterInfoKey> keyOfHeader(const QString& cell);

// Fills the characters of the context from the rows: with a name column in the first row, the
// other rows find or create the named character and set the details their non-empty cells hold;
// without one, every row names a character in its first cell and nothing else is read.
// progress gets the fraction of rows done.
void applyRows(const std::vector<QStringList>& rows, ObjectContext& context,
               const std::function<void(double)>& progress = {});

} // namespace ZNCharacterInfoTable

} // namespace zn
