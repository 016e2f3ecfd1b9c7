/*
 * Builds the recording pane and keeps its controls, the stored defaults and the engine's capture
 * in step. Showing the pane registers it for level reports and starts a session; hiding or
 * destroying it undoes both, with m_testing telling whether there is anything to undo. The folder
 * controls write their choice to the defaults, and a change made to the defaults elsewhere comes
 * back through valueChanged into the same controls. Both directions are kept from setting each
 * other off in a circle.
 */
#include "DialogueRecording/UI/ZNAudioRecordPreferencesViewController.h"

#include "DialogueRecording/RecordingLog.h"
#include "DialogueRecording/UI/OTAudioMeterView.h"
#include "DialogueRecording/UI/ZNRecordingOptionsForm.h"
#include "DialogueRecording/ZNDialogueRecordingFilenameResolver.h"
#include "DialogueRecording/ZNLocalRecordingManager.h"
#include "Platform/AlertService.h"
#include "Platform/Ui/FileManager.h"
#include "Platform/UserDefaults.h"

#include <QComboBox>
#include <QDir>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace zn {

namespace {

const QString kTypeKey = QStringLiteral("zn_local_rec_working_dir_type");
const QString kRootKey = QStringLiteral("zn_local_rec_working_dir_root");

// Shortens a path inside the home folder for display and storage: with the home "/home/ann",
// "/home/ann/Takes" becomes "~/Takes". The slash in the test keeps "/home/annex" as it is; the
// home folder itself is left whole too.
QString withTilde(const QString& path)
{
    const QString home = QDir::homePath();
    return path.startsWith(home + QLatin1Char('/')) ? QLatin1Char('~') + path.mid(home.size()) : path;
}

} // namespace

ZNAudioRecordPreferencesViewController::ZNAudioRecordPreferencesViewController(OTDialogueRecordingManager& engine,
                                                                               UserDefaults& defaults, QWidget* parent)
    : QWidget(parent), m_engine(engine), m_defaults(defaults)
{
    setObjectName(QStringLiteral("ZNAudioRecordPreferencesViewController"));
    auto* layout = new QVBoxLayout(this);
    auto* input = new QGroupBox(tr("Recording input and format"), this);
    auto* inputLayout = new QVBoxLayout(input);
    inputLayout->addWidget(new ZNRecordingOptionsForm(engine, input));
    m_left = new OTAudioMeterView(input);
    m_right = new OTAudioMeterView(input);
    m_left->setObjectName(QStringLiteral("leftMeterView"));
    m_right->setObjectName(QStringLiteral("rightMeterView"));
    inputLayout->addWidget(m_left);
    inputLayout->addWidget(m_right);
    auto* test = new QHBoxLayout();
    auto* start = new QPushButton(tr("Test Input"), input);
    auto* stop = new QPushButton(tr("Stop Test"), input);
    start->setObjectName(QStringLiteral("startSessionTestButton"));
    stop->setObjectName(QStringLiteral("stopSessionTestButton"));
    test->addStretch(1);
    test->addWidget(start);
    test->addWidget(stop);
    inputLayout->addLayout(test);
    layout->addWidget(input);

    auto* folders = new QGroupBox(tr("Recording folders"), this);
    auto* form = new QFormLayout(folders);
    m_type = new QComboBox(folders);
    m_type->setObjectName(QStringLiteral("workingDirType"));
    m_type->addItem(tr("In the application's folder"), ZNDialogueRecordingFilenameResolver::kApplicationSupportFolder);
    m_type->addItem(tr("Beside the project file"), ZNDialogueRecordingFilenameResolver::kBesideTheProject);
    m_type->addItem(tr("Under a folder of my choice"), ZNDialogueRecordingFilenameResolver::kUnderCustomRoot);
    // findData answers -1 for a stored number the list does not hold; the first entry is then
    // shown. The index is set before currentIndexChanged is connected, so filling in the pane
    // writes nothing to the defaults.
    const int stored = m_type->findData(int(m_defaults.integerForKey(kTypeKey)));
    m_type->setCurrentIndex(stored >= 0 ? stored : 0);
    m_path = new QLineEdit(m_defaults.stringForKey(kRootKey), folders);
    m_path->setObjectName(QStringLiteral("customWorkingDirPathTextField"));
    m_choose = new QPushButton(tr("Choose…"), folders);
    m_choose->setObjectName(QStringLiteral("customWorkingDirChooseButton"));
    auto* reveal = new QPushButton(tr("Show Recordings"), folders);
    auto* custom = new QHBoxLayout();
    custom->addWidget(m_path, 1);
    custom->addWidget(m_choose);
    form->addRow(tr("Keep recordings:"), m_type);
    form->addRow(tr("Folder:"), custom);
    form->addRow(QString(), reveal);
    layout->addWidget(folders);
    layout->addStretch(1);
    // Nothing is connected yet, so the folder field and its button get their first enabled state
    // by this call.
    workingDirTypeDidChange();

    connect(start, &QPushButton::clicked, this, &ZNAudioRecordPreferencesViewController::startSessionTest);
    connect(stop, &QPushButton::clicked, this, &ZNAudioRecordPreferencesViewController::stopSessionTest);
    connect(reveal, &QPushButton::clicked, this,
            &ZNAudioRecordPreferencesViewController::revealWorkingDirInFinderIfPossinble);
    connect(m_choose, &QPushButton::clicked, this, &ZNAudioRecordPreferencesViewController::chooseWorkingDir);
    connect(m_type, &QComboBox::currentIndexChanged, this, [this] {
        {
            // The inner block bounds chosenHere to the write: it is in place when valueChanged is
            // emitted for the new type and gone before the fields are updated.
            const ZNLocalRecordingManager::PlaceChoice chosenHere(window());
            m_defaults.setInteger(kTypeKey, m_type->currentData().toInt());
        }
        workingDirTypeDidChange();
    });
    connect(m_path, &QLineEdit::editingFinished, this, [this] {
        const ZNLocalRecordingManager::PlaceChoice chosenHere(window());
        m_defaults.setString(kRootKey, m_path->text());
    });
    // Bound both ways: a copy of the takes given up puts the choice back.
    connect(&m_defaults, &UserDefaults::valueChanged, this, [this](const QString& key) {
        // The blocker keeps setCurrentIndex from running the handler above, which would write the
        // default again. With the signal blocked, the enabling of the folder field has to be
        // called by hand.
        if (key == kTypeKey) {
            const QSignalBlocker quiet(m_type);
            const int chosen = m_type->findData(int(m_defaults.integerForKey(kTypeKey)));
            m_type->setCurrentIndex(chosen >= 0 ? chosen : 0);
            workingDirTypeDidChange();
        } else if (key == kRootKey && m_path->text() != m_defaults.stringForKey(kRootKey)) {
            // Reached only when the text differs, since setText moves the cursor even for the same
            // text. It emits no editingFinished, so the value is not written back.
            m_path->setText(m_defaults.stringForKey(kRootKey));
        }
    });
}

ZNAudioRecordPreferencesViewController::~ZNAudioRecordPreferencesViewController()
{
    // A pane destroyed while it tests would leave the engine holding a previewer that no longer
    // exists. When hideEvent has already stopped the test, this call returns at once.
    stopSessionTest();
}

void ZNAudioRecordPreferencesViewController::workingDirTypeDidChange()
{
    // The path stays visible but cannot be edited for the other two types, which do not use a
    // folder of the user's choice.
    const bool custom = m_type->currentData().toInt() == ZNDialogueRecordingFilenameResolver::kUnderCustomRoot;
    m_choose->setEnabled(custom);
    m_path->setEnabled(custom);
}

void ZNAudioRecordPreferencesViewController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    qCInfo(lcRecording) << "starting session...";
    startSessionTest();
}

void ZNAudioRecordPreferencesViewController::hideEvent(QHideEvent* event)
{
    qCInfo(lcRecording) << "pausing session...";
    stopSessionTest();
    QWidget::hideEvent(event);
}

// The pane is registered before the session starts, so it is in place for the first levels.
// m_testing records that stopSessionTest has something to undo.
void ZNAudioRecordPreferencesViewController::startSessionTest()
{
    m_engine.addAudioLevelPreviewer(this);
    m_engine.startSession();
    m_testing = true;
}

void ZNAudioRecordPreferencesViewController::stopSessionTest()
{
    if (!m_testing)
        return;
    // Cleared before the engine is called: Stop Test, then hiding, then destruction each come
    // through here, and only the first may remove the previewer and release the session.
    m_testing = false;
    m_engine.removeAudioLevelPreviewer(this);
    m_engine.releaseSession();
}

// A meter falls to the floor when its channel has nothing to show: no connection, a take armed but
// not begun, or fewer channels than meters. A mono input moves the left meter and leaves the right
// one at -60 dB.
void ZNAudioRecordPreferencesViewController::updatePreviewWithConnection(const OTAudioCaptureConnection* connection,
                                                                         double)
{
    OTAudioMeterView* meters[] = {m_left, m_right};
    for (size_t i = 0; i < 2; ++i) {
        const bool shown = !m_engine.prepareRecording() && connection && i < connection->channels.size();
        meters[i]->setPeakValue(shown ? connection->channels[i].peakHoldLevel : OTAudioMeterView::kFloor);
        meters[i]->setDecibelValue(shown ? connection->channels[i].averagePowerLevel : OTAudioMeterView::kFloor);
    }
}

void ZNAudioRecordPreferencesViewController::revealWorkingDirInFinderIfPossinble()
{
    // The root of the recording folders; a project's own folder lies in it.
    const std::optional<QString> root =
        ZNDialogueRecordingFilenameResolver::recordingFileRootPathForDocument(std::nullopt, m_defaults);
    if (root) {
        revealInFileManager(*root);
        return;
    }
    // Reached when the resolver gives no root. The alert has one button, so its answer needs no
    // handling.
    AlertService::instance().ask({tr("Cannot open working path root"),
                                  tr("You cannot access the root folder of local recordings now. The folder may not "
                                     "be created yet."),
                                  {tr("Close")}},
                                 nullptr, [](const AlertResponse&) {});
}

void ZNAudioRecordPreferencesViewController::chooseWorkingDir()
{
    OpenPanelRequest request;
    request.title = tr("Choose the Folder for Recordings");
    request.chooseDirectories = true;
    // The dialog answers later, when the pane may be gone; the QPointer then reads null. An empty
    // list means that nothing was chosen, and the stored folder stays.
    QPointer<ZNAudioRecordPreferencesViewController> self(this);
    FileDialogService::instance().open(request, window(), [self](const QStringList& paths) {
        if (!self || paths.isEmpty())
            return;
        const ZNLocalRecordingManager::PlaceChoice chosenHere(self->window());
        // Setting the field's text alone would store nothing, because setText emits no
        // editingFinished; the default is therefore written here. The field then shows the same
        // shortened path.
        self->m_defaults.setString(kRootKey, withTilde(paths.first()));
        self->m_path->setText(withTilde(paths.first()));
    });
}

} // namespace zn
