/*
 * Mirrors the recording engine in a form. A change made by the user goes from its control through
 * a guard to an engine setter; the engine's signals come back to reload(), which fills the device
 * lists again and sets every control from the engine. The guard tests m_reloading, so that
 * controls changed by reload() don't write to the engine. The format lists are filled once, in the
 * constructor, while only the device lists are rebuilt.
 */
#include "DialogueRecording/UI/ZNRecordingOptionsForm.h"

#include "DialogueRecording/OTDialogueRecordingManager.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QSlider>

#include <cmath>

namespace zn {

ZNRecordingOptionsForm::ZNRecordingOptionsForm(OTDialogueRecordingManager& engine, QWidget* parent)
    : QWidget(parent), m_engine(engine)
{
    auto* form = new QFormLayout(this);
    m_inputs = new QComboBox(this);
    m_inputs->setObjectName(QStringLiteral("inputDevices"));
    m_outputs = new QComboBox(this);
    m_monitor = new QCheckBox(tr("Monitor the input"), this);
    // Both volumes are whole percentages here and fractions in the engine: 75 on the slider is
    // sent as 0.75.
    auto slider = [this] {
        auto* s = new QSlider(Qt::Horizontal, this);
        s->setRange(0, 100);
        return s;
    };
    m_captureVolume = slider();
    m_monitorVolume = slider();
    m_formats = new QComboBox(this);
    m_formats->setObjectName(QStringLiteral("outputFormats"));
    m_rates = new QComboBox(this);
    m_depths = new QComboBox(this);
    m_channels = new QComboBox(this);
    // The lists keep the engine's order, because the row number itself is what the setters
    // receive. They are filled before the connections exist, so selecting the first row here
    // reaches no setter.
    m_formats->addItems(OTDialogueRecordingManager::possibleOutputFormats());
    for (int rate : OTDialogueRecordingManager::possibleSamplingRates())
        m_rates->addItem(QStringLiteral("%1 Hz").arg(rate));
    for (int depth : OTDialogueRecordingManager::possibleBitDepth())
        m_depths->addItem(tr("%1 bits").arg(depth));
    m_channels->addItems({tr("Mono"), tr("Stereo")});
    form->addRow(tr("Input:"), m_inputs);
    form->addRow(tr("Input volume:"), m_captureVolume);
    form->addRow(QString(), m_monitor);
    form->addRow(tr("Monitor on:"), m_outputs);
    form->addRow(tr("Monitor volume:"), m_monitorVolume);
    form->addRow(tr("Format:"), m_formats);
    form->addRow(tr("Sampling rate:"), m_rates);
    form->addRow(tr("Bit depth:"), m_depths);
    form->addRow(tr("Channels:"), m_channels);

    // Wraps a setter so that it runs only for changes made outside reload(). The inner lambda is
    // generic, which lets one wrapper serve the int of lists and sliders and the bool of the check
    // box.
    auto guarded = [this](auto fn) {
        return [this, fn](auto value) {
            if (!m_reloading)
                fn(value);
        };
    };
    // A list without a selection reports -1, which would become a huge number as an unsigned
    // index; it is raised to 0.
    connect(m_inputs, &QComboBox::currentIndexChanged, this,
            guarded([this](int i) { m_engine.setIndexOfSelectedCaptureDevice(std::uint64_t(std::max(0, i))); }));
    // Here -1 has a counterpart in the engine, so no selection is passed on as NSNotFound instead
    // of the first device.
    connect(m_outputs, &QComboBox::currentIndexChanged, this, guarded([this](int i) {
                m_engine.setIndexOfSelectedOutputDevice(i < 0 ? OTAudioOutputSelector::NSNotFound : std::uint64_t(i));
            }));
    connect(m_monitor, &QCheckBox::toggled, this, guarded([this](bool on) { m_engine.setPreviewOutputEnabled(on); }));
    connect(m_captureVolume, &QSlider::valueChanged, this,
            guarded([this](int v) { m_engine.setAudioCaptureVolume(float(v) / 100.0f); }));
    connect(m_monitorVolume, &QSlider::valueChanged, this,
            guarded([this](int v) { m_engine.setAudioPreviewOutputVolume(float(v) / 100.0f); }));
    connect(m_formats, &QComboBox::currentIndexChanged, this,
            guarded([this](int i) { m_engine.setIndexOfSelectedOutputFormat(i); }));
    connect(m_rates, &QComboBox::currentIndexChanged, this,
            guarded([this](int i) { m_engine.setIndexOfSelectedSamplingRate(i); }));
    connect(m_depths, &QComboBox::currentIndexChanged, this,
            guarded([this](int i) { m_engine.setIndexOfSelectedBitDepth(i); }));
    connect(m_channels, &QComboBox::currentIndexChanged, this,
            guarded([this](int i) { m_engine.setIndexOfSelectedNumberOfChannels(i); }));
    // Connected to the engine for as long as both objects live; Qt drops the connections when
    // either is destroyed.
    connect(&m_engine, &OTDialogueRecordingManager::devicesChanged, this, &ZNRecordingOptionsForm::reload);
    connect(&m_engine, &OTDialogueRecordingManager::optionsChanged, this, &ZNRecordingOptionsForm::reload);
    reload();
}

void ZNRecordingOptionsForm::reload()
{
    // Must come before the first clear(): clearing a list and adding its first item both emit
    // currentIndexChanged. Unguarded, the clear would arrive as -1 and select input device 0 in
    // the engine.
    m_reloading = true;
    m_inputs->clear();
    for (const OTCaptureDevice& device : m_engine.audioCaptureDevices())
        m_inputs->addItem(device.localizedName);
    // Without a selected device the index isn't used and the list shows no selection.
    m_inputs->setCurrentIndex(m_engine.currentlySelectedCaptureDevice() ? int(m_engine.indexOfSelectedCaptureDevice())
                                                                        : -1);
    m_outputs->clear();
    for (const OTAudioOutputDevice& device : m_engine.audioOutputDevices())
        m_outputs->addItem(device.name);
    const std::uint64_t output = m_engine.indexOfSelectedOutputDevice();
    // The comparison is made unsigned, before the cast to int, so an index outside the list,
    // NSNotFound included, shows as no selection.
    m_outputs->setCurrentIndex(output < m_engine.audioOutputDevices().size() ? int(output) : -1);
    m_monitor->setChecked(m_engine.previewOutputEnabled());
    // Rounded, not cut off: a volume of 0.667 shows as 67, where truncation would show 66.
    m_captureVolume->setValue(int(std::lround(m_engine.audioCaptureVolume() * 100)));
    m_monitorVolume->setValue(int(std::lround(m_engine.audioPreviewOutputVolume() * 100)));
    m_formats->setCurrentIndex(m_engine.indexOfSelectedOutputFormat());
    m_rates->setCurrentIndex(m_engine.indexOfSelectedSamplingRate());
    m_depths->setCurrentIndex(m_engine.indexOfSelectedBitDepth());
    m_channels->setCurrentIndex(m_engine.indexOfSelectedNumberOfChannels());
    // Cleared only after the last control is set; from here on changes reach the engine again.
    m_reloading = false;
}

} // namespace zn
