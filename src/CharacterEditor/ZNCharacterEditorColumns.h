#pragma once

#include "Common/ViewUtilities/ZNItemColumns.h"
#include "Common/ZNDefaultsKeys.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <vector>

namespace zn {

class ObjectContext;
class ZNCharacter;

inline const QString kZNCharacterEditorVisibleColumnsKey =
    QStringLiteral("kUserDefaultsKeyCharacterEditorVisibleColumns");
inline const QString kZNFilteringChangesShowLinesKey = QStringLiteral("zn_filtering_changes_show_lines");
inline const QString kZNCharFilterBySelectionKey = QStringLiteral("zn_char_filter_by_selection");
inline const QString kZNSceneCharOrderByNameKey = QStringLiteral("zn_scene_char_order_by_name");
inline const QString kZNSceneCharOrderByNameAscendingKey = QStringLiteral("zn_scene_char_order_by_name_ascending");

// One column of a character table. Columns with a title are optional (in the header menu);
// the others are always shown.
struct ZNCharacterColumnInfo {
    const char* identifier;
    const char* title; // empty: a fixed column
    bool visibleByDefault;
};

// The two tables' columns, in the order shown.
enum class ZNAllCharacterColumn {
    Show,
    Colour,
    Name,
    Pin,
    Gender,
    Actor,
    Description,
    Talent,
    Misc,
    Letters,
    Words,
    WordsRemaining,
    ProgressWords,
    ForcedNarrative,
    Progress,
    DoneLines,
    RemainingLines,
    ScriptLines,
    Progress50,
    Lines50,
    Count
};
enum class ZNSceneCharacterColumn { Show, Pin, Name, Gender, Colour, Actor, Talent, Altitude, Count };

const std::vector<ZNCharacterColumnInfo>& znAllCharacterColumns();
const std::vector<ZNCharacterColumnInfo>& znSceneCharacterColumns();
// What a click on an all-character column's header sorts by: a number or a lower-case text;
// invalid for the columns that do not sort (check boxes, the colour).
QVariant znAllCharacterSortValue(const ZNCharacter* character, ZNAllCharacterColumn column);
bool znAllCharacterColumnSorts(ZNAllCharacterColumn column);
// The stored text the project's character list sorts by for the column; empty for counts and
// the gender, whose stored value orders differently from its title.
QString znAllCharacterSortKey(ZNAllCharacterColumn column);

// The visible flag of a column: the stored one, else its default.
bool znCharacterColumnVisible(const QVariantMap& stored, const ZNCharacterColumnInfo& column);

// The search of the character tables: the text, as typed, anywhere in the name, ignoring case.
bool znCharacterNameMatches(const QString& name, const QString& search);

// A name naming several characters ("ANNA/BEN", "ANNA, BEN").
bool znIsCombinedCharacterName(const QString& name);
// The names cut at every "/" and ",", trimmed, empty pieces dropped, in order.
QStringList znSplitCharacterNames(const QString& name);

// What the row context menu offers, by tag, where it was opened.
enum class ZNCharacterMenuContext { None, AllCharacters, SceneCharacters };
struct ZNCharacterMenuState {
    ZNCharacterMenuContext context = ZNCharacterMenuContext::None;
    bool rowClicked = false;
    bool listHasRows = false;
    bool singleCharacterSelected = false;
    bool canShowAll = false;
    bool canHideAll = false;
    bool canShowOnlyThis = false;
    bool canSelectFirstUndoneLine = false;
    bool clickedIsCombined = false;
    bool combinedCharactersExist = false;
    bool severalToMerge = false;
    bool linesWithoutCharacter = false;
};
bool znCharacterMenuItemEnabled(int tag, const ZNCharacterMenuState& state);

// The all-character table: name, colour, show and pin of each character, and its attributes
// and counts in optional columns.
class ZNAllCharacterColumns final : public ZNItemColumns {
public:
    struct Handlers {
        std::function<void(ZNCharacter*, const QString& name)> rename;
        std::function<void(ZNCharacter*, bool show)> showChanged;
        std::function<void(ZNCharacter*, bool pinned)> pinChanged;
    };
    explicit ZNAllCharacterColumns(Handlers handlers) : m_handlers(std::move(handlers)) { }
    int columnCount() const override { return int(ZNAllCharacterColumn::Count); }
    QVariant headerData(int column, int role) const override;
    QVariant data(ManagedObject* object, int column, int role) const override;
    Qt::ItemFlags flags(ManagedObject* object, int column) const override;
    bool setData(ManagedObject* object, int column, const QVariant& value, int role) override;

private:
    Handlers m_handlers;
};

// The scene-character table: the current scene's entries and their characters.
class ZNSceneCharacterColumns final : public ZNItemColumns {
public:
    explicit ZNSceneCharacterColumns(ZNAllCharacterColumns::Handlers handlers) : m_handlers(std::move(handlers)) { }
    int columnCount() const override { return int(ZNSceneCharacterColumn::Count); }
    QVariant headerData(int column, int role) const override;
    QVariant data(ManagedObject* object, int column, int role) const override;
    Qt::ItemFlags flags(ManagedObject* object, int column) const override;
    bool setData(ManagedObject* object, int column, const QVariant& value, int role) override;

private:
    ZNAllCharacterColumns::Handlers m_handlers;
};

} // namespace zn
