#pragma once

#include "Platform/NotificationCenter.h"

#include <QFont>
#include <QPointer>
#include <QWidget>

#include <vector>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QTableView;

namespace zn {

class ObjectContext;
class WindowPlacement;
class ZNFilmedLine;
class ZNTextSearchModel;

// What the search window asks of the document's script editing.
class ZNTextSearchHost {
public:
    virtual ~ZNTextSearchHost() = default;
    // Selects the lines in every editor and moves the play head.
    virtual void selectFilmedLines(const std::vector<ZNFilmedLine*>& lines) = 0;
    virtual bool showMultipleLinesInScriptView() const { return false; }
};

// The find and replace window of one document: lists the filmed lines whose text contains the
// search text (a plain string, never a pattern), selects a line in the editors when it is
// chosen, and replaces in the chosen or in all listed lines as one undo step, warning first
// when a replacement changes a line's number of words.
class ZNTextSearchWindowController : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMinimumRowHeight = 21;

    explicit ZNTextSearchWindowController(QWidget* parent = nullptr);
    ~ZNTextSearchWindowController() override;

    // document: the sender of the notifications that make the list re-fetch.
    void setZnDocument(const void* document, ObjectContext* context, ZNTextSearchHost* host);
    // The window it first opens over (the project's), whole on that window's screen.
    void setPlacedOver(QWidget* window) { m_placedOver = window; }
    // Every time the window is brought up: re-fetch, clear the fields and the selection.
    void prepare();
    void resetUI();
    void updateSearchField();
    void reloadLines();
    void languageDidChange();

    void replace();
    void replaceAll();

    QString searchText() const;
    void setSearchText(const QString& text);
    std::vector<ZNFilmedLine*> listedLines() const;
    std::vector<ZNFilmedLine*> selectedLines() const;

    static bool wordCountChangesAfterReplacing(const QString& search, const QString& replacement,
                                               const std::vector<ZNFilmedLine*>& lines);
    void replaceText(const QString& search, const QString& replacement, const std::vector<ZNFilmedLine*>& lines);
    // The height of the text wrapped within the width: at least 21, whole points.
    static int recommendedHeightOf(const QString& text, int maxWidth, const QFont* font);

    QLineEdit* searchField() const { return m_searchField; }
    QLineEdit* replaceTextField() const { return m_replaceField; }
    QTableView* filmedLineTableView() const { return m_table; }
    QPushButton* replaceButton() const { return m_replaceButton; }
    QPushButton* replaceAllButton() const { return m_replaceAllButton; }

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void confirmAndReplace(const std::vector<ZNFilmedLine*>& lines, const QString& confirmTitle);
    void updateButtons();
    bool caseSensitive() const;

    ObjectContext* m_context = nullptr;
    ZNTextSearchHost* m_host = nullptr;
    ZNTextSearchModel* m_model = nullptr;
    QTableView* m_table = nullptr;
    QLineEdit* m_searchField = nullptr;
    QLineEdit* m_replaceField = nullptr;
    QCheckBox* m_caseBox = nullptr;
    QPushButton* m_replaceButton = nullptr;
    QPushButton* m_replaceAllButton = nullptr;
    std::vector<ScopedObserver> m_observers;
    WindowPlacement* m_placement = nullptr;
    QPointer<QWidget> m_placedOver;
    bool m_placed = false;
};

} // namespace zn
