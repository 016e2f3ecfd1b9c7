/*
 * Shows a form of two text fields and two check boxes and moves three of the four values between
 * the widgets and the user defaults. prepare() fills the widgets, confirmExport() stores their
 * values, and cancelExport() stores nothing. The outcome is the dialog's result code, and the
 * product name has to be read from the dialog, since it is not kept.
 */
#include "DialogueRecording/AAFExport/ZNAAFExportOptionsWindowController.h"

#include "Platform/UserDefaults.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace zn {

namespace {

// Keys of the stored choices; renaming one loses what was saved under the old name.
const QString kCompanyName = QStringLiteral("zn_aaf_company_name");
const QString kEmbed = QStringLiteral("zn_aaf_embed_audio_files");
const QString kRelativeTime = QStringLiteral("zn_aaf_use_rel_time");

} // namespace

// Keeps a reference to the defaults, which must outlive the dialog.
ZNAAFExportOptionsWindowController::ZNAAFExportOptionsWindowController(UserDefaults& defaults, QWidget* sheetOwner)
    : QDialog(sheetOwner), m_defaults(defaults)
{
    setObjectName(QStringLiteral("ZNAAFExportOptionsWindowController"));
    setWindowTitle(tr("Export AAF"));
    setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    m_productName = new QLineEdit(this);
    m_productName->setObjectName(QStringLiteral("productName"));
    m_companyName = new QLineEdit(this);
    m_companyName->setObjectName(QStringLiteral("companyName"));
    form->addRow(tr("Product name:"), m_productName);
    form->addRow(tr("Company name:"), m_companyName);
    layout->addLayout(form);
    m_embed = new QCheckBox(tr("Embed the audio in the AAF file"), this);
    m_embed->setObjectName(QStringLiteral("embedAudioFiles"));
    m_relativeTime = new QCheckBox(tr("Place takes relative to the project's start"), this);
    m_relativeTime->setObjectName(QStringLiteral("useRelativeTime"));
    layout->addWidget(m_embed);
    layout->addWidget(m_relativeTime);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* exportButton = buttons->addButton(tr("Export…"), QDialogButtonBox::AcceptRole);
    exportButton->setObjectName(QStringLiteral("confirmExport"));
    exportButton->setDefault(true);
    buttons->addButton(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cancelExport"));
    connect(buttons, &QDialogButtonBox::accepted, this, &ZNAAFExportOptionsWindowController::confirmExport);
    connect(buttons, &QDialogButtonBox::rejected, this, &ZNAAFExportOptionsWindowController::cancelExport);
    layout->addWidget(buttons);
    // Comes last because it fills widgets that have to exist by now.
    prepare();
}

QString ZNAAFExportOptionsWindowController::productName() const
{
    return m_productName->text();
}

void ZNAAFExportOptionsWindowController::setProductName(const QString& name)
{
    m_productName->setText(name);
}

// Overwrites unsaved edits, so a call before the sheet is shown again clears what a cancelled run
// left in these widgets. The product name is left alone.
void ZNAAFExportOptionsWindowController::prepare()
{
    m_companyName->setText(m_defaults.stringForKey(kCompanyName));
    m_embed->setChecked(m_defaults.boolForKey(kEmbed));
    m_relativeTime->setChecked(m_defaults.boolForKey(kRelativeTime));
}

void ZNAAFExportOptionsWindowController::confirmExport()
{
    // Stored before done(), so that code reacting to the end of the dialog already finds the new
    // choices.
    m_defaults.setString(kCompanyName, m_companyName->text());
    m_defaults.setBool(kEmbed, m_embed->isChecked());
    m_defaults.setBool(kRelativeTime, m_relativeTime->isChecked());
    done(1);
}

void ZNAAFExportOptionsWindowController::cancelExport()
{
    done(0);
}

} // namespace zn
