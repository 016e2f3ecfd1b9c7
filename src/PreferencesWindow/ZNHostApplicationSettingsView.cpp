/*
 * Shows and edits how the application talks to a host application: the communication method, the
 * MIDI destination port, the synchronisation option, a latency compensation and the host's
 * pre-roll and post-roll. Choices go two ways, to the user defaults so that they persist and
 * through a link object to the running communication manager and MIDI configurator. In the other
 * direction, notifications about MIDI set-up, latency tests and method changes refill the controls
 * from the link and the defaults. Refilling sets widgets from code, so handlers that would write
 * back to the defaults are either bound to user-only signals or silenced with a signal blocker.
 */
#include "PreferencesWindow/ZNHostApplicationSettingsView.h"

#include "Models/ZNModelNotifications.h"
#include "Platform/UserDefaults.h"
#include "Playback/MTC/ZNMIDIConfigurator.h"
#include "Playback/ZNExternalApplicationCommunicationManager.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cmath>

namespace zn {

namespace {

// These strings are the keys under which users' settings are already stored; changing one makes
// the stored value unreachable.
const QString kSendMsgsToName = QStringLiteral("midi_send_msgs_to_name");
const QString kSyncOption = QStringLiteral("zn_midi_sync_option");
const QString kLatencyTestResult = QStringLiteral("midi_latency_test_result");
const QString kSeekCompensate = QStringLiteral("midi_seek_compensate");
constexpr double kDefaultLatencyTestResult = 500.0;
// Upper bound of both the slider and the number field of a roll row; the two must share it,
// because each passes its value on to the other.
constexpr int kMaximumRollMilliseconds = 10000;

// One check box with its slider and field. The flag key and the value key are separate, so
// switching a roll off keeps its milliseconds.
struct RollRow {
    const char* title;
    const char* flagKey;
    const char* valueKey;
    const char* objectName; // of the slider; its label and field take the same stem
};

// The titles are only marked for extraction here; tr(row.title) translates them when the row is
// built, which needs the marked context to match the view's class.
constexpr RollRow kRollRows[] = {
    {QT_TRANSLATE_NOOP("zn::ZNHostApplicationSettingsView", "Host pre-roll"), "midi_preroll_in_use", "midi_preroll",
     "MIDIRewirePreroll"},
    {QT_TRANSLATE_NOOP("zn::ZNHostApplicationSettingsView", "Host post-roll"), "midi_postroll_in_use", "midi_postroll",
     "MIDIRewirePostroll"},
};

// The application's link when it has made one; before that, MIDI alone and no ports.
class ProcessLink final : public ZNHostApplicationSettingsLink {
public:
    // Each method looks the shared manager up again instead of caching it, so a link created
    // before the manager starts to reach it as soon as it exists.
    QStringList possibleCommunicationMethodNames() const override
    {
        if (auto* manager = ZNExternalApplicationCommunicationManager::sharedManager())
            return manager->possibleCommunicationMethodNames();
        return {QStringLiteral("Using MIDI")};
    }
    std::uint64_t currentMethod() const override
    {
        auto* manager = ZNExternalApplicationCommunicationManager::sharedManager();
        return manager ? manager->currentMethod() : ZNExternalApplicationCommunicationManager::MIDI;
    }
    void setCurrentMethod(std::uint64_t method) override
    {
        // Without a manager the choice is dropped here; only the view's own index remembers it.
        if (auto* manager = ZNExternalApplicationCommunicationManager::sharedManager())
            manager->setCurrentMethod(method);
    }
    bool isUsingMIDI() const override
    {
        auto* manager = ZNExternalApplicationCommunicationManager::sharedManager();
        return !manager || manager->isUsingMIDI();
    }
    void sendRequestCurrentTimeMessge() override
    {
        if (auto* manager = ZNExternalApplicationCommunicationManager::sharedManager())
            manager->sendRequestCurrentTimeMessge();
    }
    void setUsingSPPForSynchonisation(bool usingSPP) override
    {
        if (auto* manager = ZNExternalApplicationCommunicationManager::sharedManager())
            manager->setUsingSPPForSynchonisation(usingSPP);
    }
    // Positions in this list are the indexes setDestinationAtIndex() takes, so a caller that
    // filters the names must keep the original positions. The list is empty while there is no
    // manager or while the configurator gives a reason for being unavailable.
    QStringList destinationNames() override
    {
        ZNMIDIConfigurator& configurator = ZNMIDIConfigurator::defaultConfigurator();
        if (!ZNExternalApplicationCommunicationManager::sharedManager() || configurator.unavailableReason())
            return {};
        return configurator.destinationNames();
    }
    void setDestinationAtIndex(qsizetype index) override
    {
        // Both the manager and its connector's sender may be absent; the selection then has no
        // effect.
        if (auto* manager = ZNExternalApplicationCommunicationManager::sharedManager())
            if (ZNMIDICommandSender* sender = manager->connector().sender())
                sender->setDestinationAtIndex(index);
    }
    void resetConnection() override
    {
        if (auto* manager = ZNExternalApplicationCommunicationManager::sharedManager())
            manager->connector().resetConnection();
    }
};

} // namespace

// The caller owns the result. The link holds no state of its own.
std::unique_ptr<ZNHostApplicationSettingsLink> ZNHostApplicationSettingsLink::makeForProcess()
{
    return std::make_unique<ProcessLink>();
}

// The order matters. The method index must be known before buildControls(), which ends by showing
// it, and the roll flags must be written before the check boxes read them. The loading steps after
// it fill widgets that buildControls() creates. Observers come last, so a notification cannot find
// a missing control.
ZNHostApplicationSettingsView::ZNHostApplicationSettingsView(ZNHostApplicationSettingsLink& link,
                                                             UserDefaults& defaults, QWidget* parent)
    : QWidget(parent), m_link(link), m_defaults(defaults)
{
    setObjectName(QStringLiteral("hostApplicationTab"));
    m_methodIndex = m_link.currentMethod();
    initialiseRollFlags();
    buildControls();
    loadMIDISynchronisationOptionFromDefault();
    syncMIDICompensationRange();
    updateCurrnetMIDIPortNames();

    NotificationCenter& center = NotificationCenter::defaultCenter();
    auto observe = [&](const char* name, NotificationCenter::Handler handler) {
        m_observers.emplace_back(center.addObserver(QString::fromLatin1(name), nullptr, std::move(handler), this));
    };
    observe(kZNMIDIConnectRequestNotification, [this](const Notification&) { updateCurrnetMIDIPortNames(); });
    observe(kZNMIDISetUpDidChangedNotification, [this](const Notification&) { updateCurrnetMIDIPortNames(); });
    observe(kZNMIDILatencyTestDidFinishNotification, [this](const Notification&) { syncMIDICompensationRange(); });
    observe(kZNExtAppCommMethodDidChangeNotification,
            [this](const Notification& notification) { communicationMethodsDidChange(notification); });
}

ZNHostApplicationSettingsView::~ZNHostApplicationSettingsView() = default;

void ZNHostApplicationSettingsView::buildControls()
{
    auto* layout = new QVBoxLayout(this);
    auto* options = new QGroupBox(tr("Communication with the host application"), this);
    options->setObjectName(QStringLiteral("externalAppCommunicationOptionsBox"));
    auto* optionsForm = new QFormLayout(options);
    m_method = new QComboBox(options);
    m_method->setObjectName(QStringLiteral("communicationMethodButton"));
    // QComboBox::activated is emitted for user choices only, so refilling the menu from code does
    // not switch the method.
    connect(m_method, &QComboBox::activated, this,
            [this](int index) { communicationMethodDidChange(std::uint64_t(index)); });
    optionsForm->addRow(tr("Method:"), m_method);
    layout->addWidget(options);

    m_midiBox = new QGroupBox(tr("MIDI"), this);
    auto* form = new QFormLayout(m_midiBox);
    m_port = new QComboBox(m_midiBox);
    m_port->setObjectName(QStringLiteral("outputMidiPortButton"));
    // Shown whenever no row is selected, which includes a filled menu without a current port.
    m_port->setPlaceholderText(tr("No MIDI destination found"));
    connect(m_port, &QComboBox::activated, this, [this](int index) { portSelectionDidChange(index); });
    form->addRow(tr("Send MIDI messages to:"), m_port);

    m_sync = new QComboBox(m_midiBox);
    m_sync->setObjectName(QStringLiteral("midiSynchronisationButton"));
    m_sync->addItems(possibleSynchronisationOptionsForMIDI());
    connect(m_sync, &QComboBox::activated, this,
            [this](int index) { synchronisationOptionForMIDIDidChange(std::uint64_t(index)); });
    form->addRow(tr("Synchronise to:"), m_sync);

    auto* compensation = new QHBoxLayout;
    m_compensation = new QDoubleSpinBox(m_midiBox);
    m_compensation->setObjectName(QStringLiteral("midiCompensationField"));
    m_compensation->setDecimals(0);
    m_compensation->setSuffix(tr(" ms"));
    // Unlike activated, valueChanged also fires for changes made by code, so whoever sets the
    // range or value from the defaults must block this signal or the stored figure is overwritten.
    connect(m_compensation, &QDoubleSpinBox::valueChanged, this,
            [this](double value) { m_defaults.setDouble(kSeekCompensate, value); });
    compensation->addWidget(m_compensation);
    m_compensationRange = new QLabel(m_midiBox);
    compensation->addWidget(m_compensationRange);
    form->addRow(tr("Latency compensation:"), compensation);

    auto* reset = new QPushButton(tr("Reset MIDI Connection"), m_midiBox);
    reset->setObjectName(QStringLiteral("resetMIDIConnectionButton"));
    connect(reset, &QPushButton::clicked, this, [this] { resetMIDIConnection(); });
    form->addRow(QString(), reset);
    layout->addWidget(m_midiBox);

    auto* rolls = new QGroupBox(tr("Host pre-roll and post-roll"), this);
    auto* rollForm = new QFormLayout(rolls);
    for (const RollRow& row : kRollRows) {
        const QString stem = QString::fromLatin1(row.objectName);
        const QString flagKey = QString::fromLatin1(row.flagKey);
        const QString valueKey = QString::fromLatin1(row.valueKey);
        auto* check = new QCheckBox(tr(row.title), rolls);
        check->setObjectName(stem + QStringLiteral("Label"));
        auto* slider = new QSlider(Qt::Horizontal, rolls);
        slider->setObjectName(stem + QStringLiteral("Slider"));
        auto* field = new QSpinBox(rolls);
        field->setObjectName(stem + QStringLiteral("TextField"));
        field->setSuffix(tr(" ms"));
        slider->setRange(0, kMaximumRollMilliseconds);
        field->setRange(0, kMaximumRollMilliseconds);
        // A stored value outside the range is clamped for display, for example 12000 to 10000 and
        // -5 to 0. The widgets are filled before the signals are connected, so the defaults keep
        // the original number until the user changes it.
        const int value = int(std::clamp<qint64>(m_defaults.integerForKey(valueKey), 0, kMaximumRollMilliseconds));
        slider->setValue(value);
        field->setValue(value);
        check->setChecked(m_defaults.boolForKey(flagKey));
        slider->setEnabled(check->isChecked());
        field->setEnabled(check->isChecked());
        connect(check, &QCheckBox::toggled, this, [this, flagKey, slider, field](bool on) {
            m_defaults.setBool(flagKey, on);
            slider->setEnabled(on);
            field->setEnabled(on);
        });
        // Slider and field drive each other. This does not loop, because setValue() with the value
        // already held emits nothing.
        connect(slider, &QSlider::valueChanged, field, &QSpinBox::setValue);
        connect(field, &QSpinBox::valueChanged, slider, &QSlider::setValue);
        // Only the field writes to the defaults; a slider move arrives here through the field and
        // is therefore stored once.
        connect(field, &QSpinBox::valueChanged, this,
                [this, valueKey](int ms) { m_defaults.setInteger(valueKey, ms); });
        auto* controls = new QHBoxLayout;
        controls->addWidget(slider);
        controls->addWidget(field);
        rollForm->addRow(check, controls);
    }
    layout->addWidget(rolls);
    layout->addStretch();
    // Needs both the method menu and the MIDI box, so it runs after they are built.
    syncMethodControls();
}

// Rebuilds the method menu from the current list and selects m_methodIndex, so that index must be
// updated before the call.
void ZNHostApplicationSettingsView::syncMethodControls()
{
    const QSignalBlocker block(m_method);
    m_method->clear();
    m_method->addItems(communicationMethods());
    m_method->setCurrentIndex(int(m_methodIndex));
    m_midiBox->setEnabled(canSelectMIDIControls());
}

// Runs on a user's choice. The link is switched first, so the request for the current time is made
// with the new method already set.
void ZNHostApplicationSettingsView::communicationMethodDidChange(std::uint64_t index)
{
    m_methodIndex = index;
    m_link.setCurrentMethod(index);
    m_link.sendRequestCurrentTimeMessge();
    syncMethodControls();
}

// Takes over a change announced by notification without passing it back to the link, which avoids
// a round trip. A notification that carries no method keeps the present index and only refreshes
// the controls.
void ZNHostApplicationSettingsView::communicationMethodsDidChange(const Notification& notification)
{
    const QVariant method = notification.userInfo.value(QStringLiteral("ext_comm_method"));
    if (method.isValid())
        m_methodIndex = method.toULongLong();
    syncMethodControls();
}

// Lists the destinations without the application's own and selects the stored one again. With one
// own endpoint followed by "A" and "B", and "B" stored, the entries are (1, A) and (2, B); row 1
// is selected and the link receives index 2. If two ports share the stored name, the last one
// wins.
void ZNHostApplicationSettingsView::updateCurrnetMIDIPortNames()
{
    const QStringList names = m_link.destinationNames();
    const QString stored = m_defaults.stringForKey(kSendMsgsToName);
    QList<PortEntry> ports;
    int noted = -1;
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (names[i].contains(QLatin1String("Zarnel MIDI")))
            continue; // our own endpoints
        if (names[i] == stored)
            noted = int(ports.size());
        ports.push_back({i, names[i]});
    }
    m_ports = ports;
    const QSignalBlocker block(m_port);
    const int previous = m_port->currentIndex();
    m_port->clear();
    for (const PortEntry& entry : m_ports)
        m_port->addItem(entry.name);
    // Going through the setter also sends the index to the link again, since the same port may
    // have moved in the list. If the stored port is absent, the old row number is kept where it
    // still exists, and neither the link nor the defaults are touched, so the port is selected
    // again once it returns.
    if (!m_ports.isEmpty() && noted >= 0)
        setOutputPortSelectionIndex(noted);
    else
        m_port->setCurrentIndex(previous < m_port->count() ? previous : -1);
}

int ZNHostApplicationSettingsView::outputPortSelectionIndex() const
{
    return m_port->currentIndex();
}

// Setting the index from code does not emit activated, so the handler is called directly. The
// inner scope ends this blocker before the handler runs.
void ZNHostApplicationSettingsView::setOutputPortSelectionIndex(int index)
{
    {
        const QSignalBlocker block(m_port);
        m_port->setCurrentIndex(index);
    }
    portSelectionDidChange(index);
}

// Translates a menu row into the link's index and stores the port by name, because positions
// change as devices come and go. A row outside the list, such as -1, changes nothing, yet the
// signal is still emitted.
void ZNHostApplicationSettingsView::portSelectionDidChange(int index)
{
    if (index >= 0 && index < m_ports.size()) {
        const PortEntry& entry = m_ports[index];
        m_link.setDestinationAtIndex(entry.index);
        m_defaults.setString(kSendMsgsToName, entry.name);
        m_defaults.sync();
    }
    emit outputPortSelectionDidChange();
}

// The order is fixed: the load and change methods below treat index 1 as SPP and the other as MTC.
QStringList ZNHostApplicationSettingsView::possibleSynchronisationOptionsForMIDI()
{
    return {tr("MIDI Timecode (MTC)"), tr("Song Position Pointer (SPP)")};
}

// Any stored text other than "SPP" counts as MTC. This only updates the view; the link is not
// told.
void ZNHostApplicationSettingsView::loadMIDISynchronisationOptionFromDefault()
{
    m_syncIndex = m_defaults.stringForKey(kSyncOption) == QLatin1String("SPP") ? 1 : 0;
    const QSignalBlocker block(m_sync);
    m_sync->setCurrentIndex(int(m_syncIndex));
}

// Stores the option as text instead of its index. The menu is set at the end so that a call from
// code shows the same choice as a click.
void ZNHostApplicationSettingsView::synchronisationOptionForMIDIDidChange(std::uint64_t index)
{
    m_syncIndex = index;
    m_link.setUsingSPPForSynchonisation(index == 1);
    m_defaults.setString(kSyncOption, index == 1 ? QStringLiteral("SPP") : QStringLiteral("MTC"));
    m_defaults.sync();
    const QSignalBlocker block(m_sync);
    m_sync->setCurrentIndex(int(index));
}

// Derives the allowed compensation from the measured latency: from minus twice to three times its
// value. A latency of 120 gives -240 to 360; without a positive result, 500 gives -1000 to 1500.
void ZNHostApplicationSettingsView::syncMIDICompensationRange()
{
    double latency = m_defaults.doubleForKey(kLatencyTestResult);
    if (!(latency > 0.0)) // a NaN too
        latency = kDefaultLatencyTestResult;
    latency = std::fabs(latency);
    m_minCompensation = -2.0 * latency;
    m_maxCompensation = 3.0 * latency;
    // The stored compensation is the user's: a narrower range must not rewrite it.
    const QSignalBlocker block(m_compensation);
    // The range must be set before the value, which would otherwise be clipped to the old limits.
    // A stored 800 in a range up to 360 is displayed as 360 while the defaults keep 800.
    m_compensation->setRange(m_minCompensation, m_maxCompensation);
    m_compensation->setValue(m_defaults.doubleForKey(kSeekCompensate));
    m_compensationRange->setText(tr("%1 to %2 ms").arg(m_minCompensation).arg(m_maxCompensation));
}

// Gives each roll without a stored flag one derived from its value: 2000 ms switches it on, 0
// leaves it off. An existing flag is never altered, so a roll the user switched off stays off
// although its milliseconds remain.
void ZNHostApplicationSettingsView::initialiseRollFlags()
{
    bool changed = false;
    for (const RollRow& row : kRollRows) {
        const QString flagKey = QString::fromLatin1(row.flagKey);
        if (m_defaults.objectForKey(flagKey).isValid())
            continue;
        m_defaults.setBool(flagKey, m_defaults.integerForKey(QString::fromLatin1(row.valueKey)) != 0);
        changed = true;
    }
    if (changed)
        m_defaults.sync();
}

} // namespace zn
