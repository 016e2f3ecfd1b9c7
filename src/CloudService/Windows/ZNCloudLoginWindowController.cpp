/*
 * Runs the cloud log-in as a window with two stacked steps, account and verification code.
 * startLogIn() sends the fields to the client by the token route or the Basic one, depending on
 * isMFAEnabled(), and the answer comes back through a callback that closes the window or posts the
 * failure to the main queue. A refused token log-in may move to the code step, return to the
 * account step, or turn the token route off and call startLogIn() again. m_loggingIn, set and
 * cleared together with the progress bar, keeps two requests from overlapping.
 */
#include "CloudService/Windows/ZNCloudLoginWindowController.h"

#include "CloudService/Client/ZNCloudClient.h"
#include "CloudService/CloudServiceLog.h"
#include "Common/ZNDefaultsKeys.h"
#include "Platform/AlertService.h"
#include "Platform/MainQueue.h"
#include "Platform/UserDefaults.h"
#include "Platform/Ui/WindowPlacement.h"

#include <QApplication>
#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace zn {

namespace {

// Marked with the class's full context because it stands outside the class; tr(kIncorrectAccount)
// in a member function then finds the same translation.
const char* const kIncorrectAccount =
    QT_TRANSLATE_NOOP("zn::ZNCloudLoginWindowController",
                      "Incorrect username and password. Please check that your details are correct and try again.");

} // namespace

ZNCloudLoginWindowController::ZNCloudLoginWindowController(ZNCloudClient& client, UserDefaults& defaults,
                                                           OpenUrl openPage, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint), m_client(client), m_defaults(defaults),
      m_openPage(std::move(openPage))
{
    setObjectName(QStringLiteral("ZNCloudLoginWindowController"));
    m_placement = new WindowPlacement(*this);
    setWindowTitle(tr("Zarnel Cloud"));
    auto* layout = new QVBoxLayout(this);
    m_title = new QLabel(tr("Zarnel Cloud"), this);
    QFont titleFont = m_title->font();
    titleFont.setPointSize(42);
    m_title->setFont(titleFont);
    layout->addWidget(m_title);

    m_steps = new QStackedWidget(this);
    m_accountInputView = new QWidget(m_steps);
    auto* account = new QFormLayout(m_accountInputView);
    m_username = new QLineEdit(m_accountInputView);
    m_username->setObjectName(QStringLiteral("usernameField"));
    m_password = new QLineEdit(m_accountInputView);
    m_password->setObjectName(QStringLiteral("passwordField"));
    m_password->setEchoMode(QLineEdit::Password);
    account->addRow(tr("User name:"), m_username);
    account->addRow(tr("Password:"), m_password);
    auto* links = new QHBoxLayout;
    auto* signUp = new QPushButton(tr("Sign Up…"), m_accountInputView);
    auto* recover = new QPushButton(tr("Forgot Password…"), m_accountInputView);
    links->addWidget(signUp);
    links->addWidget(recover);
    account->addRow(links);
    m_steps->addWidget(m_accountInputView);

    m_mfaInputView = new QWidget(m_steps);
    auto* mfa = new QFormLayout(m_mfaInputView);
    m_mfaMessage = new QLabel(tr("Enter the verification code the service sent you."), m_mfaInputView);
    m_mfaMessage->setWordWrap(true);
    m_mfaToken = new QLineEdit(m_mfaInputView);
    m_mfaToken->setObjectName(QStringLiteral("mfaTokenField"));
    mfa->addRow(m_mfaMessage);
    mfa->addRow(tr("Code:"), m_mfaToken);
    m_steps->addWidget(m_mfaInputView);
    layout->addWidget(m_steps);

    m_progressIndicator = new QProgressBar(this);
    // A range of 0 to 0 turns the bar into a busy indicator, as there is no measure of how far a
    // log-in has come.
    m_progressIndicator->setRange(0, 0);
    m_progressIndicator->setTextVisible(false);
    layout->addWidget(m_progressIndicator);

    m_showAtLaunch = new QCheckBox(tr("Show this window at launch"), this);
    // Set before toggled is connected below, so reading the setting here does not write it back.
    m_showAtLaunch->setChecked(m_defaults.boolForKey(kZNPromptLoginAtLaunchKey));
    layout->addWidget(m_showAtLaunch);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    m_cancel = new QPushButton(tr("Cancel"), this);
    m_logIn = new QPushButton(tr("Log In"), this);
    m_logIn->setDefault(true);
    m_logIn->setAutoDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_logIn);
    layout->addLayout(buttons);

    connect(m_logIn, &QPushButton::clicked, this, &ZNCloudLoginWindowController::startLogIn);
    connect(m_cancel, &QPushButton::clicked, this, &ZNCloudLoginWindowController::cancelLogIn);
    connect(signUp, &QPushButton::clicked, this, &ZNCloudLoginWindowController::startSignUp);
    connect(recover, &QPushButton::clicked, this, &ZNCloudLoginWindowController::startPasswordRecovery);
    // editingFinished comes on Enter or when the focus leaves, not at each key, so stored
    // passwords are looked up for finished names only.
    connect(m_username, &QLineEdit::editingFinished, this, &ZNCloudLoginWindowController::usernameDidChange);
    connect(m_username, &QLineEdit::returnPressed, this, &ZNCloudLoginWindowController::startLogIn);
    connect(m_password, &QLineEdit::returnPressed, this, &ZNCloudLoginWindowController::startLogIn);
    connect(m_mfaToken, &QLineEdit::returnPressed, this, &ZNCloudLoginWindowController::startLogIn);
    connect(m_showAtLaunch, &QCheckBox::toggled, this,
            [this](bool on) { m_defaults.setBool(kZNPromptLoginAtLaunchKey, on); });
    // Has to come last: it fills the fields, picks the step and hides the bar, so all the widgets
    // must exist.
    prepare();
}

ZNCloudLoginWindowController::~ZNCloudLoginWindowController() = default;

void ZNCloudLoginWindowController::prepare()
{
    // Also resets a window used before: back to the account step, the button enabled, no old code
    // left and the launch option read afresh.
    showAccountInputView();
    hideIndicator();
    // A multi-factor log-in keeps its user apart from the account of a basic one.
    QString account = m_client.isMFAEnabled() ? m_client.mfaLastUser() : QString();
    if (account.isEmpty())
        account = m_client.lastUsedAccount();
    m_username->setText(account);
    m_password->setText(m_client.storedPasswordOf(account));
    // setText() does not emit editingFinished, so the name is noted by hand. Otherwise leaving the
    // untouched field would count as a new name and overwrite a password typed meanwhile.
    m_passwordFilledFor = account;
    m_mfaToken->clear();
    m_showAtLaunch->setChecked(m_defaults.boolForKey(kZNPromptLoginAtLaunchKey));
    // The first field still to fill, not the one typed in last time.
    (m_username->text().isEmpty() ? m_username : m_password)->setFocus();
}

void ZNCloudLoginWindowController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, as when a minimised window is restored;
    // placing it again would undo a position the user chose.
    if (event->spontaneous())
        return;
    // Over the window the user works in, else in the middle of the screen.
    QWidget* over = QApplication::activeWindow();
    // The active window may be this one, which cannot serve as its own reference.
    m_placement->place(over == this ? nullptr : over);
}

void ZNCloudLoginWindowController::showAccountInputView()
{
    m_steps->setCurrentWidget(m_accountInputView);
}

void ZNCloudLoginWindowController::showMFAInputView()
{
    m_steps->setCurrentWidget(m_mfaInputView);
    m_mfaToken->setFocus();
}

bool ZNCloudLoginWindowController::isShowingMFAInput() const
{
    // The stack is the only record of the current step; startLogIn() asks here whether there is a
    // code to send.
    return m_steps->currentWidget() == m_mfaInputView;
}

bool ZNCloudLoginWindowController::isLoggingIn() const
{
    return m_loggingIn;
}

void ZNCloudLoginWindowController::showIndicator()
{
    // Flag, bar and button change together, here and in hideIndicator(). The flag is needed
    // besides the disabled button because Enter in a field reaches startLogIn() directly.
    m_loggingIn = true;
    m_progressIndicator->show();
    m_logIn->setEnabled(false);
}

void ZNCloudLoginWindowController::hideIndicator()
{
    m_loggingIn = false;
    m_progressIndicator->hide();
    m_logIn->setEnabled(true);
}

void ZNCloudLoginWindowController::usernameDidChange()
{
    // Leaving the field unchanged keeps the password typed for that name.
    const QString name = m_username->text().trimmed();
    // Compared trimmed, as startLogIn() sends it, so "ann " and "ann" count as one name.
    if (name == m_passwordFilledFor)
        return;
    m_passwordFilledFor = name;
    m_password->setText(m_client.storedPasswordOf(name));
}

void ZNCloudLoginWindowController::startSignUp()
{
    // An empty opener is allowed; the button then does nothing.
    if (m_openPage)
        m_openPage(QStringLiteral("/app/#/passport/register"));
}

void ZNCloudLoginWindowController::startPasswordRecovery()
{
    if (m_openPage)
        m_openPage(QStringLiteral("/app/#/passport/forgot-password"));
}

void ZNCloudLoginWindowController::startLogIn()
{
    if (m_loggingIn)
        return;
    showIndicator();
    // The name is sent trimmed, while the text as entered is kept for mfaLogInFor() after a
    // successful token log-in.
    const QString typed = m_username->text();
    const QString username = typed.trimmed();
    const QString password = m_password->text();
    // The window may be destroyed before the answer arrives, and the pointer is then null. The
    // posted failure handlers test it again because they run later still.
    QPointer<ZNCloudLoginWindowController> self(this);
    if (m_client.isMFAEnabled()) {
        // On the account step the code is empty. If the service answers MFA_REQUIRED the code step
        // opens, and the next call sends what was typed there.
        const QString code = isShowingMFAInput() ? m_mfaToken->text().trimmed() : QString();
        m_client.mfaLogIn(username, password, code, [self, typed](const ZNCloudResponse& response) {
            if (!self)
                return;
            if (response.success) {
                qCInfo(lcCloudService, "Login successful!");
                self->hideIndicator();
                // The token route hands the answer back to the client before closing; the Basic
                // branch below has no such second step.
                self->m_client.mfaLogInFor(typed, response.answer.toMap());
                self->close();
                return;
            }
            // Must come before mfaLoginFailed(): its Basic retry calls startLogIn(), which returns
            // at once while m_loggingIn is set.
            self->hideIndicator();
            mainQueue().post([self, response] {
                if (self)
                    self->mfaLoginFailed(response);
            });
        });
        return;
    }
    m_client.logIn(username, password, [self](const ZNCloudResponse& response) {
        if (!self)
            return;
        self->hideIndicator();
        if (response.success) {
            qCInfo(lcCloudService, "Login successful!");
            self->close();
            return;
        }
        mainQueue().post([self, response] {
            if (self)
                self->logInFailed(response);
        });
    });
}

void ZNCloudLoginWindowController::mfaLoginFailed(const ZNCloudResponse& response)
{
    // Only a 401 is searched for a multi-factor code; a 500, say, goes to logInFailed() and is
    // shown as "Server error".
    if (response.status != 401) {
        logInFailed(response);
        return;
    }
    const QJsonDocument json = QJsonDocument::fromJson(response.body);
    // Without a JSON object there is no code to go by, so the refusal is shown as wrong
    // credentials.
    if (!json.isObject()) {
        showAlert(tr("Unable to login"), tr(kIncorrectAccount));
        return;
    }
    // A missing code becomes an empty string, matches no row below and so ends in the Basic retry.
    const QString code = json.object().value(QStringLiteral("code")).toString();
    qCInfo(lcCloudService, "Multi-factor log-in refused: %s", qPrintable(code));
    if (code == QLatin1String("MFA_REQUIRED")) {
        showMFAInputView();
        return;
    }
    // Refusals that end in an alert. With backToAccount false the code step stays open for another
    // try; with true, as for MFA_EXPIRED, the account step returns and the next log-in goes out
    // without a code.
    struct Row {
        const char* code;
        bool backToAccount;
        const char* message;
    };
    static const Row rows[] = {
        {"MFA_INVALID", false, QT_TR_NOOP("You provided an incorrect MFA token.")},
        {"MFA_SEND_EXCEEDED", true,
         QT_TR_NOOP("You exceeded the maximum number of MFA token requests. Please wait two minutes and try again.")},
        {"MFA_NOT_FOUND", true, QT_TR_NOOP("There is no record of the MFA token you provided. Try again later.")},
        {"MFA_EXPIRED", true, QT_TR_NOOP("You provided an expired MFA token. Please try again.")},
    };
    for (const Row& row : rows) {
        if (code != QLatin1String(row.code))
            continue;
        m_mfaToken->clear();
        if (row.backToAccount)
            showAccountInputView();
        showAlert(tr("Unable to login"), tr(row.message));
        return;
    }
    // The account is not one for token log-in: Basic from now on.
    m_client.setMFAEnabled(false);
    qCInfo(lcCloudService, "Try non-MFA login");
    QPointer<ZNCloudLoginWindowController> self(this);
    // The retry relies on isMFAEnabled() now being false, so that startLogIn() takes the Basic
    // branch. Failures there go to logInFailed(), which does not retry, so the two routes cannot
    // chase each other.
    mainQueue().nextTurn([self] {
        if (self)
            self->startLogIn();
    });
}

void ZNCloudLoginWindowController::logInFailed(const ZNCloudResponse& response)
{
    if (!response.hasHttpAnswer()) {
        // No answer at all (offline, a certificate not trusted): say so rather than nothing.
        showAlert(tr("Unable to login"), response.errorDescription);
        return;
    }
    // The status chooses the title; 401 to 403 share a fixed text, the others show
    // errorDescription. A 503, for example, has no case of its own and falls to "Server error".
    switch (response.status) {
    case 400:
        showAlert(tr("Zarnel error"), response.errorDescription);
        break;
    case 401:
    case 402:
    case 403:
        showAlert(tr("Unable to login"), tr(kIncorrectAccount));
        break;
    case 404:
    case 408:
        showAlert(tr("Server not responding"), response.errorDescription);
        break;
    default:
        showAlert(tr("Server error"), response.errorDescription);
        break;
    }
}

void ZNCloudLoginWindowController::showAlert(const QString& title, const QString& message)
{
    AlertRequest alert;
    alert.title = title;
    alert.message = message;
    alert.buttons = {tr("Close")};
    alert.style = AlertRequest::Style::Warning;
    // The alert only informs, so the answer to its single button is ignored.
    AlertService::instance().ask(alert, this, [](AlertResponse) {});
}

} // namespace zn
