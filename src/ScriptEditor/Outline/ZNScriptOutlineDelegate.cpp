/*
 * Paints, measures and edits the cells of the script outline. Painting splits by column: the two
 * script text columns get a styled text layout, one-line columns are drawn directly, and the rest
 * go to the base class. An edit starts in createEditor, is placed and filled by the view's calls,
 * and ends in setModelData, which writes mark-up to the model or hands a chosen character to a
 * callback. Measuring, painting and editing share the settings and scriptFont(), so row heights
 * match what is drawn only while all three use the same values.
 */
#include "ScriptEditor/Outline/ZNScriptOutlineDelegate.h"

#include "Common/MarkDown/ZNMarkDownHelper.h"
#include "Common/ViewUtilities/ZNItemRoles.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Models/ZNSpokenLine.h"
#include "Platform/Spelling/SpellCheckHighlighter.h"
#include "Platform/Spelling/SpellChecker.h"
#include "ScriptEditor/Outline/ZNScriptOutlineColumns.h"

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <cmath>

namespace zn {

namespace {

ZNScriptNode* nodeOf(const QModelIndex& index)
{
    // Null when the index is invalid or its object is not a script node, so callers test the
    // result or pass it on to casts that accept null.
    return dynamic_cast<ZNScriptNode*>(index.data(ZNRepresentedObjectRole).value<ManagedObject*>());
}

bool isTextColumn(int column)
{
    return column == int(ZNOutlineColumn::Script) || column == int(ZNOutlineColumn::Secondary);
}

// Columns that show one line of text, without check box or swatch.
bool isPlainTextColumn(int column)
{
    // Script and Secondary are missing here because paint() takes them first; Character and Done
    // fall through to the style's general drawing.
    switch (ZNOutlineColumn(column)) {
    case ZNOutlineColumn::Cue:
    case ZNOutlineColumn::Number:
    case ZNOutlineColumn::Start:
    case ZNOutlineColumn::End:
    case ZNOutlineColumn::Duration:
    case ZNOutlineColumn::Words:
    case ZNOutlineColumn::Letters:
    case ZNOutlineColumn::OnScreen:
    case ZNOutlineColumn::Comments:
        return true;
    default:
        return false;
    }
}

// The cell's selection background and focus frame, as the style draws them under any item.
void drawCellPanel(QPainter* painter, const QStyleOptionViewItem& option)
{
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &option, painter, widget);
    if (option.state & QStyle::State_HasFocus) {
        QStyleOptionFocusRect focus;
        // Only the base part of the item option is copied, since a focus frame has no item fields;
        // the rectangle and background colour it needs are filled in below.
        focus.QStyleOption::operator=(option);
        focus.rect = style->subElementRect(QStyle::SE_ItemViewItemFocusRect, &option, widget);
        focus.state |= QStyle::State_KeyboardFocusChange | QStyle::State_Item;
        const QPalette::ColorGroup group =
            (option.state & QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
        focus.backgroundColor = option.palette.color(
            group, (option.state & QStyle::State_Selected) ? QPalette::Highlight : QPalette::Window);
        style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, widget);
    }
}

QColor cellTextColour(const QStyleOptionViewItem& option)
{
    // Disabled is tested first, so a disabled cell in an active window still gets the disabled
    // colour. A selected cell in an inactive window gets the inactive group's highlighted text
    // colour.
    const QPalette::ColorGroup group = !(option.state & QStyle::State_Enabled) ? QPalette::Disabled
                                       : (option.state & QStyle::State_Active) ? QPalette::Normal
                                                                               : QPalette::Inactive;
    return option.palette.color(group,
                                (option.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text);
}

} // namespace

QString znTypedText(const QPlainTextEdit* field)
{
    // The raw text keeps non-breaking spaces but separates blocks with U+2029, which has to become
    // a newline again before the text can be compared with the model's.
    QString text = field->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return text;
}

ZNScriptTextEditor::ZNScriptTextEditor(QWidget* parent) : QPlainTextEdit(parent)
{
    setObjectName(QStringLiteral("ZNScriptTextEditor"));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setTabChangesFocus(true);
    document()->setDocumentMargin(1);
    // Text set before the field has been placed would be fitted to an empty rectangle, so fitting
    // waits for the first placeOver().
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (m_cell.isValid())
            fitHeight();
    });
}

void ZNScriptTextEditor::placeOver(const QRect& cell)
{
    // The cell's own rectangle is kept apart from the widget's geometry, so that the field can
    // shrink back to it when text is deleted.
    m_cell = cell;
    fitHeight();
}

void ZNScriptTextEditor::fitHeight()
{
    // Wraps the text at the cell's width less the margins and takes that height, with bounds:
    // never below the cell, otherwise never past the parent's bottom. With a margin of 1, text 40
    // high wants 40 + 2 + 2 = 44. In a 21 high cell at top 380 of a parent 400 high, only 20
    // remain, so the field stays at 21. An empty text is measured as one letter, which gives it a
    // line's height.
    const int margin = int(std::ceil(document()->documentMargin()));
    const QRect wrapped =
        fontMetrics().boundingRect(QRect(0, 0, std::max(1, m_cell.width() - 2 * margin - 4), 1 << 20), Qt::TextWordWrap,
                                   toPlainText().isEmpty() ? QStringLiteral("X") : toPlainText());
    int height = std::max(m_cell.height(), wrapped.height() + 2 * margin + 2);
    if (const QWidget* parent = parentWidget())
        height = std::min(height, std::max(m_cell.height(), parent->height() - m_cell.top()));
    setGeometry(QRect(m_cell.topLeft(), QSize(m_cell.width(), height)));
}

void ZNScriptTextEditor::keyPressEvent(QKeyEvent* event)
{
    // Modifiers are not looked at, so Shift+Return ends the edit too and no key press here adds a
    // second line.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        emit returnPressed();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void ZNScriptTextEditor::setSpellChecker(std::shared_ptr<SpellChecker> checker)
{
    // The highlighter is a child of the document. The old one goes before a new one is made, or
    // both would format the same text; with a null checker none remains.
    m_spellChecker = std::move(checker);
    delete document()->findChild<SpellCheckHighlighter*>();
    if (m_spellChecker)
        new SpellCheckHighlighter(document(), m_spellChecker);
}

QMenu* ZNScriptTextEditor::createSpellingMenu(const QPoint& viewportPosition)
{
    // The caller owns the returned menu. It is the plain standard menu when there is no checker or
    // no misspelt word at the point.
    QMenu* menu = createStandardContextMenu(viewportPosition);
    if (!m_spellChecker)
        return menu;
    // The misspelt word under the pointer, found as the underline finds it.
    const QTextCursor at = cursorForPosition(viewportPosition);
    const QTextBlock block = at.block();
    // Misspelt ranges count from the start of the block, cursor positions from the start of the
    // document, hence the block's position is subtracted here and added again below.
    const qsizetype inBlock = at.position() - block.position();
    QTextCursor word(document());
    for (const auto& [start, length] : m_spellChecker->misspelledRanges(block.text())) {
        // The end is inclusive because a cursor position lies between letters: for a word at 4 of
        // length 3, a click on the right half of its last letter gives 7, which must still hit it.
        if (inBlock >= start && inBlock <= start + length) {
            word.setPosition(block.position() + int(start));
            word.setPosition(block.position() + int(start + length), QTextCursor::KeepAnchor);
            break;
        }
    }
    const QString text = word.selectedText();
    if (text.isEmpty())
        return menu;
    // Taken before anything is inserted: each guess goes in front of this same action, which puts
    // the guesses on top and keeps the checker's order.
    QAction* first = menu->actions().value(0);
    const QStringList guesses = m_spellChecker->suggestions(text).mid(0, 8);
    for (const QString& guess : guesses) {
        auto* action = new QAction(guess, menu);
        // The lambda holds its own cursor with the word selected, so inserting replaces the word.
        // It is mutable because the insertion moves that cursor, which then becomes the field's
        // caret behind the new word.
        connect(action, &QAction::triggered, this, [this, word, guess]() mutable {
            word.insertText(guess);
            setTextCursor(word);
        });
        menu->insertAction(first, action);
    }
    if (guesses.isEmpty()) {
        auto* none = new QAction(tr("No Guesses Found"), menu);
        none->setEnabled(false);
        menu->insertAction(first, none);
    }
    menu->insertSeparator(first);
    return menu;
}

void ZNScriptTextEditor::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = createSpellingMenu(event->pos());
    // popup() returns at once while the menu is still open, so the menu has to delete itself when
    // it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

bool ZNScriptTextEditor::canInsertFromMimeData(const QMimeData* source) const
{
    return source->hasHtml() || source->hasText();
}

void ZNScriptTextEditor::insertFromMimeData(const QMimeData* source)
{
    // HTML is preferred over the plain text that often comes with it, as only HTML carries the
    // styling to turn into mark-up. Each line break becomes one space, so an empty line between
    // two paragraphs leaves two.
    const ZNMarkDownHelper& helper = ZNMarkDownHelper::sharedHelper();
    QString text =
        source->hasHtml() ? helper.markdownStringFrom(ZNStyledText::fromHtml(source->html())) : source->text();
    // A script line is one line.
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QChar::ParagraphSeparator, QLatin1Char(' '));
    insertPlainText(text);
}

ZNScriptOutlineDelegate::ZNScriptOutlineDelegate(QTreeView* outline) : QStyledItemDelegate(outline), m_outline(outline)
{
}

QFont ZNScriptOutlineDelegate::scriptFont() const
{
    // The face the script's styled texts are made in, so that an edit looks as the row did.
    QFont font = ZNStyledText::qFont(ZNMarkDownHelper::sharedHelper().normalFont());
    if (font.pointSizeF() <= 0.0)
        font.setPointSizeF(m_settings.regularFontSize * (m_settings.multiplier > 0.0 ? m_settings.multiplier : 1.0));
    return font;
}

double ZNScriptOutlineDelegate::rowHeight(ZNScriptNode* node) const
{
    // Without multiple lines the text is not measured: a multiplier of 1.5 gives 21 * 1.5 = 31.5
    // points, which sizeHint() rounds up to 32.
    if (!m_settings.multipleLines)
        return znFixedOutlineRowHeight(m_settings.multiplier);
    const QHeaderView* header = m_outline->header();
    const QFont font = scriptFont();
    const double primaryWidth = header->sectionSize(int(ZNOutlineColumn::Script));
    // The taller of the two texts sets the height. Text widths are the column widths less fixed
    // insets, so a script column of 300 leaves 243 for a filmed line. A hidden secondary column is
    // left out: its section size is 0, which would give a negative width.
    if (auto* line = dynamic_cast<ZNFilmedLine*>(node)) {
        double h = znRecommendedTextHeight(line->visibleText(), font, primaryWidth - 57.0);
        if (!header->isSectionHidden(int(ZNOutlineColumn::Secondary))) {
            if (const std::optional<ZNStyledText> secondary = line->secondaryVisibleText())
                h = std::max(h, znRecommendedTextHeight(*secondary, font,
                                                        header->sectionSize(int(ZNOutlineColumn::Secondary)) - 12.0));
        }
        return h;
    }
    if (auto* scene = dynamic_cast<ZNScene*>(node))
        return znRecommendedTextHeight(scene->visibleText(), font, primaryWidth - 12.0);
    // Other nodes, and a null node, get one plain row that the multiplier does not scale.
    return kZNOutlineRowHeight;
}

QSize ZNScriptOutlineDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // The tree makes a row as high as its tallest cell. With multiple lines only column 0 reports
    // the measured height, which already includes the secondary text; the others report the 21
    // point minimum and so never stretch the row.
    if (index.column() == 0 || !m_settings.multipleLines)
        size.setHeight(int(std::ceil(rowHeight(nodeOf(index)))));
    else
        size.setHeight(int(std::ceil(znFixedOutlineRowHeight(1.0))));
    return size;
}

void ZNScriptOutlineDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const
{
    if (isTextColumn(index.column())) {
        paintScriptText(painter, option, index);
        return;
    }
    if (isPlainTextColumn(index.column())) {
        paintPlainText(painter, option, index);
        return;
    }
    QStyledItemDelegate::paint(painter, option, index);
}

void ZNScriptOutlineDelegate::paintPlainText(QPainter* painter, const QStyleOptionViewItem& option,
                                             const QModelIndex& index) const
{
    // The panel comes before the early returns, so that an empty cell still shows its selection
    // and focus.
    drawCellPanel(painter, option);
    const QVariant value = index.data(Qt::DisplayRole);
    if (!value.isValid())
        return;
    const QString text = displayText(value, option.locale);
    if (text.isEmpty())
        return;
    QColor colour = cellTextColour(option);
    // A selected cell ignores the model's colour, which might not stand out against the highlight.
    if (!(option.state & QStyle::State_Selected)) {
        const QVariant foreground = index.data(Qt::ForegroundRole);
        if (foreground.canConvert<QColor>() && foreground.value<QColor>().isValid())
            colour = foreground.value<QColor>();
    }
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    // The same inset the common style gives item text, so these columns line up with those the
    // base class draws.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect rect = option.rect.adjusted(margin, 0, -margin, 0);
    const QFontMetrics& metrics = option.fontMetrics;
    const QString shown = metrics.horizontalAdvance(text) > rect.width()
                              ? metrics.elidedText(text, option.textElideMode, rect.width())
                              : text;
    // The view uses one painter for many cells; clip, font and pen must not leak into the next.
    painter->save();
    painter->setClipRect(option.rect);
    painter->setFont(option.font);
    painter->setPen(colour);
    painter->drawText(rect, int(Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine), shown);
    painter->restore();
}

void ZNScriptOutlineDelegate::paintScriptText(QPainter* painter, const QStyleOptionViewItem& option,
                                              const QModelIndex& index) const
{
    drawCellPanel(painter, option);

    ZNScriptNode* node = nodeOf(index);
    if (!node)
        return;
    const bool secondary = index.column() == int(ZNOutlineColumn::Secondary);
    ZNStyledText text;
    if (secondary) {
        if (const std::optional<ZNStyledText> t = node->secondaryVisibleText())
            text = *t;
    } else {
        text = node->visibleText();
    }
    const QRect textRect = option.rect.adjusted(3, 1, -3, -1);
    // The tag is filled before the test for empty text, so a line without text still shows its
    // colour. At an alpha of 0.45 the selection behind it remains visible.
    const QVariant tag = index.data(Qt::BackgroundRole);
    if (tag.canConvert<QColor>() && tag.value<QColor>().isValid()) {
        QColor colour = tag.value<QColor>();
        colour.setAlphaF(0.45);
        painter->fillRect(textRect, colour);
    }
    if (text.isEmpty())
        return;

    const bool selected = option.state & QStyle::State_Selected;
    QColor colour = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    QFont font = scriptFont();
    // A line's own text colour applies only when the line is bold and not selected; otherwise the
    // palette decides.
    if (auto* line = dynamic_cast<ZNFilmedLine*>(node); line && line->bold()) {
        font.setBold(true);
        if (!selected && line->scriptTextColor().isValid())
            colour = line->scriptTextColor();
    }
    QTextLayout layout(text.string(), font);
    layout.setFormats(text.textLayoutFormats());
    QTextOption textOption;
    textOption.setWrapMode(m_settings.multipleLines ? QTextOption::WordWrap : QTextOption::NoWrap);
    layout.setTextOption(textOption);
    double y = 0.0;
    layout.beginLayout();
    for (QTextLine l = layout.createLine(); l.isValid(); l = layout.createLine()) {
        // A line without a width has no height; one-line rows are clipped at the cell instead.
        l.setLineWidth(m_settings.multipleLines ? textRect.width() : 1.0e6);
        l.setPosition(QPointF(0.0, y));
        y += l.height() + 2.0;
        if (!m_settings.multipleLines)
            break;
    }
    layout.endLayout();
    painter->save();
    painter->setClipRect(textRect);
    painter->setPen(colour);
    // One line sits in the middle of the row; wrapped text starts at the top.
    const double top =
        m_settings.multipleLines ? textRect.top() : textRect.top() + (textRect.height() - (y - 2.0)) / 2.0;
    layout.draw(painter, QPointF(textRect.left(), top));
    painter->restore();
}

QString ZNScriptOutlineDelegate::languageCodeOf(const QModelIndex& index) const
{
    ZNScriptNode* node = nodeOf(index);
    if (!node)
        return {};
    const ZNLanguage* language = nullptr;
    auto* line = dynamic_cast<ZNFilmedLine*>(node);
    // A filmed line without a secondary spoken line yields an empty code here rather than the
    // default language's. Nodes that are not filmed lines use the context's default language in
    // either text column.
    if (line && index.column() == int(ZNOutlineColumn::Secondary))
        language = line->secondarySpokenLine() ? line->secondarySpokenLine()->language() : nullptr;
    else if (line && line->currentlyDefaultSpokenLine())
        language = line->currentlyDefaultSpokenLine()->language();
    else if (node->context())
        language = ZNLanguage::currentDefaultLanguageInContext(node->context());
    return language ? language->code().value_or(QString()) : QString();
}

QWidget* ZNScriptOutlineDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                               const QModelIndex& index) const
{
    if (index.column() == int(ZNOutlineColumn::Character)) {
        auto* line = dynamic_cast<ZNFilmedLine*>(nodeOf(index));
        if (!line || !line->project())
            return nullptr;
        auto* box = new QComboBox(parent);
        box->setObjectName(QStringLiteral("characterPopUp"));
        for (ZNCharacter* character : line->project()->sortedCharacters())
            box->addItem(character->name().value_or(QString()), QVariant::fromValue<ManagedObject*>(character));
        // The pointers are stored, searched and read back as ManagedObject*, because a variant
        // holding another pointer type would not match. A character that is not in the list leaves
        // nothing selected.
        box->setCurrentIndex(box->findData(QVariant::fromValue<ManagedObject*>(line->character())));
        // The pop-up opens with the editor: one click chooses.
        QTimer::singleShot(0, box, [box] {
            // Runs from the event loop, once the view has placed and shown the box. The box is the
            // timer's context, so nothing runs if it was deleted in between.
            if (box->isVisible())
                box->showPopup();
        });
        // activated() fires only for a choice by the user, also of the current entry, so filling
        // the box commits nothing. The data is committed before closing, as the view disposes of a
        // closed editor.
        connect(box, &QComboBox::activated, this, [this, box] {
            auto* self = const_cast<ZNScriptOutlineDelegate*>(this);
            emit self->commitData(box);
            emit self->closeEditor(box);
        });
        return box;
    }
    if (isTextColumn(index.column())) {
        auto* editor = new ZNScriptTextEditor(parent);
        editor->setFont(scriptFont());
        editor->setSpellChecker(SpellChecker::forLanguage(languageCodeOf(index)));
        connect(editor, &ZNScriptTextEditor::returnPressed, this, [this, editor] {
            auto* self = const_cast<ZNScriptOutlineDelegate*>(this);
            emit self->commitData(editor);
            // NoHint keeps the view from opening an editor on a neighbouring cell.
            emit self->closeEditor(editor, QAbstractItemDelegate::NoHint);
        });
        return editor;
    }
    return QStyledItemDelegate::createEditor(parent, option, index);
}

void ZNScriptOutlineDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    if (auto* text = qobject_cast<ZNScriptTextEditor*>(editor)) {
        text->setFont(scriptFont());
        text->document()->setDefaultFont(scriptFont());
        // The edit role supplies the mark-up, not the styled text the cell paints. Setting it
        // fires textChanged, which fits the field again if it is already placed. The view can also
        // call this when the cell's data changes during an edit, and what was typed is then
        // replaced.
        text->setPlainText(index.data(Qt::EditRole).toString());
        text->selectAll();
        return;
    }
    if (qobject_cast<QComboBox*>(editor))
        return; // filled when made
    QStyledItemDelegate::setEditorData(editor, index);
}

void ZNScriptOutlineDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    if (auto* text = qobject_cast<ZNScriptTextEditor*>(editor)) {
        // Compared with non-breaking spaces intact, so opening and closing a cell that contains
        // one writes nothing to the model.
        const QString markup = znTypedText(text);
        if (markup != index.data(Qt::EditRole).toString())
            model->setData(index, markup, Qt::EditRole);
        return;
    }
    if (auto* box = qobject_cast<QComboBox*>(editor)) {
        auto* line = dynamic_cast<ZNFilmedLine*>(nodeOf(index));
        auto* character = dynamic_cast<ZNCharacter*>(box->currentData().value<ManagedObject*>());
        // The choice bypasses the model and goes to the callback. Picking the current character,
        // having no entry selected or having no callback set changes nothing.
        if (line && character && character != line->character() && m_characterChosen)
            m_characterChosen(line, character);
        return;
    }
    QStyledItemDelegate::setModelData(editor, model, index);
}

void ZNScriptOutlineDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                                   const QModelIndex& index) const
{
    // The view calls this again when its layout changes, which gives the field a new cell
    // rectangle to be fitted to.
    if (auto* text = qobject_cast<ZNScriptTextEditor*>(editor)) {
        text->placeOver(option.rect); // fitted again when the cell's text is set
        return;
    }
    QStyledItemDelegate::updateEditorGeometry(editor, option, index);
}

} // namespace zn
