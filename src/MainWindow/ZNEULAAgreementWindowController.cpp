/*
 * Shows the terms with links to the full texts and takes the user's answer. Whether the terms were
 * already accepted is read once, in the constructor, and that one flag then decides the close
 * button, the Agree button, Escape and close events. Agreeing writes the record through
 * ZNEULAManager and ends the dialog as accepted; disagreeing asks once more before the application
 * is ended.
 */
#include "MainWindow/ZNEULAAgreementWindowController.h"

#include "MainWindow/ZNBundleInfo.h"
#include "MainWindow/ZNEULAManager.h"
#include "Platform/AlertService.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace zn {

namespace {

// Turns each occurrence of part in the already escaped text into a link. The part is escaped too,
// since otherwise a phrase with an ampersand would not be found. A phrase that does not occur
// leaves the text unchanged, without a link.
QString linked(QString text, const QString& part, const QString& address)
{
    const QString escapedPart = part.toHtmlEscaped();
    return text.replace(escapedPart, QStringLiteral("<a href=\"%1\">%2</a>").arg(address.toHtmlEscaped(), escapedPart));
}

} // namespace

ZNEULAAgreementWindowController::ZNEULAAgreementWindowController(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ZNEULAAgreementWindowController"));
    setWindowTitle(tr("Terms of Use"));
    // Stays as it was at construction: agree() does not update it, which is why closeEvent() also
    // looks at the dialog's result.
    m_agreedAtLoad = ZNEULAManager::agreed();
    // Minimise and zoom never; the close button only once the terms are accepted.
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (m_agreedAtLoad)
        flags |= Qt::WindowCloseButtonHint;
    // Qt::CustomizeWindowHint turns off the default title bar hints, so only those listed here are
    // asked for.
    setWindowFlags(flags);

    m_icon = new QLabel(this);
    m_icon->setObjectName(QStringLiteral("iconImageView"));
    m_icon->setAlignment(Qt::AlignCenter);
    const QImage image = ZNBundleInfo::productImage();
    if (!image.isNull())
        m_icon->setPixmap(QPixmap::fromImage(image).scaled(96, 96, Qt::KeepAspectRatio, Qt::SmoothTransformation));

    // Escaped before the links go in, or their markup would be escaped as well. A translation must
    // repeat both link phrases exactly as they are translated on their own.
    QString html = tr("By accepting, you agree to the Zarnel Terms of Service and Privacy Policy.").toHtmlEscaped();
    html = linked(html, tr("Terms of Service"), ZNBundleInfo::termsOfServiceAddress());
    html = linked(html, tr("Privacy Policy"), ZNBundleInfo::privacyPolicyAddress());
    m_description = new QLabel(html, this);
    m_description->setObjectName(QStringLiteral("descriptionTextField"));
    m_description->setTextFormat(Qt::RichText);
    m_description->setOpenExternalLinks(true);
    m_description->setAlignment(Qt::AlignCenter);
    m_description->setWordWrap(true);

    m_disagree = new QPushButton(tr("Disagree"), this);
    m_disagree->setObjectName(QStringLiteral("disagreeButton"));
    m_disagree->setStyleSheet(QStringLiteral("color: #d0021b;"));
    // Push buttons in a QDialog are auto-default, so Enter would press Disagree whenever it had
    // the focus.
    m_disagree->setAutoDefault(false);
    m_agree = new QPushButton(tr("Agree"), this);
    m_agree->setObjectName(QStringLiteral("agreeButton"));
    m_agree->setEnabled(!m_agreedAtLoad);
    m_agree->setDefault(!m_agreedAtLoad);
    connect(m_agree, &QPushButton::clicked, this, &ZNEULAAgreementWindowController::agree);
    connect(m_disagree, &QPushButton::clicked, this, &ZNEULAAgreementWindowController::disagree);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_disagree);
    buttons->addWidget(m_agree);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 24, 28, 20);
    layout->setSpacing(16);
    layout->addWidget(m_icon);
    layout->addWidget(m_description);
    layout->addLayout(buttons);
    setMinimumWidth(440);
}

bool ZNEULAAgreementWindowController::isCloseButtonShown() const
{
    return windowFlags().testFlag(Qt::WindowCloseButtonHint);
}

void ZNEULAAgreementWindowController::showEULAAgreementWindow()
{
    // Set before show(), because a change of modality has no effect on a window already visible.
    // The call returns at once; the answer comes with finished().
    setWindowModality(Qt::ApplicationModal);
    show();
    raise();
    activateWindow();
}

void ZNEULAAgreementWindowController::agree()
{
    // The record is written before done() emits finished(), so a listener that asks agreed() reads
    // the new state.
    ZNEULAManager::agree();
    done(QDialog::Accepted);
}

void ZNEULAAgreementWindowController::disagree()
{
    AlertRequest request;
    request.title = tr("Due to the terms not being agreed upon the application will close.");
    request.buttons = {tr("Go back"), tr("Close")};
    request.style = AlertRequest::Style::Warning;
    // Button 0, Go back, needs no code: this window is still open beneath the question. Only
    // button 1 ends the application.
    AlertService::instance().ask(request, this, [](AlertResponse response) {
        if (response.button == 1)
            ZNEULAManager::disagreeAndTerminate();
    });
}

void ZNEULAAgreementWindowController::reject()
{
    // Escape closes the window only where its close button would.
    if (m_agreedAtLoad)
        QDialog::reject();
}

void ZNEULAAgreementWindowController::closeEvent(QCloseEvent* event)
{
    // After agree() the flag is still false but the result is Accepted, so that close goes
    // through. Without an acceptance the event is ignored and the window stays.
    if (!m_agreedAtLoad && result() != QDialog::Accepted) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

} // namespace zn
