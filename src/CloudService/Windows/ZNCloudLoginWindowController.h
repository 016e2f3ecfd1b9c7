#pragma once

#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;

namespace zn {

class UserDefaults;
class WindowPlacement;
class ZNCloudClient;
struct ZNCloudResponse;

// The cloud log-in: account and password, then a multi-factor code when the service asks for
// one; an account the service does not know for token log-in is tried once more with Basic
// authorisation. Every failure ends in an alert naming its cause. Floats above the other windows.
class ZNCloudLoginWindowController : public QWidget {
    Q_OBJECT
public:
    using OpenUrl = std::function<void(const QString& page)>;
    // openPage opens a page of the service's web application ("/app/#/passport/register").
    ZNCloudLoginWindowController(ZNCloudClient& client, UserDefaults& defaults, OpenUrl openPage,
                                 QWidget* parent = nullptr);
    ~ZNCloudLoginWindowController() override;

    // The account step with the last account and its stored password.
    void prepare();
    void showAccountInputView();
    void showMFAInputView();
    bool isShowingMFAInput() const;
    bool isLoggingIn() const;

    void startLogIn();
    void cancelLogIn() { close(); }
    void startSignUp();
    void startPasswordRecovery();
    void usernameDidChange();

    QLineEdit* usernameField() const { return m_username; }
    QLineEdit* passwordField() const { return m_password; }
    QLineEdit* mfaTokenField() const { return m_mfaToken; }
    QPushButton* logInButton() const { return m_logIn; }
    QCheckBox* showAtLaunchOptionCheckBox() const { return m_showAtLaunch; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showIndicator();
    void hideIndicator();
    void mfaLoginFailed(const ZNCloudResponse& response);
    void logInFailed(const ZNCloudResponse& response);
    void showAlert(const QString& title, const QString& message);

    ZNCloudClient& m_client;
    UserDefaults& m_defaults;
    OpenUrl m_openPage;
    QLabel* m_title = nullptr;
    QStackedWidget* m_steps = nullptr;
    QWidget* m_accountInputView = nullptr;
    QWidget* m_mfaInputView = nullptr;
    QLineEdit* m_username = nullptr;
    QLineEdit* m_password = nullptr;
    QLineEdit* m_mfaToken = nullptr;
    QLabel* m_mfaMessage = nullptr;
    QProgressBar* m_progressIndicator = nullptr;
    QPushButton* m_logIn = nullptr;
    QPushButton* m_cancel = nullptr;
    QCheckBox* m_showAtLaunch = nullptr;
    bool m_loggingIn = false;
    WindowPlacement* m_placement = nullptr;
    QString m_passwordFilledFor;
};

} // namespace zn
