#pragma once

#include "Document/ZNProgressSheetView.h"

#include <QObject>
#include <QPointer>

class QDialog;
class QLabel;
class QProgressBar;
class QPushButton;

namespace zn {

// The widgets of the document's progress sheet (a message and a bar of fractions 0..1) and
// activity sheet (a message and a busy indicator), shown window-modal on the document's window.
// On a main window they count as its sheets (New and Open are disabled while they are up).
// Neither goes away but with the work it shows: the progress sheet's Cancel (and Escape) asks
// that work to stop, and the Quit and Close keys stop it before they go on.
class ZNProgressSheet : public QObject, public ZNProgressSheetView {
    Q_OBJECT
public:
    explicit ZNProgressSheet(QObject* parent = nullptr);
    ~ZNProgressSheet() override;

    bool isProgressSheetVisible() const override;
    void setProgressValue(double fraction) override;
    void setProgressMessage(const QString& message) override;
    void startProgressAnimation() override;
    void stopProgressAnimation() override;
    void beginProgressSheet(QWidget* window, std::function<void()> didEnd) override;
    void endProgressSheet(QWidget* window) override;
    void setCancelAction(std::function<void()> cancel) override;

    void beginActivitySheet(QWidget* window, const QString& message);
    bool isActivitySheetVisible() const override;
    void endActivitySheet(QWidget* window) override;

    QDialog* progressSheet() const { return m_progressSheet; }
    QLabel* progressMessage() const { return m_progressMessage; }
    QProgressBar* progressBar() const { return m_progressBar; }
    QPushButton* cancelButton() const { return m_cancelButton; }
    QDialog* activitySheet() const { return m_activitySheet; }
    QLabel* activityMessage() const { return m_activityMessage; }

private:
    void ensureSheets();

    QPointer<QDialog> m_progressSheet;
    QLabel* m_progressMessage = nullptr;
    QProgressBar* m_progressBar = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QPointer<QDialog> m_activitySheet;
    QLabel* m_activityMessage = nullptr;
};

} // namespace zn
