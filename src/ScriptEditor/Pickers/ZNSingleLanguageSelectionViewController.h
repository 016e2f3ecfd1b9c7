#pragma once

#include "Common/Language/ZNLanguageTemplate.h"

#include <QWidget>

#include <functional>
#include <optional>

class QListWidget;
class QPushButton;

namespace zn {

// A list of every language the user may choose, shown in its owner's popup; it ends through
// the completion: (finished, the template or none, whether it is a new custom language).
class ZNSingleLanguageSelectionViewController : public QWidget {
    Q_OBJECT
public:
    using Completion =
        std::function<void(bool finished, const std::optional<ZNLanguageTemplate>& language, bool isNew)>;

    explicit ZNSingleLanguageSelectionViewController(QWidget* parent = nullptr);

    const QList<ZNLanguageTemplate>& allPossibleLanguageTemplates() const { return m_templates; }
    void setCompletionBlock(Completion completion) { m_completion = std::move(completion); }
    void setNewLanguageButtonHidden(bool hidden);

    void selectLanauge();
    void newLanauge();
    void cancelSelectLanauge();

    QListWidget* languageList() const { return m_list; }

private:
    void finish(bool finished, const std::optional<ZNLanguageTemplate>& language, bool isNew);

    QList<ZNLanguageTemplate> m_templates;
    Completion m_completion;
    QListWidget* m_list = nullptr;
    QPushButton* m_newButton = nullptr;
};

} // namespace zn
