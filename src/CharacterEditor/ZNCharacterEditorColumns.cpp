/*
 * Supplies the content and rules of two character tables: which columns exist, what each cell
 * shows, how columns sort, and which edits and menu items are allowed. A cell request arrives as
 * an object, a column number and a role; the object is cast to its type, the number to the table's
 * enum, and a switch picks the answer. Edits of show, pin and name leave through handlers given at
 * construction, not by writing to the character here. The column lists are looked up by enum
 * value, so list and enum must keep the same order.
 */
#include "CharacterEditor/ZNCharacterEditorColumns.h"

#include "Models/ZNCharacter.h"
#include "Models/ZNSceneCharacterOption.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace zn {

namespace {

// Translates within the fixed context "ZNCharacterEditor". The QT_TRANSLATE_NOOP marks in the
// column lists use the same context; if the two differed, the titles would not be found in the
// translations.
QString tr(const char* text)
{
    return QCoreApplication::translate("ZNCharacterEditor", text);
}

// Looks up an optional column's title by its position in the list. The header methods answer the
// columns with an empty title themselves before they call this, and a number outside the list
// gives an empty string.
QString title(const std::vector<ZNCharacterColumnInfo>& columns, int column)
{
    if (column < 0 || column >= int(columns.size()))
        return QString();
    return tr(columns[std::size_t(column)].title);
}

QVariant checkState(bool on)
{
    return on ? Qt::Checked : Qt::Unchecked;
}

// An unset attribute becomes an empty string, so the cell still holds a valid text value rather
// than an invalid QVariant.
QVariant text(const std::optional<QString>& value)
{
    return value.value_or(QString());
}

// Names the shared edits apart from the two column enums, whose numbers differ: Pin is 3 in the
// all-character table but 1 in the scene table.
enum class Field { Show, Pin, Name };

// The edits both tables share: the show and pin boxes and the name, through the editor.
bool setCharacterField(const ZNAllCharacterColumns::Handlers& handlers, ZNCharacter* c, Field field,
                       const QVariant& value, int role)
{
    // Only a full check counts as on; a partially checked value is treated as off.
    const bool on = value.toInt() == Qt::Checked;
    switch (field) {
    case Field::Show:
        // A wrong role or an unset handler refuses the edit. The handler test is also needed
        // because calling an empty std::function throws.
        if (role != Qt::CheckStateRole || !handlers.showChanged)
            return false;
        handlers.showChanged(c, on);
        return true;
    case Field::Pin:
        if (role != Qt::CheckStateRole || !handlers.pinChanged)
            return false;
        handlers.pinChanged(c, on);
        return true;
    case Field::Name:
        if (role != Qt::EditRole || !handlers.rename)
            return false;
        // The name is passed on as entered, with no trimming and no test for empty text. True
        // means that the handler was called, not that the name changed.
        handlers.rename(c, value.toString());
        return true;
    }
    return false;
}

} // namespace

const std::vector<ZNCharacterColumnInfo>& znAllCharacterColumns()
{
    // Built once, on the first call, so the returned reference stays valid for later callers.
    // Position is meaning here: entry 13, "fnColumnID", belongs to ForcedNarrative because that
    // enumerator is 13. Insert or move an entry only together with its enumerator.
    static const std::vector<ZNCharacterColumnInfo> columns = {
        {"showColumnID", "", true},
        {"colourColumnID", "", true},
        {"nameColumnID", "", true},
        {"pinColumnID", QT_TRANSLATE_NOOP("ZNCharacterEditor", "Pin"), false},
        {"genderColumnID", QT_TRANSLATE_NOOP("ZNCharacterEditor", "Gender"), true},
        {"actorColumnID", QT_TRANSLATE_NOOP("ZNCharacterEditor", "Actor"), true},
        {"descColumnID", QT_TRANSLATE_NOOP("ZNCharacterEditor", "Description"), true},
        {"talentColumnID", QT_TRANSLATE_NOOP("ZNCharacterEditor", "Talent"), true},
        {"miscInfoColumnID", QT_TRANSLATE_NOOP("ZNCharacterEditor", "Misc."), true},
        {"lettersColumnID", QT_TRANSLATE_NOOP("ZNCharacterEditor", "Letters"), true},
        {"wordsColumnID", QT_TRANSLATE_NOOP("ZNCharacterEditor", "Words"), true},
        {"wordsRemainingColumnID", QT_TRANSLATE_NOOP("ZNCharacterEditor", "Words remaining"), false},
        {"progressWordsColumnID", QT_TRANSLATE_NOOP("ZNCharacterEditor", "Progress (Words)"), false},
        {"fnColumnID", QT_TRANSLATE_NOOP("ZNCharacterEditor", "FN"), true},
        {"progressColumnID", QT_TRANSLATE_NOOP("ZNCharacterEditor", "Progress"), true},
        {"numberOfDoneScriptLinesColumnID", QT_TRANSLATE_NOOP("ZNCharacterEditor", "Done lines"), false},
        {"numberOfRemainingScriptLinesColumnID", QT_TRANSLATE_NOOP("ZNCharacterEditor", "Remaining lines"), false},
        {"numberOfScriptLinesColumnID", QT_TRANSLATE_NOOP("ZNCharacterEditor", "Script Lines"), false},
        {"progress50CharLinesColumnID", QT_TRANSLATE_NOOP("ZNCharacterEditor", "Progress (50*)"), true},
        {"numberOf50CharLinesColumnID", QT_TRANSLATE_NOOP("ZNCharacterEditor", "Lines (50*)"), true},
    };
    return columns;
}

const std::vector<ZNCharacterColumnInfo>& znSceneCharacterColumns()
{
    // Follows the order of ZNSceneCharacterColumn in the same way. Pin has no title here and so is
    // a fixed column, while in the all-character list it is optional and hidden by default.
    static const std::vector<ZNCharacterColumnInfo> columns = {
        {"sceneCharShowColumnID", "", true},
        {"sceneCharPinColumnID", "", true},
        {"sceneCharNameColumnID", "", true},
        {"sceneCharGenderColumnID", QT_TRANSLATE_NOOP("ZNCharacterEditor", "Gender"), false},
        {"sceneCharColorColumnID", QT_TRANSLATE_NOOP("ZNCharacterEditor", "Color"), false},
        {"sceneCharActorColumnID", QT_TRANSLATE_NOOP("ZNCharacterEditor", "Actor"), true},
        {"sceneCharTalentColumnID", QT_TRANSLATE_NOOP("ZNCharacterEditor", "Talent"), false},
        {"sceneCharAltitudeColumnID", QT_TRANSLATE_NOOP("ZNCharacterEditor", "Altitude"), true},
    };
    return columns;
}

QVariant znAllCharacterSortValue(const ZNCharacter* c, ZNAllCharacterColumn column)
{
    if (!c)
        return {};
    // Lower-casing makes the order ignore case, and an unset text sorts as an empty one.
    const auto text = [](const std::optional<QString>& t) { return QVariant(t.value_or(QString()).toLower()); };
    switch (column) {
    case ZNAllCharacterColumn::Name:
        return text(c->name());
    case ZNAllCharacterColumn::Gender:
        return text(c->genderString());
    case ZNAllCharacterColumn::Actor:
        return text(c->actorName());
    case ZNAllCharacterColumn::Description:
        return text(c->characterDesc());
    case ZNAllCharacterColumn::Talent:
        return text(c->talent());
    case ZNAllCharacterColumn::Misc:
        return text(c->miscInfo());
    case ZNAllCharacterColumn::Letters:
        // Counts are returned as numbers, not as text, so that 9 sorts before 10.
        return double(c->numberOfLetters());
    case ZNAllCharacterColumn::Words:
        return double(c->numberOfWords());
    case ZNAllCharacterColumn::WordsRemaining:
        return double(c->numberOfRemainingWords());
    case ZNAllCharacterColumn::ProgressWords:
        // Sorts by the share of words done: 200 words with 50 remaining give 150 / 200 = 0.75. A
        // character without words gets 0.0, which avoids a division by zero.
        return c->numberOfWords()
                   ? double(c->numberOfWords() - c->numberOfRemainingWords()) / double(c->numberOfWords())
                   : 0.0;
    case ZNAllCharacterColumn::Progress:
        return c->doneScriptLineProgress();
    case ZNAllCharacterColumn::DoneLines:
        return double(c->numberOfDoneScriptLines());
    case ZNAllCharacterColumn::RemainingLines:
        return double(c->numberOfRemainingScriptLines());
    case ZNAllCharacterColumn::ScriptLines:
        return double(c->numberOfScriptLines());
    case ZNAllCharacterColumn::Progress50:
        // The same guard as for words: with no unit lines the progress is 0.0 and nothing is
        // divided.
        return c->numberOfUnitLines() > 0 ? c->numberOfDoneUnitLines() / c->numberOfUnitLines() : 0.0;
    case ZNAllCharacterColumn::Lines50:
        return c->numberOfUnitLines();
    default:
        return {};
    }
}

// Must agree with znAllCharacterSortValue: the columns refused here are those for which that
// function returns an invalid value. A new column that does not sort has to be added to this list,
// since the default accepts it.
bool znAllCharacterColumnSorts(ZNAllCharacterColumn column)
{
    switch (column) {
    case ZNAllCharacterColumn::Show:
    case ZNAllCharacterColumn::Colour:
    case ZNAllCharacterColumn::Pin:
    case ZNAllCharacterColumn::ForcedNarrative:
    case ZNAllCharacterColumn::Count:
        return false;
    default:
        // The range test catches numbers cast to the enum that match no column, such as -1 for "no
        // column".
        return int(column) >= 0 && int(column) < int(ZNAllCharacterColumn::Count);
    }
}

QString znAllCharacterSortKey(ZNAllCharacterColumn column)
{
    switch (column) {
    case ZNAllCharacterColumn::Name:
        return ZNCharacter::Name.name();
    case ZNAllCharacterColumn::Actor:
        return ZNCharacter::ActorName.name();
    case ZNAllCharacterColumn::Description:
        return ZNCharacter::CharacterDesc.name();
    case ZNAllCharacterColumn::Talent:
        return ZNCharacter::Talent.name();
    case ZNAllCharacterColumn::Misc:
        return ZNCharacter::MiscInfo.name();
    // An empty key does not mean that the column cannot sort. Gender and the counts end up here
    // too, yet znAllCharacterSortValue has a value for them.
    default:
        return {};
    }
}

bool znCharacterColumnVisible(const QVariantMap& stored, const ZNCharacterColumnInfo& column)
{
    // Tested before the stored map, so a stored false cannot hide a fixed column.
    if (!*column.title)
        return true;
    // Only an identifier missing from the map falls back to the default: "wordsRemainingColumnID"
    // without an entry is hidden, with a stored true it is shown.
    return stored.value(QLatin1String(column.identifier), column.visibleByDefault).toBool();
}

bool znCharacterNameMatches(const QString& name, const QString& search)
{
    return search.isEmpty() || name.contains(search, Qt::CaseInsensitive);
}

// Looks only for a separator, and these must stay the same two that znSplitCharacterNames cuts at.
// "ANNA/" counts as combined although splitting it gives one name, so callers cannot rely on two
// or more parts.
bool znIsCombinedCharacterName(const QString& name)
{
    return name.contains(QLatin1Char('/')) || name.contains(QLatin1Char(','));
}

QStringList znSplitCharacterNames(const QString& name)
{
    static const QRegularExpression separators(QStringLiteral("[/,]"));
    QStringList parts;
    // For " ANNA, BEN/ " the pieces are " ANNA", " BEN" and " "; trimming leaves ANNA and BEN, and
    // the blank third piece is dropped. Repeated names are kept, and a name made only of
    // separators gives an empty list.
    for (const QString& piece : name.split(separators)) {
        const QString trimmed = piece.trimmed();
        if (!trimmed.isEmpty())
            parts.append(trimmed);
    }
    return parts;
}

// Decides by the item's tag, so the tags given to the menu items must match these cases. Several
// conditions apply to the all-character table only.
bool znCharacterMenuItemEnabled(int tag, const ZNCharacterMenuState& s)
{
    const bool all = s.context == ZNCharacterMenuContext::AllCharacters;
    // Without a table context no condition is checked and each item is enabled, whatever the other
    // flags say.
    if (s.context == ZNCharacterMenuContext::None)
        return true;
    switch (tag) {
    case 1:
        // In the all-character table a clicked row is not enough: exactly one character must be
        // selected as well. In the scene table the click alone suffices.
        return s.rowClicked && (!all || s.singleCharacterSelected);
    case 2:
    case 6:
        return s.rowClicked;
    case 3:
        return s.listHasRows && s.canShowAll;
    case 4:
        return s.listHasRows && s.canHideAll;
    case 5:
        return s.rowClicked && s.canShowOnlyThis;
    case 10:
        return s.listHasRows;
    case 11:
        return s.canSelectFirstUndoneLine;
    case 12:
        // Offered in the scene table only.
        return !all;
    case 13:
        // Here, as for tags 15 and 16, the flag matters only in the all-character table; opened
        // from the scene table, the item is enabled even when the flag is false.
        return !all || s.clickedIsCombined;
    case 14:
        return s.combinedCharactersExist;
    case 15:
        return !all || s.severalToMerge;
    case 16:
        return !all || s.linesWithoutCharacter;
    // A tag not listed above is enabled, so a new item that has a condition needs its own case.
    default:
        return true;
    }
}

// --- the all-character table

QVariant ZNAllCharacterColumns::headerData(int column, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    // Casting a number outside the enum is harmless: it matches no case and goes to title(), which
    // checks the range.
    switch (ZNAllCharacterColumn(column)) {
    case ZNAllCharacterColumn::Show:
        return tr("Show");
    case ZNAllCharacterColumn::Colour:
        return QString();
    case ZNAllCharacterColumn::Name:
        return tr("Name");
    default:
        return title(znAllCharacterColumns(), column);
    }
}

QVariant ZNAllCharacterColumns::data(ManagedObject* object, int column, int role) const
{
    // The cast gives null for a null object as well as for one of another type, and both then show
    // empty cells.
    auto* c = dynamic_cast<ZNCharacter*>(object);
    if (!c)
        return {};
    const bool display = role == Qt::DisplayRole;
    switch (ZNAllCharacterColumn(column)) {
    case ZNAllCharacterColumn::Show:
        // A show flag that was never set counts as shown, so the box starts out checked.
        return role == Qt::CheckStateRole ? checkState(c->show().value_or(true)) : QVariant();
    case ZNAllCharacterColumn::Colour:
        return role == Qt::DecorationRole || role == Qt::EditRole ? QVariant(c->color()) : QVariant();
    case ZNAllCharacterColumn::Name:
        // The edit role returns the name too, so that an editor opens with the current text
        // instead of an empty field.
        return display || role == Qt::EditRole ? text(c->name()) : QVariant();
    case ZNAllCharacterColumn::Pin:
        return role == Qt::CheckStateRole ? checkState(c->isPinned()) : QVariant();
    case ZNAllCharacterColumn::Gender:
        return display ? QVariant(c->genderString()) : QVariant();
    case ZNAllCharacterColumn::Actor:
        return display ? text(c->actorName()) : QVariant();
    case ZNAllCharacterColumn::Description:
        return display ? text(c->characterDesc()) : QVariant();
    case ZNAllCharacterColumn::Talent:
        return display ? text(c->talent()) : QVariant();
    case ZNAllCharacterColumn::Misc:
        return display ? text(c->miscInfo()) : QVariant();
    case ZNAllCharacterColumn::Letters:
        return display ? QVariant(qulonglong(c->numberOfLetters())) : QVariant();
    case ZNAllCharacterColumn::Words:
        return display ? QVariant(qulonglong(c->numberOfWords())) : QVariant();
    case ZNAllCharacterColumn::WordsRemaining:
        return display ? QVariant(qulonglong(c->numberOfRemainingWords())) : QVariant();
    case ZNAllCharacterColumn::ProgressWords:
        return display ? QVariant(c->doneWordProgressInformation()) : QVariant();
    case ZNAllCharacterColumn::ForcedNarrative:
        return role == Qt::CheckStateRole ? checkState(c->isForForcedNarrative()) : QVariant();
    case ZNAllCharacterColumn::Progress:
        return display ? QVariant(c->doneScriptLineProgressInformation()) : QVariant();
    case ZNAllCharacterColumn::DoneLines:
        return display ? QVariant(qulonglong(c->numberOfDoneScriptLines())) : QVariant();
    case ZNAllCharacterColumn::RemainingLines:
        return display ? QVariant(qulonglong(c->numberOfRemainingScriptLines())) : QVariant();
    case ZNAllCharacterColumn::ScriptLines:
        return display ? QVariant(qulonglong(c->numberOfScriptLines())) : QVariant();
    case ZNAllCharacterColumn::Progress50:
        return display ? QVariant(c->doneUnitLineProgressInformation()) : QVariant();
    case ZNAllCharacterColumn::Lines50:
        // Shown with two decimals, 12.5 as "12.50". Sorting takes the plain number instead,
        // because as text "9.00" would come after "12.50".
        return display ? QVariant(QString::number(c->numberOfUnitLines(), 'f', 2)) : QVariant();
    // Listed so that the switch names each enumerator without a default; a compiler that checks
    // enum switches can then warn when a new column is not handled.
    case ZNAllCharacterColumn::Count:
        break;
    }
    return {};
}

// The columns given a flag here are the ones setData accepts, with check boxes for three and text
// editing for the name. Change both together, or a cell offers an edit that is then refused.
Qt::ItemFlags ZNAllCharacterColumns::flags(ManagedObject*, int column) const
{
    switch (ZNAllCharacterColumn(column)) {
    case ZNAllCharacterColumn::Show:
    case ZNAllCharacterColumn::Pin:
    case ZNAllCharacterColumn::ForcedNarrative:
        return Qt::ItemIsUserCheckable;
    case ZNAllCharacterColumn::Name:
        return Qt::ItemIsEditable;
    default:
        return {};
    }
}

bool ZNAllCharacterColumns::setData(ManagedObject* object, int column, const QVariant& value, int role)
{
    auto* c = dynamic_cast<ZNCharacter*>(object);
    if (!c)
        return false;
    switch (ZNAllCharacterColumn(column)) {
    case ZNAllCharacterColumn::Show:
        return setCharacterField(m_handlers, c, Field::Show, value, role);
    case ZNAllCharacterColumn::Pin:
        return setCharacterField(m_handlers, c, Field::Pin, value, role);
    case ZNAllCharacterColumn::Name:
        return setCharacterField(m_handlers, c, Field::Name, value, role);
    case ZNAllCharacterColumn::ForcedNarrative:
        if (role != Qt::CheckStateRole)
            return false;
        // Unlike show, pin and name, this flag has no handler and is written straight to the
        // character, so it can be edited even when no handlers are set.
        c->setIsForForcedNarrative(value.toInt() == Qt::Checked);
        return true;
    default:
        return false;
    }
}

// --- the scene-character table

QVariant ZNSceneCharacterColumns::headerData(int column, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    switch (ZNSceneCharacterColumn(column)) {
    case ZNSceneCharacterColumn::Show:
        return tr("Show");
    case ZNSceneCharacterColumn::Pin:
        return tr("Pin");
    case ZNSceneCharacterColumn::Name:
        return tr("Name");
    default:
        return title(znSceneCharacterColumns(), column);
    }
}

QVariant ZNSceneCharacterColumns::data(ManagedObject* object, int column, int role) const
{
    auto* option = dynamic_cast<ZNSceneCharacterOption*>(object);
    // A row is a scene's entry, and most cells come from the character behind it. An entry without
    // a character shows nothing, not even its own colour or altitude.
    ZNCharacter* c = option ? option->character() : nullptr;
    if (!c)
        return {};
    const bool display = role == Qt::DisplayRole;
    switch (ZNSceneCharacterColumn(column)) {
    case ZNSceneCharacterColumn::Show:
        return role == Qt::CheckStateRole ? checkState(c->show().value_or(true)) : QVariant();
    case ZNSceneCharacterColumn::Pin:
        return role == Qt::CheckStateRole ? checkState(c->isPinned()) : QVariant();
    case ZNSceneCharacterColumn::Name:
        // The name cell carries the character's own colour as its decoration, while the Colour
        // column shows the colour of the scene entry; the two may differ.
        if (role == Qt::DecorationRole)
            return c->color();
        return display || role == Qt::EditRole ? text(c->name()) : QVariant();
    case ZNSceneCharacterColumn::Gender:
        return display ? QVariant(c->genderString()) : QVariant();
    case ZNSceneCharacterColumn::Colour:
        return role == Qt::DecorationRole ? QVariant(option->color()) : QVariant();
    case ZNSceneCharacterColumn::Actor:
        return display ? text(c->actorName()) : QVariant();
    case ZNSceneCharacterColumn::Talent:
        return display ? text(c->talent()) : QVariant();
    case ZNSceneCharacterColumn::Altitude:
        // An unset altitude leaves the cell empty, which keeps it distinct from a real value of 0.
        return display && option->altitude() ? QVariant(*option->altitude()) : QVariant();
    case ZNSceneCharacterColumn::Count:
        break;
    }
    return {};
}

// As in the other table, these flags have to match the columns that setData takes.
Qt::ItemFlags ZNSceneCharacterColumns::flags(ManagedObject*, int column) const
{
    switch (ZNSceneCharacterColumn(column)) {
    case ZNSceneCharacterColumn::Show:
    case ZNSceneCharacterColumn::Pin:
        return Qt::ItemIsUserCheckable;
    case ZNSceneCharacterColumn::Name:
        return Qt::ItemIsEditable;
    default:
        return {};
    }
}

bool ZNSceneCharacterColumns::setData(ManagedObject* object, int column, const QVariant& value, int role)
{
    auto* option = dynamic_cast<ZNSceneCharacterOption*>(object);
    ZNCharacter* c = option ? option->character() : nullptr;
    if (!c)
        return false;
    switch (ZNSceneCharacterColumn(column)) {
    case ZNSceneCharacterColumn::Show:
        // The handlers receive the character, not the scene entry, so an edit made in this table
        // takes the same path as one made in the all-character table.
        return setCharacterField(m_handlers, c, Field::Show, value, role);
    case ZNSceneCharacterColumn::Pin:
        return setCharacterField(m_handlers, c, Field::Pin, value, role);
    case ZNSceneCharacterColumn::Name:
        return setCharacterField(m_handlers, c, Field::Name, value, role);
    default:
        return false;
    }
}

} // namespace zn
