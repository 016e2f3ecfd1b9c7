#pragma once

#include "Common/ViewUtilities/ZNItemColumns.h"

#include <QFont>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <vector>

namespace zn {

class ZNLanguage;
class ZNScriptNode;
class ZNStyledText;
class UserDefaults;

// The outline's columns, in the order the outline shows them. The script column holds the tree.
enum class ZNOutlineColumn {
    Script,
    Secondary,
    Character,
    Done,
    Cue,
    Number,
    Start,
    End,
    Duration,
    Words,
    Letters,
    OnScreen,
    Comments,
    Count
};

struct ZNOutlineColumnInfo {
    const char* identifier;
    const char* title;
    bool fixed; // never hidden by the user, not in the column menu
};

inline constexpr int kZNOutlineColumnCount = int(ZNOutlineColumn::Count);
const ZNOutlineColumnInfo& znOutlineColumnInfo(ZNOutlineColumn column);
std::optional<ZNOutlineColumn> znOutlineColumnWithIdentifier(const QString& identifier);

inline const QString kZNScriptEditorVisibleColumnsKey = QStringLiteral("kUserDefaultsKeyScriptEditorVisibleColumns");
inline const QString kZNScriptEditorColumnWidthsKey = QStringLiteral("kUserDefaultsKeyScriptEditorColumnWidths");
inline const QString kZNShowMultipleLineScriptKey = QStringLiteral("show_multiple_line_script");
inline const QString kZNAllowMultilineDoneKey = QStringLiteral("zn_allow_multiline_done");
inline const QString kZNAutoSelectNextWhenDoneKey = QStringLiteral("auto_select_next_when_done");
inline const QString kZNWarnMultipleCharChangesKey = QStringLiteral("zn_warn_multiple_char_changes");

// The hidden flag of a column as stored (the key's name says "visible", its values mean hidden).
bool znOutlineColumnHidden(const QVariantMap& stored, ZNOutlineColumn column);
// The stored dictionary for the given hidden flags: every column, fixed ones included.
QVariantMap znOutlineHiddenColumnsDictionary(const std::vector<bool>& hidden);

// Which language becomes the secondary one when none is: with a default language among the
// project's, the one at position 1 when the default is at position 0, else the one at
// position 0. None with fewer than two languages or when one already is secondary.
ZNLanguage* znLanguageToMakeSecondary(const std::vector<ZNLanguage*>& languages);

// Row heights: fixed rows are 21 points times the script text multiplier; a measured text is at
// least 21 points and rounded up to a whole point.
inline constexpr double kZNOutlineRowHeight = 21.0;
double znFixedOutlineRowHeight(double multiplier);
double znRecommendedTextHeight(const ZNStyledText& text, const QFont& font, double maxWidth);

// The text area of a detail popover: lines of the font (8 when the project sets none) and a
// width factor of 500 points (600 points when none).
double znPopoverTextHeight(double ascent, double descent, double leading, std::optional<qint64> lines);
double znPopoverTextWidth(std::optional<double> factor);

// Automatic text correction may change a word's first letter only to its capital: a proposal
// that capitalises the replaced text's first letter.
bool znFirstLetterCapitalised(const QString& replaced, const QString& replacement);
// Whether a proposed correction is applied: all are, unless it only capitalises the first
// letter while capitalisation is not allowed.
bool znAcceptCorrection(const QString& replaced, const QString& replacement, bool allowCapitalisation);

// What the cells of the outline answer and take; edits that need questions or follow-up work
// go to the handlers.
class ZNScriptOutlineColumns final : public ZNItemColumns {
public:
    struct Handlers {
        std::function<void(ZNScriptNode* node, bool done)> doneChanged;
        std::function<void(ZNScriptNode* node, const QString& markup, bool secondary)> textEdited;
    };
    explicit ZNScriptOutlineColumns(Handlers handlers) : m_handlers(std::move(handlers)) { }

    int columnCount() const override { return kZNOutlineColumnCount; }
    QVariant headerData(int column, int role) const override;
    QVariant data(ManagedObject* object, int column, int role) const override;
    Qt::ItemFlags flags(ManagedObject* object, int column) const override;
    bool setData(ManagedObject* object, int column, const QVariant& value, int role) override;

    static QString markupForEditing(ZNScriptNode* node, bool secondary);

private:
    Handlers m_handlers;
};

} // namespace zn
