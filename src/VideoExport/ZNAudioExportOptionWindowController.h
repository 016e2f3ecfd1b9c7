#pragma once

#include "VideoExport/ZNAudioExportOption.h"

#include <QDialog>

class QCheckBox;
class QComboBox;

namespace zn {

class UserDefaults;

// The audio export's options sheet: the sampling rate, mono or stereo and the file format, or
// the source's audio unconverted. Loads the last choices from the user defaults and stores the
// confirmed ones there.
class ZNAudioExportOptionWindowController : public QDialog {
    Q_OBJECT
public:
    ZNAudioExportOptionWindowController(UserDefaults& defaults, QWidget* sheetOwner);

    bool justExtract() const;
    void setJustExtract(bool on);
    bool useMonoChannel() const;
    void setUseMonoChannel(bool on);
    int indexOfSelectedSamplingRate() const;
    void setIndexOfSelectedSamplingRate(int index);
    int indexOfSelectedFileFormat() const;
    void setIndexOfSelectedFileFormat(int index);

    // The option of the current choices; also stores them.
    ZNAudioExportOption audioExportOption();

private:
    void loadFromUserDefaults();

    UserDefaults& m_defaults;
    QCheckBox* m_extract = nullptr;
    QCheckBox* m_mono = nullptr;
    QComboBox* m_rates = nullptr;
    QComboBox* m_formats = nullptr;
};

} // namespace zn
