/*
 * Lets the user tune speech detection for one track and see the blocks found drawn over its
 * waveform. A changed spin box stores its value in the track's detect option and calls
 * performAnalyze(), which copies the input, runs the analyzer on a pool thread and sends the
 * result back to analysisDone() on the main thread. A generation number picks out the latest
 * request, a pending count tells whether work is still running, and a shared token shows whether
 * the dialog still exists. The scale only affects the preview and starts no analysis.
 */
#include "ProjectSettingsWindow/ZNVoiceActivityDetectionOptionWindowController.h"

#include "Common/SpeechBlocks/ZNWaveFormVADAnalyzer.h"
#include "Models/ZNWaveFormData.h"
#include "Models/ZNWaveFormDetectOption.h"
#include "PreferencesWindow/SettingsWindowsLog.h"
#include "ProjectSettingsWindow/ZNWaveformHighlightPreviewView.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QThreadPool>
#include <QVBoxLayout>

namespace zn {

ZNVoiceActivityDetectionOptionWindowController::ZNVoiceActivityDetectionOptionWindowController(ZNWaveFormData* track,
                                                                                               QWidget* parentWindow)
    : QDialog(parentWindow), m_track(track)
{
    setObjectName(QStringLiteral("ZNVoiceActivityDetectionOptionWindowController"));
    setWindowTitle(tr("Speech Detection"));
    setWindowModality(parentWindow ? Qt::WindowModal : Qt::ApplicationModal);
    resize(720, 300);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    m_thresholdBox = new QSpinBox(this);
    m_thresholdBox->setObjectName(QStringLiteral("thresholdBox"));
    m_thresholdBox->setRange(1, 100);
    m_thresholdBox->setSuffix(tr(" × 20 ms shortest block"));
    m_toleranceBox = new QSpinBox(this);
    m_toleranceBox->setObjectName(QStringLiteral("toleranceBox"));
    m_toleranceBox->setRange(0, 50);
    m_toleranceBox->setSuffix(tr(" × 100 ms gap merged"));
    m_scaleBox = new QSpinBox(this);
    m_scaleBox->setRange(1, 200);
    m_scaleBox->setSuffix(tr(" points per second"));
    form->addRow(tr("Threshold:"), m_thresholdBox);
    form->addRow(tr("Tolerance:"), m_toleranceBox);
    form->addRow(tr("Scale:"), m_scaleBox);
    layout->addLayout(form);
    m_scroll = new QScrollArea(this);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Made without a parent because the scroll area takes ownership in setWidget().
    m_preview = new ZNWaveformHighlightPreviewView;
    m_scroll->setWidget(m_preview);
    layout->addWidget(m_scroll, 1);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("statusLabel"));
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(tr("Done"), QDialogButtonBox::AcceptRole);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(m_status, 1);
    bottom->addWidget(buttons);
    layout->addLayout(bottom);

    ZNWaveFormDetectOption* option = m_track ? m_track->waveFormDetectOption() : nullptr;
    // The boxes hold whole units: the default threshold of 5 means 5 × 20 = 100 ms, and the
    // default tolerance of 3 means 3 × 100 = 300 ms. A stored fraction is cut off for display
    // only, so 5.7 shows as 5 while threshold() still returns 5.7.
    m_thresholdBox->setValue(int(option ? option->peak().value_or(5.0) : 5.0));
    m_toleranceBox->setValue(int(option ? option->tolerance().value_or(3.0) : 3.0));
    m_scaleBox->setValue(m_oneSecondInPoints);
    // Connected after the values are filled in, so that opening the dialog neither writes them
    // back to the track nor starts an analysis for each box.
    connect(m_thresholdBox, &QSpinBox::valueChanged, this, [this](int v) { setThreshold(v); });
    connect(m_toleranceBox, &QSpinBox::valueChanged, this, [this](int v) { setTolerance(v); });
    connect(m_scaleBox, &QSpinBox::valueChanged, this,
            &ZNVoiceActivityDetectionOptionWindowController::setOneSecondInPoints);
    // Done and Cancel both keep what was stored: every change is already with the track.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    // Opening the dialog already runs one analysis, and its result replaces the stored blocks even
    // if no setting is touched. For a track without peaks analysisFinished is emitted right here,
    // before a caller can connect to it.
    performAnalyze();
    showPreview();
}

ZNVoiceActivityDetectionOptionWindowController::~ZNVoiceActivityDetectionOptionWindowController() = default;

// The option keeps the threshold as its peak value; a missing track, option or value gives the
// default of 5.
double ZNVoiceActivityDetectionOptionWindowController::threshold() const
{
    ZNWaveFormDetectOption* option = m_track ? m_track->detectOption() : nullptr;
    return option ? option->peak().value_or(5.0) : 5.0;
}

double ZNVoiceActivityDetectionOptionWindowController::tolerance() const
{
    ZNWaveFormDetectOption* option = m_track ? m_track->detectOption() : nullptr;
    return option ? option->tolerance().value_or(3.0) : 3.0;
}

void ZNVoiceActivityDetectionOptionWindowController::setThreshold(double threshold)
{
    if (m_track)
        m_track->waveFormDetectOption()->setPeak(threshold);
    performAnalyze();
}

void ZNVoiceActivityDetectionOptionWindowController::setTolerance(double tolerance)
{
    if (m_track)
        m_track->waveFormDetectOption()->setTolerance(tolerance);
    performAnalyze();
}

// Takes everything the worker needs from the track on the calling thread, so the worker never
// touches the model object. Each call that gets past the deleted check makes the results of
// earlier calls stale.
void ZNVoiceActivityDetectionOptionWindowController::performAnalyze()
{
    if (!m_track || m_track->isDeleted())
        return;
    const QByteArray peaks = m_track->waveFormData();
    // Raised before the test for empty peaks, so that a result still on its way cannot overwrite
    // the blocks kept in that case.
    const quint64 generation = ++m_generation;
    if (peaks.isEmpty()) {
        // Nothing to analyse: the blocks found before (or edited by hand) stay.
        m_status->setText(tr("This track has no waveform data; its %n stored speech block(s) are kept.", nullptr,
                             int(m_track->waveFormAudioBlocks().size())));
        m_preview->setAudioBlockDescriptions(m_track->audioBlockDescriptions());
        emit analysisFinished();
        return;
    }
    ++m_pending;
    m_status->setText(tr("Analysing…"));
    const double threshold = this->threshold();
    const double tolerance = this->tolerance();
    // A weak pointer does not keep the token alive, so it expires together with the dialog.
    std::weak_ptr<int> alive = m_alive;
    QThreadPool::globalInstance()->start([this, alive, peaks, threshold, tolerance, generation] {
        std::unique_ptr<ZNWaveFormVADAnalyzer> analyzer = ZNWaveFormVADAnalyzer::analyzerWithData(peaks);
        analyzer->setThreshold(threshold);
        analyzer->setTolerance(tolerance);
        Expected<ZNWaveFormAnalyzer::Blocks> blocks = analyzer->analyze();
        const bool ok = bool(blocks);
        ZNWaveFormAnalyzer::Blocks found = ok ? std::move(*blocks) : ZNWaveFormAnalyzer::Blocks();
        for (ZNWaveFormAudioBlockDescription& block : found)
            block.fullData = QByteArray(); // the track keeps its own peaks
        const QString error = ok ? QString() : blocks.error().message;
        // The application object lives on the main thread, so the call is queued there, where the
        // dialog is also destroyed. The token therefore cannot expire between the check and the
        // use of this.
        QMetaObject::invokeMethod(qApp, [this, alive, generation, ok, found = std::move(found), error]() mutable {
            if (alive.lock())
                analysisDone(generation, ok, std::move(found), error);
        });
    });
}

// Runs on the main thread, once for each worker started while the dialog lives. A failed analysis
// still refreshes the preview and emits analysisFinished; an overtaken one does neither.
void ZNVoiceActivityDetectionOptionWindowController::analysisDone(quint64 generation, bool ok,
                                                                  std::vector<ZNWaveFormAudioBlockDescription> blocks,
                                                                  const QString& error)
{
    // Counted down before the stale check, or isAnalyzing() would stay true after a dropped
    // result. With generations 2 and 3 both running, the count is 2; result 2 lowers it to 1 and
    // is dropped, then result 3 lowers it to 0 and is stored.
    --m_pending;
    if (generation != m_generation || !m_track || m_track->isDeleted())
        return; // a newer change has its own analysis on the way
    if (!ok) {
        qCWarning(lcSettingsWindows).noquote() << "Speech detection failed:" << error;
        m_status->setText(tr("Speech detection failed: %1. The stored blocks are kept.").arg(error));
    } else {
        m_track->storeAudioBlocks(blocks);
        m_status->setText(tr("%n block(s) found", nullptr, int(blocks.size())));
    }
    m_preview->setAudioBlockDescriptions(m_track->audioBlockDescriptions());
    emit analysisFinished();
}

void ZNVoiceActivityDetectionOptionWindowController::setOneSecondInPoints(int points)
{
    m_oneSecondInPoints = std::max(1, points);
    showPreview();
}

// Sizes the preview to the whole track so that the scroll area can pan over it: 60 s at 10 points
// per second is 600 pixels wide. The height follows the viewport but stays at least 1.
void ZNVoiceActivityDetectionOptionWindowController::showPreview()
{
    const double duration = m_track ? m_track->durationTime() : 0.0;
    m_preview->setFixedSize(int(duration * m_oneSecondInPoints), std::max(1, m_scroll->viewport()->height()));
    // The track goes in before the scale, because setting a different track puts the view's scale
    // back to 10.
    m_preview->setWaveformData(m_track);
    m_preview->setOneSecondInPoints(m_oneSecondInPoints);
}

void ZNVoiceActivityDetectionOptionWindowController::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    showPreview();
}

} // namespace zn
