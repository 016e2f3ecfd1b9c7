#pragma once

#include "Common/Language/ZNLanguageTemplate.h"
#include "Platform/NotificationCenter.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <vector>

class QLineEdit;
class QPushButton;
class QTableView;

namespace zn {

struct AlertRequest;
class ObjectContext;
class ZNLanguage;
class ZNLanguagePickerPopup;
class ZNProjectLanguageFilter;
class ZNProjectLanguageTableModel;

// The languages tab of the project settings: search, add, remove, the default language, word
// delimiters, copying one language's script into another, turning one language into another
// (a language dropped on a row), and giving audio tracks a language (tracks dropped on a row).
// Every change goes straight into the project as one undo step. The default and secondary flags
// are kept right over all languages, whatever the search hides.
class ZNProjectLanguageViewController : public QWidget {
    Q_OBJECT
public:
    explicit ZNProjectLanguageViewController(ObjectContext* context, QWidget* parent = nullptr);
    ~ZNProjectLanguageViewController() override;

    // Run on every show of the settings: takes the delimiter snapshot changedLanguages compares with.
    void additionalSetUp();
    // Codes of the languages whose delimiter settings differ from the snapshot (removed ones not).
    QStringList changedLanguages() const;
    // Code → delimiter text (empty when words are not delimited); all languages of the context.
    static QHash<QString, QString> delimiterSnapshot(ObjectContext* context);
    static int secondaryLanguageIndexFromPrimaryLanguageIndex(int index, int languageCount);

    QLineEdit* searchField() const { return m_search; }
    QTableView* tableView() const { return m_table; }
    ZNProjectLanguageTableModel* model() const { return m_model; }
    // The languages the search lets through, in list order.
    std::vector<ZNLanguage*> listedLanguages() const;
    void setSearchText(const QString& text);
    // Selects rows of the list (as listed).
    void selectListedRows(const QList<int>& rows);

    void addNewProjectLanguage();
    // A template, or a blank new language when needsToCreateOne; neither: nothing (cancelled).
    void languageTemplateSelected(const std::optional<ZNLanguageTemplate>& language, bool needsToCreateOne);
    void removeSelectedProjectLanguage();
    void changeDefaultProjectLanguage(int listedRow);
    // Asks first; the script of source replaces the script of target.
    void duplicateSourceLanguage(ZNLanguage* source, ZNLanguage* target);
    void startDuplicateScriptFromLanguage(ZNLanguage* source, ZNLanguage* target);
    // Asks first; target becomes source (source's script goes, target's script becomes source's).
    void askToChangeLanguage(ZNLanguage* target, ZNLanguage* source);
    void changeLanguage(ZNLanguage* target, ZNLanguage* source);
    void assignTracks(const QStringList& uris, ZNLanguage* language);

signals:
    void languagesChanged();

private:
    void reload();
    ZNLanguage* listedLanguageAt(int listedRow) const;
    QList<int> selectedListedRows() const;
    void showDuplicateMenu();
    void alert(const QString& title, const QString& message);
    void confirm(const AlertRequest& request, ZNLanguage* first, ZNLanguage* second,
                 void (ZNProjectLanguageViewController::*action)(ZNLanguage*, ZNLanguage*));

    ObjectContext* m_context;
    ZNProjectLanguageTableModel* m_model = nullptr;
    ZNProjectLanguageFilter* m_filter = nullptr;
    QLineEdit* m_search = nullptr;
    QTableView* m_table = nullptr;
    QPushButton* m_remove = nullptr;
    QPushButton* m_duplicate = nullptr;
    QPointer<ZNLanguagePickerPopup> m_picker;
    std::optional<QHash<QString, QString>> m_initialCodeDelimiterSetUp;
    std::vector<ScopedObserver> m_observers;
};

} // namespace zn
