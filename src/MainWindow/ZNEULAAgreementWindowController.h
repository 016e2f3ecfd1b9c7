#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace zn {

// The window in which the user accepts or declines the terms of use. Until they are accepted on
// this machine, accepting and declining are the only ways out; opened again from the about
// window it is for reading: it can be closed and cannot be accepted again.
class ZNEULAAgreementWindowController : public QDialog {
    Q_OBJECT
public:
    explicit ZNEULAAgreementWindowController(QWidget* parent = nullptr);

    // Shows the window modally for the application; finished() is emitted when it closes.
    void showEULAAgreementWindow();

    QPushButton* agreeButton() const { return m_agree; }
    QPushButton* disagreeButton() const { return m_disagree; }
    QLabel* descriptionTextField() const { return m_description; }
    QLabel* iconImageView() const { return m_icon; }
    bool isCloseButtonShown() const;

    void agree();
    void disagree();

protected:
    void reject() override;
    void closeEvent(QCloseEvent* event) override;

private:
    bool m_agreedAtLoad = false;
    QPushButton* m_agree = nullptr;
    QPushButton* m_disagree = nullptr;
    QLabel* m_description = nullptr;
    QLabel* m_icon = nullptr;
};

} // namespace zn
