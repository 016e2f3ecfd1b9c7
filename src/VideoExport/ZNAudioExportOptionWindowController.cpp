/*
 * A window-modal dialog for choosing how audio is exported, filled from the user defaults and
 * saved back to them. The constructor builds the controls, connects them and then loads the stored
 * choices; audioExportOption turns the controls' state into an option and stores it as it does so.
 * Rates and formats are identified by their position in the lists of ZNAudioExportOption, so each
 * combo box must keep the order of its list.
 */
#include "VideoExport/ZNAudioExportOptionWindowController.h"

#include "Platform/UserDefaults.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace zn {

ZNAudioExportOptionWindowController::ZNAudioExportOptionWindowController(UserDefaults& defaults, QWidget* sheetOwner)
    : QDialog(sheetOwner), m_defaults(defaults)
{
    setObjectName(QStringLiteral("ZNAudioExportOptionWindowController"));
    setWindowTitle(tr("Export Audio"));
    setWindowModality(Qt::WindowModal);
    m_extract = new QCheckBox(tr("Extract the source audio without conversion"), this);
    m_mono = new QCheckBox(tr("Mono"), this);
    m_rates = new QComboBox(this);
    // Fixed notation without decimals, so 44100 reads "44100 Hz" and not an exponent.
    for (double rate : ZNAudioExportOption::samplingRates())
        m_rates->addItem(QStringLiteral("%1 Hz").arg(rate, 0, 'f', 0));
    m_formats = new QComboBox(this);
    m_formats->addItems(ZNAudioExportOption::outputFileFormats());
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(tr("Export"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Rate, channels and format mean nothing to an unconverted copy.
    connect(m_extract, &QCheckBox::toggled, this, [this](bool on) {
        m_rates->setEnabled(!on);
        m_mono->setEnabled(!on);
    });
    auto* form = new QFormLayout;
    form->addRow(m_extract);
    form->addRow(tr("Sampling rate:"), m_rates);
    form->addRow(m_mono);
    form->addRow(tr("Format:"), m_formats);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    // Loaded after the connections are made: ticking the extract box from a stored value then also
    // disables the rate and mono controls.
    loadFromUserDefaults();
}

void ZNAudioExportOptionWindowController::loadFromUserDefaults()
{
    setJustExtract(m_defaults.boolForKey(QString::fromLatin1(kZNAnalysisAudioUseOriginalKey)));
    // Lifts a stored 0 or any lower rate to 8000, the first entry of the list.
    const double rate = std::max(8000.0, m_defaults.doubleForKey(QString::fromLatin1(kZNAnalysisAudioSampleRateKey)));
    const std::vector<double> rates = ZNAudioExportOption::samplingRates();
    // An exact comparison works because the listed rates are whole numbers that a float holds
    // without rounding.
    const auto found = std::find(rates.begin(), rates.end(), float(rate));
    // 16000 is found at index 1. An unlisted rate such as 22050 selects index 2, which is 24000
    // Hz.
    setIndexOfSelectedSamplingRate(found == rates.end() ? 2 : int(found - rates.begin()));
    const qsizetype format = ZNAudioExportOption::outputFileFormats().indexOf(
        m_defaults.stringForKey(QString::fromLatin1(kZNAnalysisAudioFileFormatKey)));
    // An unknown format gives -1 and selects m4a. The search minds the case, so a stored "WAV"
    // counts as unknown.
    setIndexOfSelectedFileFormat(format < 0 ? 0 : int(format));
    setUseMonoChannel(m_defaults.boolForKey(QString::fromLatin1(kZNAnalysisAudioMonoKey)));
}

bool ZNAudioExportOptionWindowController::justExtract() const
{
    return m_extract->isChecked();
}
void ZNAudioExportOptionWindowController::setJustExtract(bool on)
{
    m_extract->setChecked(on);
}
bool ZNAudioExportOptionWindowController::useMonoChannel() const
{
    return m_mono->isChecked();
}
void ZNAudioExportOptionWindowController::setUseMonoChannel(bool on)
{
    m_mono->setChecked(on);
}
int ZNAudioExportOptionWindowController::indexOfSelectedSamplingRate() const
{
    return m_rates->currentIndex();
}
// An index of -1 leaves the box without a selection; audioExportOption then keeps 16000 Hz.
void ZNAudioExportOptionWindowController::setIndexOfSelectedSamplingRate(int index)
{
    m_rates->setCurrentIndex(index);
}
int ZNAudioExportOptionWindowController::indexOfSelectedFileFormat() const
{
    return m_formats->currentIndex();
}
void ZNAudioExportOptionWindowController::setIndexOfSelectedFileFormat(int index)
{
    m_formats->setCurrentIndex(index);
}

// Each call writes the choices to the user defaults, so call it when the dialog has been accepted,
// not merely to look at them.
ZNAudioExportOption ZNAudioExportOptionWindowController::audioExportOption()
{
    // Gives the values the dialog has no control for, such as the bit depth of 16.
    ZNAudioExportOption option = ZNAudioExportOption::audioExportOptionForSync();
    option.justExtract = justExtract();
    const std::vector<double> rates = ZNAudioExportOption::samplingRates();
    const int rate = indexOfSelectedSamplingRate();
    if (rate >= 0 && rate < int(rates.size()))
        option.samplingRate = float(rates[size_t(rate)]);
    option.numberOfChannels = useMonoChannel() ? 1 : 2;
    const QStringList formats = ZNAudioExportOption::outputFileFormats();
    const int format = indexOfSelectedFileFormat();
    // Without a valid selection the format is m4a, and that is also what gets stored.
    option.fileFormat = format >= 0 && format < formats.size() ? formats[format] : QStringLiteral("m4a");
    // The same keys that audioExportOptionFromUserDefaults reads, so a later export without this
    // dialog uses these choices. Rate and channels are stored even when the audio is only
    // extracted.
    m_defaults.setString(QString::fromLatin1(kZNAnalysisAudioFileFormatKey), option.fileFormat);
    m_defaults.setBool(QString::fromLatin1(kZNAnalysisAudioUseOriginalKey), option.justExtract);
    m_defaults.setDouble(QString::fromLatin1(kZNAnalysisAudioSampleRateKey), option.samplingRate);
    m_defaults.setBool(QString::fromLatin1(kZNAnalysisAudioMonoKey), option.numberOfChannels == 1);
    return option;
}

} // namespace zn
