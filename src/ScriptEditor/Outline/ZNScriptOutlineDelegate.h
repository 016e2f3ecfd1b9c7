#pragma once

#include <QPlainTextEdit>
#include <QStyledItemDelegate>

#include <functional>
#include <memory>

class QMenu;
class QTreeView;

namespace zn {

class ZNCharacter;
class ZNFilmedLine;
class SpellChecker;
class ZNScriptNode;

// A field's text as typed: toPlainText() gives plain spaces for non-breaking ones, so the first
// keystroke would rewrite all of those in the text.
QString znTypedText(const QPlainTextEdit* field);

// The field of a script text cell while it is edited: the raw mark-up on one line. Return ends
// the edit; rich text pasted arrives as mark-up.
class ZNScriptTextEditor : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit ZNScriptTextEditor(QWidget* parent = nullptr);

    // Underlines misspelt words as they are typed and offers guesses in the context menu; none:
    // no checking (no dictionary of the text's language).
    void setSpellChecker(std::shared_ptr<SpellChecker> checker);
    const std::shared_ptr<SpellChecker>& spellChecker() const { return m_spellChecker; }
    // The context menu at a point of the viewport, the guesses for a misspelt word first.
    QMenu* createSpellingMenu(const QPoint& viewportPosition);
    // Covers the cell, taller when its text wraps to more lines than the cell shows (down to the
    // bottom of its parent), and grows with what is typed.
    void placeOver(const QRect& cell);

signals:
    void returnPressed();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void fitHeight();

    std::shared_ptr<SpellChecker> m_spellChecker;
    QRect m_cell;
};

// Draws the outline's cells without a widget per row: the script texts styled, on their colour
// tag, the character with its colour; edits the texts as mark-up and the character from a list.
class ZNScriptOutlineDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    struct Settings {
        bool multipleLines = false;
        double multiplier = 1.0;
        double regularFontSize = 13.0;
    };
    explicit ZNScriptOutlineDelegate(QTreeView* outline);

    void setSettings(const Settings& settings) { m_settings = settings; }
    const Settings& settings() const { return m_settings; }
    QFont scriptFont() const;
    // A character was picked for a line in its pop-up.
    void setCharacterChosen(std::function<void(ZNFilmedLine*, ZNCharacter*)> chosen)
    {
        m_characterChosen = std::move(chosen);
    }

    // The height of a node's row: fixed unless multiple lines are shown.
    double rowHeight(ZNScriptNode* node) const;
    // The code of the language a text cell holds, which its editor checks the spelling in.
    QString languageCodeOf(const QModelIndex& index) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

private:
    void paintScriptText(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
    // A cell of one line of text and nothing else, drawn without the style's general layout.
    void paintPlainText(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;

    QTreeView* m_outline;
    Settings m_settings;
    std::function<void(ZNFilmedLine*, ZNCharacter*)> m_characterChosen;
};

} // namespace zn
