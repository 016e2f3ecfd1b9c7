/*
 * Runs the split sheet between the splitter, which makes the options and the cut, and two views
 * that write the clicked word into those options. setLineToSplit must come first: it prepares the
 * splitter, then wiring hands the default-language option to the main view and one of the others
 * to the second view. The sheet stores no split index itself, so split() needs no data from the
 * views. The option pointers are shared with the views and are dropped by both when the sheet
 * ends.
 */
#include "ScriptEditor/LineSplit/ZNLineSplitPointSelectWindowController.h"

#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNSpokenLine.h"
#include "Platform/AlertService.h"
#include "ScriptEditor/LineSplit/ZNFilmedLineSplitting.h"
#include "ScriptEditor/LineSplit/ZNLineSplitOption.h"
#include "ScriptEditor/LineSplit/ZNTextSplitPointSelectionView.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace zn {

namespace {

QString languageNameOf(const ZNSpokenLine* line)
{
    const ZNLanguage* language = line ? line->language() : nullptr;
    return language ? language->name().value_or(language->code().value_or(QString())) : QString();
}

// The scroll area takes ownership of the view, which is made without a parent. It must not resize
// the view, because the view sets its own size from its text and the area's size.
QScrollArea* scrollAreaFor(ZNTextSplitPointSelectionView* view, QWidget* parent)
{
    auto* scroll = new QScrollArea(parent);
    scroll->setWidget(view);
    scroll->setWidgetResizable(false);
    scroll->setMinimumHeight(120);
    return scroll;
}

} // namespace

ZNLineSplitPointSelectWindowController::ZNLineSplitPointSelectWindowController(
    std::unique_ptr<ZNFilmedLineSplitting> splitter, QWidget* sheetOwner)
    : QDialog(sheetOwner), m_splitter(std::move(splitter)), m_mainView(new ZNTextSplitPointSelectionView),
      m_slaveView(new ZNTextSplitPointSelectionView), m_masterLabel(new QLabel(this)),
      m_slaveChoice(new QComboBox(this)), m_slavePart(new QWidget(this))
{
    setWindowTitle(tr("Split Line"));
    setWindowModality(Qt::WindowModal);
    m_masterScroll = scrollAreaFor(m_mainView, this);
    m_slaveScroll = scrollAreaFor(m_slaveView, m_slavePart);

    auto* slaveLayout = new QVBoxLayout(m_slavePart);
    slaveLayout->setContentsMargins(0, 0, 0, 0);
    slaveLayout->addWidget(m_slaveChoice, 0, Qt::AlignLeft);
    slaveLayout->addWidget(m_slaveScroll, 1);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* splitButton = buttons->addButton(tr("Split"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QDialogButtonBox::Cancel);
    splitButton->setDefault(true);
    // Only the button's click is wired, not the box's accepted signal, so pressing Split closes
    // nothing by itself and a refused cut can leave the sheet open.
    connect(splitButton, &QPushButton::clicked, this, &ZNLineSplitPointSelectWindowController::split);
    connect(buttons, &QDialogButtonBox::rejected, this, &ZNLineSplitPointSelectWindowController::cancel);
    connect(m_slaveChoice, &QComboBox::activated, this,
            &ZNLineSplitPointSelectWindowController::selectedSlaveLanguageDidChange);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Click the word each new line begins with."), this));
    layout->addWidget(m_masterLabel);
    layout->addWidget(m_masterScroll, 1);
    layout->addWidget(m_slavePart, 1);
    layout->addWidget(buttons);
    resize(560, 420);
}

// Defined here because deleting the splitter through its unique_ptr needs the complete type, which
// the header only declares.
ZNLineSplitPointSelectWindowController::~ZNLineSplitPointSelectWindowController() = default;

void ZNLineSplitPointSelectWindowController::setLineToSplit(ZNFilmedLine* line, quint64 indexOfFirstWord)
{
    m_line = line;
    m_splitter->clear();
    m_splitter->setFilmedLineToSplit(line, indexOfFirstWord);
    m_masterLanguage = languageNameOf(line ? line->currentlyDefaultSpokenLine() : nullptr);
    m_masterLabel->setText(m_masterLanguage);
    wireSplitOptionsToViews();
    // Wires again once control is back in the event loop, so that the views measure their scroll
    // areas anew. With this object as context, the call is dropped if the sheet is destroyed
    // first.
    QTimer::singleShot(0, this, &ZNLineSplitPointSelectWindowController::wireSplitOptionsToViews);
}

void ZNLineSplitPointSelectWindowController::wireSplitOptionsToViews()
{
    m_mainView->setSplitOption(m_splitter->masterSpokenLineSplitOption());
    m_slaveOptions = m_splitter->slaveSpokenLineSplitOptions();
    m_onlyMaster = m_slaveOptions.empty();
    m_selectedSlave = 0;
    // The first line in a secondary language is shown at the start; without one, index 0 stays. If
    // only the second and third of three options are secondary, 1 is selected.
    for (std::size_t i = 0; i < m_slaveOptions.size(); ++i) {
        if (m_slaveOptions[i]->isSecondaryLanguageLine()) {
            m_selectedSlave = qint64(i);
            break;
        }
    }
    const QSignalBlocker blocker(m_slaveChoice);
    m_slaveChoice->clear();
    for (const ZNLineSplitOption* option : m_slaveOptions)
        m_slaveChoice->addItem(languageNameOf(option->spokenLineToSplit()));
    m_slaveChoice->setCurrentIndex(int(m_selectedSlave));
    m_slavePart->setVisible(!m_onlyMaster);
    updateSlaveOptionViews();
}

void ZNLineSplitPointSelectWindowController::selectedSlaveLanguageDidChange(int index)
{
    m_selectedSlave = index;
    updateSlaveOptionViews();
}

void ZNLineSplitPointSelectWindowController::updateSlaveOptionViews()
{
    // With no other language the selection is 0 and the list is empty, so the range test gives the
    // view a null option, which blanks it.
    m_slaveView->setSplitOption(m_selectedSlave >= 0 && std::size_t(m_selectedSlave) < m_slaveOptions.size()
                                    ? m_slaveOptions[std::size_t(m_selectedSlave)]
                                    : nullptr);
}

void ZNLineSplitPointSelectWindowController::split()
{
    // The cut uses the indexes the views have written into the options; after a refusal these
    // remain, so the user goes on from the same choice.
    if (!m_splitter->split()) {
        // The cut was refused and nothing changed: the user may pick other words or cancel.
        AlertService::instance().ask(AlertRequest{tr("Can't split"),
                                                  tr("The line could not be split at the chosen words. Each new "
                                                     "line needs at least one word of the default language."),
                                                  {tr("OK")}},
                                     this, [](AlertResponse) {});
        return;
    }
    // The views and the list hold bare pointers to options obtained from the splitter, so none may
    // be used after this. setSplitOption overwrites the old pointer without reading it, which is
    // why it can follow the clearing.
    m_splitter->clear();
    m_mainView->setSplitOption(nullptr);
    m_slaveView->setSplitOption(nullptr);
    m_slaveOptions.clear();
    m_masterLanguage.clear();
    done(1);
}

void ZNLineSplitPointSelectWindowController::cancel()
{
    // Drops the option pointers as split() does, but without asking the splitter to cut, so picked
    // words have no effect on the line.
    m_mainView->setSplitOption(nullptr);
    m_slaveView->setSplitOption(nullptr);
    m_slaveOptions.clear();
    m_masterLanguage.clear();
    done(0);
}

} // namespace zn
