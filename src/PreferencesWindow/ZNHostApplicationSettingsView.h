#pragma once

#include "Platform/NotificationCenter.h"

#include <QList>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QSlider;
class QSpinBox;

namespace zn {

class UserDefaults;

// What the host application tab asks of the link with the host and of the MIDI set-up.
class ZNHostApplicationSettingsLink {
public:
    virtual ~ZNHostApplicationSettingsLink() = default;
    virtual QStringList possibleCommunicationMethodNames() const = 0;
    virtual std::uint64_t currentMethod() const = 0;
    virtual void setCurrentMethod(std::uint64_t method) = 0;
    virtual bool isUsingMIDI() const = 0;
    virtual void sendRequestCurrentTimeMessge() = 0;
    virtual void setUsingSPPForSynchonisation(bool usingSPP) = 0;
    // Every MIDI destination of the system, ours included, in the system's order.
    virtual QStringList destinationNames() = 0;
    virtual void setDestinationAtIndex(qsizetype index) = 0;
    virtual void resetConnection() = 0;

    // The process's link with its host, as the application made it; answers MIDI only and no
    // destinations before there is one.
    static std::unique_ptr<ZNHostApplicationSettingsLink> makeForProcess();
};

// The host application tab of the global preferences: how Zarnel follows and drives the DAW
// beside it (communication method, MIDI output port, synchronisation source, the latency
// compensation's range, host pre- and post-roll, a reset of the MIDI connection). Main thread.
class ZNHostApplicationSettingsView : public QWidget {
    Q_OBJECT
public:
    struct PortEntry {
        qsizetype index = -1; // among all the system's destinations
        QString name;
        friend bool operator==(const PortEntry&, const PortEntry&) = default;
    };

    ZNHostApplicationSettingsView(ZNHostApplicationSettingsLink& link, UserDefaults& defaults,
                                  QWidget* parent = nullptr);
    ~ZNHostApplicationSettingsView() override;

    QStringList communicationMethods() const { return m_link.possibleCommunicationMethodNames(); }
    std::uint64_t indexOfSelectedCommunicationMethod() const { return m_methodIndex; }
    void communicationMethodDidChange(std::uint64_t index);
    bool canSelectMIDIControls() const { return m_link.isUsingMIDI(); }

    const QList<PortEntry>& currnetMIDIPortNames() const { return m_ports; }
    void updateCurrnetMIDIPortNames();
    // The chosen entry of the port list; -1 when none.
    int outputPortSelectionIndex() const;
    void setOutputPortSelectionIndex(int index);

    static QStringList possibleSynchronisationOptionsForMIDI();
    std::uint64_t indexOfSelectedMIDISyncronisationOption() const { return m_syncIndex; }
    void loadMIDISynchronisationOptionFromDefault();
    void synchronisationOptionForMIDIDidChange(std::uint64_t index);

    void resetMIDIConnection() { m_link.resetConnection(); }
    void syncMIDICompensationRange();
    double minMIDICompensationValue() const { return m_minCompensation; }
    double maxMIDICompensationValue() const { return m_maxCompensation; }

signals:
    // After every choice of a port, for the pane to reload its colours.
    void outputPortSelectionDidChange();

private:
    void buildControls();
    void communicationMethodsDidChange(const Notification& notification);
    void portSelectionDidChange(int index);
    void initialiseRollFlags();
    void syncMethodControls();

    ZNHostApplicationSettingsLink& m_link;
    UserDefaults& m_defaults;
    std::uint64_t m_methodIndex = 0;
    std::uint64_t m_syncIndex = 0;
    QList<PortEntry> m_ports;
    double m_minCompensation = 0.0;
    double m_maxCompensation = 0.0;
    QComboBox* m_method = nullptr;
    QGroupBox* m_midiBox = nullptr;
    QComboBox* m_port = nullptr;
    QComboBox* m_sync = nullptr;
    QDoubleSpinBox* m_compensation = nullptr;
    QLabel* m_compensationRange = nullptr;
    std::vector<ScopedObserver> m_observers;
};

} // namespace zn
