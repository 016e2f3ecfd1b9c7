/*
 * Builds the about window once in its constructor, from the values ZNBundleInfo gives, and opens
 * the terms of use on request. A background view fills the window, and the icon, texts and button
 * are laid out in a column on top of it. Qt's parent ownership frees the widgets with the window.
 */
#include "MainWindow/ZNAboutZarnelWindowController.h"

#include "MainWindow/ZNBundleInfo.h"
#include "MainWindow/ZNEULAAgreementWindowController.h"
#include "MainWindow/ZNWelcomeCustomView.h"

#include <QLabel>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace zn {

namespace {

QLabel* label(const QString& text, qreal pointSize, QWidget* parent)
{
    // Starts from the label's own font and changes only the size, so the family and style of the
    // application are kept.
    auto* l = new QLabel(text, parent);
    QFont f = l->font();
    f.setPointSizeF(pointSize);
    l->setFont(f);
    l->setAlignment(Qt::AlignCenter);
    return l;
}

} // namespace

ZNAboutZarnelWindowController::ZNAboutZarnelWindowController(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("ZNAboutZarnelWindowController"));
    setWindowTitle(tr("About Zarnel"));
    m_background = new ZNWelcomeCustomView(this);
    m_background->setBackgroundColor(palette().color(QPalette::Base));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_background);

    m_icon = new QLabel(m_background);
    m_icon->setAlignment(Qt::AlignCenter);
    const QImage image = ZNBundleInfo::productImage();
    // Without an image the icon label stays empty. Otherwise the picture is fitted into 128 by 128
    // with its proportions kept: 512 by 256 becomes 128 by 64.
    if (!image.isNull())
        m_icon->setPixmap(QPixmap::fromImage(image).scaled(128, 128, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    m_name = label(ZNBundleInfo::productName(), 42, m_background);
    m_version = label(tr("Version %1").arg(ZNBundleInfo::shortVersionString()), 12, m_background);
    m_copyright = label(ZNBundleInfo::humanReadableCopyright(), 10, m_background);
    m_copyright->setWordWrap(true);
    auto* terms = new QPushButton(tr("Terms of Use…"), m_background);
    connect(terms, &QPushButton::clicked, this, &ZNAboutZarnelWindowController::openEndUserLicenseAgreementPage);

    auto* layout = new QVBoxLayout(m_background);
    layout->setContentsMargins(32, 28, 32, 24);
    layout->setSpacing(10);
    layout->addWidget(m_icon);
    layout->addWidget(m_name);
    layout->addWidget(m_version);
    layout->addSpacing(8);
    layout->addWidget(m_copyright);
    layout->addSpacing(8);
    layout->addWidget(terms, 0, Qt::AlignHCenter);
    // With side margins of 32 each, at least 416 pixels of width remain for the texts.
    setMinimumWidth(480);
}

// Each call makes a window that deletes itself on closing. m_terms follows the latest one and,
// being a QPointer, turns null once that window is gone. Terms windows still open go with this
// window, their parent.
void ZNAboutZarnelWindowController::openEndUserLicenseAgreementPage()
{
    m_terms = new ZNEULAAgreementWindowController(this);
    m_terms->setAttribute(Qt::WA_DeleteOnClose);
    m_terms->showEULAAgreementWindow();
}

} // namespace zn
