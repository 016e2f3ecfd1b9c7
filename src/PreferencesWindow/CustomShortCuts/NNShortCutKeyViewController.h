#pragma once

#include "PreferencesWindow/CustomShortCuts/NNShortCutKey.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QAction;

namespace zn {

class NNKeyPressRecordView;
class UserDefaults;

// One editable shortcut: the record view and a reset button. A recorded key that no other menu
// item has is announced and stored; any other is announced as invalid and not stored.
class NNShortCutKeyViewController : public QWidget {
    Q_OBJECT
public:
    using MenuActions = std::function<QList<QAction*>()>;

    explicit NNShortCutKeyViewController(UserDefaults& defaults, QWidget* parent = nullptr);

    // Loads the stored shortcut (or the default) when the view shows none yet.
    void setShortCutUserDefaultName(const QString& name);
    const QString& shortCutUserDefaultName() const { return m_name; }
    void setDefaultShortCutKey(const NNShortCutKey& key) { m_defaultShortCutKey = key; }
    const NNShortCutKey& defaultShortCutKey() const { return m_defaultShortCutKey; }
    void setAssociatedMenuItem(QAction* item) { m_associatedMenuItem = item; }
    QAction* associatedMenuItem() const { return m_associatedMenuItem; }
    // The menu items a shortcut must not share a key with.
    void setMenuActions(MenuActions actions) { m_menuActions = std::move(actions); }

    NNKeyPressRecordView* keyPressRecordView() const { return m_recordView; }

    void resetToDefault();
    void keyPressRecordViewDidRecord(const NNShortCutKey& key);
    void saveToUserDefaults();
    void loadFromUserDefaults();

signals:
    void didChangeShortCut(zn::NNShortCutKeyViewController* controller, const zn::NNShortCutKey& key);
    void didTryToChangeToInvalidShortCut(zn::NNShortCutKeyViewController* controller, const zn::NNShortCutKey& key,
                                         const QString& reason);

private:
    UserDefaults& m_defaults;
    NNKeyPressRecordView* m_recordView = nullptr;
    QString m_name;
    NNShortCutKey m_defaultShortCutKey;
    QPointer<QAction> m_associatedMenuItem;
    MenuActions m_menuActions;
};

} // namespace zn
