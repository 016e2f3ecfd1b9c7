/*
 * Supplies the cells of the script outline: what a row shows, what may be edited or ticked, and
 * where an edit goes. One static table, indexed by column number, serves the header titles, the
 * map of hidden columns and the lookup by identifier. Reads go straight to the node, while
 * setData() writes nothing itself and hands ticks and typed text to the callbacks in m_handlers,
 * which must be set before an edit is accepted. Free functions settle row heights, the choice of a
 * secondary language and whether a text correction is accepted.
 */
#include "ScriptEditor/Outline/ZNScriptOutlineColumns.h"

#include "Common/MarkDown/ZNStyledText.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNScene.h"
#include "Models/ZNSpokenLine.h"

#include <QCoreApplication>
#include <QTextLayout>

#include <array>
#include <cmath>

namespace zn {

namespace {

// Entries must stand in the order of ZNOutlineColumn, since the enum value is the index. The
// identifiers are also the keys of the hidden-column map: respell one and a map stored earlier no
// longer matches, so that column shows again.
constexpr std::array<ZNOutlineColumnInfo, kZNOutlineColumnCount> kColumns{{
    {"primaryLangugageColumnId", QT_TRANSLATE_NOOP("ZNScriptOutline", "Script"), true},
    {"secondaryLanguageColumnId", QT_TRANSLATE_NOOP("ZNScriptOutline", "Secondary Language"), false},
    {"characterColumnId", QT_TRANSLATE_NOOP("ZNScriptOutline", "Character"), true},
    {"doneColumnId", QT_TRANSLATE_NOOP("ZNScriptOutline", "Done"), false},
    {"cueColumnId", QT_TRANSLATE_NOOP("ZNScriptOutline", "Cue"), false},
    {"numColumnId", QT_TRANSLATE_NOOP("ZNScriptOutline", "Number"), false},
    {"startColumnId", QT_TRANSLATE_NOOP("ZNScriptOutline", "Start"), false},
    {"endColumnId", QT_TRANSLATE_NOOP("ZNScriptOutline", "End"), false},
    {"durationColumnId", QT_TRANSLATE_NOOP("ZNScriptOutline", "Duration"), false},
    {"wordsColumnId", QT_TRANSLATE_NOOP("ZNScriptOutline", "Words"), false},
    {"lettersColumnId", QT_TRANSLATE_NOOP("ZNScriptOutline", "Letters"), false},
    {"onScreenCommentColumnId", QT_TRANSLATE_NOOP("ZNScriptOutline", "On Screen"), false},
    {"table_col_cmt", QT_TRANSLATE_NOOP("ZNScriptOutline", "Comments"), false},
}};

// An invalid QVariant means no tag, which leaves the view's usual background. A scene has a tag
// for the primary text only; a line takes its tag from the spoken line of the language asked for,
// which may be absent.
QVariant colourTagOf(ZNScriptNode* node, bool secondary)
{
    std::optional<QColor> colour;
    if (auto* scene = dynamic_cast<ZNScene*>(node)) {
        if (!secondary)
            colour = scene->colourTag();
    } else if (auto* line = dynamic_cast<ZNFilmedLine*>(node)) {
        ZNSpokenLine* spoken = secondary ? line->secondarySpokenLine() : line->currentlyDefaultSpokenLine();
        if (spoken)
            colour = spoken->colourTag();
    }
    return colour ? QVariant(*colour) : QVariant();
}

// The context has to equal the one in the QT_TRANSLATE_NOOP entries above, or the lookup falls
// back to the untranslated title.
QString outlineTr(const char* text)
{
    return QCoreApplication::translate("ZNScriptOutline", text);
}

} // namespace

const ZNOutlineColumnInfo& znOutlineColumnInfo(ZNOutlineColumn column)
{
    return kColumns[std::size_t(column)];
}

std::optional<ZNOutlineColumn> znOutlineColumnWithIdentifier(const QString& identifier)
{
    for (int c = 0; c < kZNOutlineColumnCount; ++c)
        if (identifier == QLatin1String(kColumns[std::size_t(c)].identifier))
            return ZNOutlineColumn(c);
    return std::nullopt;
}

// A column missing from the map counts as shown.
bool znOutlineColumnHidden(const QVariantMap& stored, ZNOutlineColumn column)
{
    return stored.value(QLatin1String(znOutlineColumnInfo(column).identifier), false).toBool();
}

// Writes an entry for every column, even when the vector is short: {false, true} stores true for
// the secondary language and false for the rest. Entries beyond the last column are ignored.
QVariantMap znOutlineHiddenColumnsDictionary(const std::vector<bool>& hidden)
{
    QVariantMap map;
    for (int c = 0; c < kZNOutlineColumnCount; ++c)
        map.insert(QLatin1String(kColumns[std::size_t(c)].identifier),
                   std::size_t(c) < hidden.size() && hidden[std::size_t(c)]);
    return map;
}

// Picks a language only when there are at least two, none is secondary yet and one is the default;
// otherwise returns null. The first entry wins unless it is the default: with [A, B] and B the
// default the answer is A, with A the default it is B.
ZNLanguage* znLanguageToMakeSecondary(const std::vector<ZNLanguage*>& languages)
{
    if (languages.size() < 2)
        return nullptr;
    bool anyDefault = false;
    for (ZNLanguage* language : languages) {
        if (language->isSecondary().value_or(false))
            return nullptr;
        anyDefault = anyDefault || language->isDefault().value_or(false);
    }
    if (!anyDefault)
        return nullptr;
    return languages[0]->isDefault().value_or(false) ? languages[1] : languages[0];
}

double znFixedOutlineRowHeight(double multiplier)
{
    return kZNOutlineRowHeight * (multiplier > 0.0 ? multiplier : 1.0);
}

// Lays the text out at the given width and adds up its lines. Two lines of 15 give 2 * (15 + 2) +
// 4 = 38, which is returned unless the standard row height is larger. Empty text or a width not
// above zero gets the standard height.
double znRecommendedTextHeight(const ZNStyledText& text, const QFont& font, double maxWidth)
{
    if (maxWidth <= 0.0 || text.isEmpty())
        return kZNOutlineRowHeight;
    QTextLayout layout(text.string(), font);
    layout.setFormats(text.textLayoutFormats());
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    double height = 0.0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width comes first, because the line has no text or height until it is set.
        line.setLineWidth(maxWidth);
        line.setPosition(QPointF(0.0, height));
        height += line.height() + 2.0; // the line spacing of the script text
    }
    layout.endLayout();
    // Narrowing to float before rounding up drops tiny double errors, so a sum a hair above 38
    // does not become 39.
    return std::max(kZNOutlineRowHeight, double(std::ceil(float(height + 4.0))));
}

// Also true when the replaced text already began with that capital, so znAcceptCorrection() has to
// test for this case first.
bool znFirstLetterCapitalised(const QString& replaced, const QString& replacement)
{
    if (replaced.isEmpty() || replacement.isEmpty())
        return false;
    return replaced.left(1).toUpper() == replacement.left(1);
}

// With capitalisation off, "teh" to "The" is refused, "teh" to "the" is accepted, and "Teh" to
// "The" is accepted because the capital was already typed.
bool znAcceptCorrection(const QString& replaced, const QString& replacement, bool allowCapitalisation)
{
    if (allowCapitalisation)
        return true;
    // A capital that was already there is no capitalisation.
    if (!replaced.isEmpty() && replaced.at(0).isUpper())
        return true;
    return !znFirstLetterCapitalised(replaced, replacement);
}

QVariant ZNScriptOutlineColumns::headerData(int column, int role) const
{
    if (column < 0 || column >= kZNOutlineColumnCount)
        return {};
    if (role == Qt::DisplayRole)
        return outlineTr(kColumns[std::size_t(column)].title);
    return {};
}

// Editing starts from the marked-up text, whereas the display role shows it without mark-up. Only
// a filmed line has secondary text to edit; other nodes give an empty string.
QString ZNScriptOutlineColumns::markupForEditing(ZNScriptNode* node, bool secondary)
{
    if (!node)
        return QString();
    if (secondary)
        return dynamic_cast<ZNFilmedLine*>(node) ? node->secondaryScriptText() : QString();
    return node->scriptText();
}

QVariant ZNScriptOutlineColumns::data(ManagedObject* object, int column, int role) const
{
    auto* node = dynamic_cast<ZNScriptNode*>(object);
    if (!node)
        return {};
    auto* line = dynamic_cast<ZNFilmedLine*>(node);
    const bool scene = node->isScene();
    switch (ZNOutlineColumn(column)) {
    case ZNOutlineColumn::Script:
    case ZNOutlineColumn::Secondary: {
        const bool secondary = ZNOutlineColumn(column) == ZNOutlineColumn::Secondary;
        if (role == Qt::BackgroundRole)
            return colourTagOf(node, secondary);
        if (role == Qt::EditRole)
            return markupForEditing(node, secondary);
        if (role == Qt::DisplayRole)
            return secondary ? node->secondaryNonMarkdownVisibleText() : node->nonMarkdownVisibleText();
        if (role == Qt::ToolTipRole)
            return secondary ? node->secondaryScriptText() : node->toolTip();
        return {};
    }
    case ZNOutlineColumn::Character:
        if (!line)
            return {};
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return line->character() ? line->character()->name().value_or(QString()) : QString();
        if (role == Qt::DecorationRole && line->character())
            return line->character()->color();
        return {};
    case ZNOutlineColumn::Done:
        if (role == Qt::CheckStateRole && (line || scene))
            return node->isDone() ? Qt::Checked : Qt::Unchecked;
        return {};
    case ZNOutlineColumn::Cue:
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return node->cueNumberForDisplay().value_or(QString());
        return {};
    case ZNOutlineColumn::Number:
        // A line number of zero or less leaves the cell blank.
        if (role == Qt::DisplayRole && line && line->lineNumber() > 0)
            return line->lineNumber();
        return {};
    case ZNOutlineColumn::Start:
        return role == Qt::DisplayRole ? QVariant(node->startTimeCode()) : QVariant();
    case ZNOutlineColumn::End:
        return role == Qt::DisplayRole ? QVariant(node->endTimeCode()) : QVariant();
    case ZNOutlineColumn::Duration:
        return role == Qt::DisplayRole ? QVariant(node->durationTimeCode()) : QVariant();
    case ZNOutlineColumn::Words:
        return role == Qt::DisplayRole && line ? QVariant(qulonglong(line->numberOfWords())) : QVariant();
    case ZNOutlineColumn::Letters:
        return role == Qt::DisplayRole && line ? QVariant(qulonglong(line->numberOfLetters())) : QVariant();
    case ZNOutlineColumn::OnScreen:
        if (!line)
            return {};
        if (role == Qt::DisplayRole)
            return line->onScreenNote().value_or(QString());
        if (role == Qt::ForegroundRole)
            return line->onScreenNoteColor();
        return {};
    case ZNOutlineColumn::Comments:
        return role == Qt::DisplayRole || role == Qt::ToolTipRole ? QVariant(node->noteString()) : QVariant();
    case ZNOutlineColumn::Count:
        break;
    }
    return {};
}

// Returns only the editable and checkable bits; enabled and selectable are not among them.
Qt::ItemFlags ZNScriptOutlineColumns::flags(ManagedObject* object, int column) const
{
    auto* node = dynamic_cast<ZNScriptNode*>(object);
    const bool line = dynamic_cast<ZNFilmedLine*>(object) != nullptr;
    if (!node)
        return {};
    switch (ZNOutlineColumn(column)) {
    case ZNOutlineColumn::Script:
        return line || node->isScene() ? Qt::ItemIsEditable : Qt::NoItemFlags;
    case ZNOutlineColumn::Secondary:
        // The cast relies on the check of line before it. Without a secondary spoken line the cell
        // is read-only.
        return line && static_cast<ZNFilmedLine*>(node)->secondarySpokenLine() ? Qt::ItemIsEditable : Qt::NoItemFlags;
    case ZNOutlineColumn::Character:
        return line ? Qt::ItemIsEditable : Qt::NoItemFlags;
    case ZNOutlineColumn::Done:
        return line || node->isScene() ? Qt::ItemIsUserCheckable : Qt::NoItemFlags;
    default:
        return {};
    }
}

// True means that a handler was called, not that the model changed. A wrong role, an unset handler
// or another column gives false, the character column included, although flags() marks it
// editable.
bool ZNScriptOutlineColumns::setData(ManagedObject* object, int column, const QVariant& value, int role)
{
    auto* node = dynamic_cast<ZNScriptNode*>(object);
    if (!node)
        return false;
    switch (ZNOutlineColumn(column)) {
    case ZNOutlineColumn::Done:
        if (role != Qt::CheckStateRole || !m_handlers.doneChanged)
            return false;
        // Only Qt::Checked counts as done; a partial check state is passed on as not done.
        m_handlers.doneChanged(node, value.toInt() == Qt::Checked);
        return true;
    case ZNOutlineColumn::Script:
    case ZNOutlineColumn::Secondary:
        if (role != Qt::EditRole || !m_handlers.textEdited)
            return false;
        m_handlers.textEdited(node, value.toString(), ZNOutlineColumn(column) == ZNOutlineColumn::Secondary);
        return true;
    default:
        return false;
    }
}

} // namespace zn
