#pragma once

#include "ScriptEditor/Pickers/ZNCheckListModel.h"

#include <QWidget>

#include <vector>

class QLineEdit;
class QMenu;
class QTableView;

namespace zn {

class ZNLanguage;
class ZNLanguageSelectionViewController;

class ZNLanguageSelectionViewControllerDelegate {
public:
    virtual ~ZNLanguageSelectionViewControllerDelegate() = default;
    virtual void languageSelectionViewControllerSelectionDidChange(ZNLanguageSelectionViewController* picker) = 0;
};

// A check list of project languages with commands to tick or untick the visible, all or the
// highlighted rows; the owner is told of every change but the filling.
class ZNLanguageSelectionViewController : public QWidget {
    Q_OBJECT
public:
    explicit ZNLanguageSelectionViewController(QWidget* parent = nullptr);

    void setDelegate(ZNLanguageSelectionViewControllerDelegate* delegate) { m_delegate = delegate; }

    // Does not tell the owner.
    void setLanguages(const std::vector<ZNLanguage*>& languages, const std::vector<ZNLanguage*>& selected);
    std::vector<ZNLanguage*> selectedLanauges() const;

    void selectLanguages(const std::vector<ZNLanguage*>& languages);
    void deselectLanguages(const std::vector<ZNLanguage*>& languages);
    void selectAllLanguages() { selectAllVisible(); }

    void selectAllVisible();
    void deselectAllVisible();
    void reverseSelectionForVisible();
    void selectAllLanguagesIncludingHidden();
    void deselectAllLanguages();
    void reverseSelectionForAllLanguages();
    void selectHighlightedLanguages();
    void selectOnlyHighlightedLanguages();

    std::vector<int> highlighedLanguageIndexes() const;
    // The context menu as it opens on the row (-1: none), its items enabled accordingly.
    QMenu* popupMenuForClickedRow(int row);
    void setSearchString(const QString& search);

    QTableView* languageTableView() const { return m_table; }
    ZNCheckListModel* model() const { return m_model; }
    QAction* visibleAction(int i) const { return m_visibleActions[std::size_t(i)]; }
    QAction* selectHighlightedAction() const { return m_selectHighlighted; }
    QAction* selectOnlyHighlightedAction() const { return m_selectOnlyHighlighted; }

    // Makes the language export sheet use this list instead of its plain one.
    static void registerAsLanguageCheckList();

private:
    void apply(const ZNCheckListModel::TickRule& tick, bool visibleOnly);
    std::vector<ManagedObject*> highlightedItems() const;

    ZNLanguageSelectionViewControllerDelegate* m_delegate = nullptr;
    ZNCheckListModel* m_model = nullptr;
    QTableView* m_table = nullptr;
    QLineEdit* m_search = nullptr;
    QMenu* m_menu = nullptr;
    std::vector<QAction*> m_visibleActions;
    QAction* m_selectHighlighted = nullptr;
    QAction* m_selectOnlyHighlighted = nullptr;
    int m_clickedRow = -1;
};

} // namespace zn
