#pragma once

#include <QDialog>

#include <memory>
#include <vector>

class QComboBox;
class QLabel;
class QScrollArea;

namespace zn {

class ZNFilmedLine;
class ZNFilmedLineSplitting;
class ZNLineSplitOption;
class ZNTextSplitPointSelectionView;

// The sheet in which the user clicks, in the default-language line and in one other language,
// the word each new line begins with. Split ends it with 1 only when the splitter made the cut;
// a refused split says so and leaves the sheet open. Cancel ends it with 0, changing nothing.
class ZNLineSplitPointSelectWindowController : public QDialog {
    Q_OBJECT
public:
    ZNLineSplitPointSelectWindowController(std::unique_ptr<ZNFilmedLineSplitting> splitter, QWidget* sheetOwner);
    ~ZNLineSplitPointSelectWindowController() override;

    void setLineToSplit(ZNFilmedLine* line, quint64 indexOfFirstWord = 0);
    void wireSplitOptionsToViews();
    void selectedSlaveLanguageDidChange(int index);
    void updateSlaveOptionViews();
    void split();
    void cancel();

    ZNFilmedLine* lineToSplit() const { return m_line; }
    const QString& masterLanguage() const { return m_masterLanguage; }
    const std::vector<ZNLineSplitOption*>& slaveSplitOptions() const { return m_slaveOptions; }
    qint64 selectedSlaveLanguage() const { return m_selectedSlave; }
    bool onlyMasterLanguageExists() const { return m_onlyMaster; }
    ZNTextSplitPointSelectionView* mainTextSplitPointSelectionView() const { return m_mainView; }
    ZNTextSplitPointSelectionView* slaveTextSplitPointSelectionView() const { return m_slaveView; }
    QScrollArea* scrollViewForMasterLine() const { return m_masterScroll; }

private:
    std::unique_ptr<ZNFilmedLineSplitting> m_splitter;
    ZNFilmedLine* m_line = nullptr;
    QString m_masterLanguage;
    std::vector<ZNLineSplitOption*> m_slaveOptions;
    qint64 m_selectedSlave = 0;
    bool m_onlyMaster = false;
    ZNTextSplitPointSelectionView* m_mainView = nullptr;
    ZNTextSplitPointSelectionView* m_slaveView = nullptr;
    QScrollArea* m_masterScroll = nullptr;
    QScrollArea* m_slaveScroll = nullptr;
    QLabel* m_masterLabel = nullptr;
    QComboBox* m_slaveChoice = nullptr;
    QWidget* m_slavePart = nullptr;
};

} // namespace zn
