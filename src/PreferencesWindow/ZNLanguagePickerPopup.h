#pragma once

#include <QWidget>

#include <functional>

class QLineEdit;
class QListWidget;

namespace zn {

// A popup listing the language templates with a search field; choosing one (double click or
// Return) hands its code to the completion and closes the popup.
class ZNLanguagePickerPopup : public QWidget {
    Q_OBJECT
public:
    using Completion = std::function<void(const QString& code)>;

    explicit ZNLanguagePickerPopup(QWidget* parent = nullptr);
    void setCompletion(Completion completion) { m_completion = std::move(completion); }
    void showRelativeTo(QWidget* anchor);
    QListWidget* list() const { return m_list; }
    QLineEdit* searchField() const { return m_search; }
    void chooseCurrent();

private:
    void filter(const QString& text);

    QLineEdit* m_search = nullptr;
    QListWidget* m_list = nullptr;
    Completion m_completion;
};

} // namespace zn
