#include "ProjectSettingsWindow/ZNMediaManagementViewController.h"

#include "Models/ZNMediaFile.h"
#include "Models/ZNProject.h"
#include "ProjectSettingsWindow/ZNProjectSettingsController.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

namespace zn {

ZNMediaManagementViewController::ZNMediaManagementViewController(ZNProjectSettingsController& controller,
                                                                 QWidget* parent)
    : QWidget(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("ZNMediaManagementViewController"));
    auto* layout = new QVBoxLayout(this);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("mediaFileList"));
    layout->addWidget(m_list, 1);

    auto* form = new QFormLayout;
    m_offset = new QLabel(this);
    m_offset->setObjectName(QStringLiteral("startOffsetLabel"));
    form->addRow(tr("Start offset:"), m_offset);
    m_pullUp = new QCheckBox(tr("Pull up (0.1% faster)"), this);
    m_pullUp->setObjectName(QStringLiteral("pullUpCheckBox"));
    m_pullDown = new QCheckBox(tr("Pull down (0.1% slower)"), this);
    m_pullDown->setObjectName(QStringLiteral("pullDownCheckBox"));
    form->addRow(m_pullUp);
    form->addRow(m_pullDown);
    layout->addLayout(form);
    connect(m_list, &QListWidget::currentRowChanged, this, [this] { emit selectedMediaFileChanged(selectedMediaFile()); });
    connect(m_pullUp, &QCheckBox::toggled, this, [this](bool on) { m_controller.setPullUp(on); });
    connect(m_pullDown, &QCheckBox::toggled, this, [this](bool on) { m_controller.setPullDown(on); });
}

void ZNMediaManagementViewController::prepare()
{
    const bool canPull = m_controller.tasks().canPull();
    for (QCheckBox* box : {m_pullUp, m_pullDown}) {
        box->setEnabled(canPull);
        box->setToolTip(canPull ? QString() : tr("Retiming the scenes comes with the project maintenance commands."));
    }
    {
        const QSignalBlocker up(m_pullUp);
        const QSignalBlocker down(m_pullDown);
        m_pullUp->setChecked(m_controller.pullUp());
        m_pullDown->setChecked(m_controller.pullDown());
    }
    ZNProject* project = m_controller.project();
    m_offset->setText(project ? project->masterStartOffsetTimecode() : QString());
    ZNMediaFile* selected = selectedMediaFile();
    m_files = project ? project->mediaFile() : std::vector<ZNMediaFile*>();
    std::erase_if(m_files, [](const ZNMediaFile* file) { return file->isDeleted(); });
    std::stable_sort(m_files.begin(), m_files.end(), [](const ZNMediaFile* a, const ZNMediaFile* b) {
        return a->createdAt().value_or(QDateTime()) < b->createdAt().value_or(QDateTime());
    });
    {
        const QSignalBlocker block(m_list);
        m_list->clear();
        for (const ZNMediaFile* file : m_files) {
            auto* item = new QListWidgetItem(file->filename(), m_list);
            item->setForeground(file->color());
            item->setToolTip(file->toolTip());
        }
        const auto it = std::find(m_files.begin(), m_files.end(), selected);
        m_list->setCurrentRow(it != m_files.end() ? int(it - m_files.begin()) : (m_files.empty() ? -1 : 0));
    }
    emit selectedMediaFileChanged(selectedMediaFile());
}

ZNMediaFile* ZNMediaManagementViewController::selectedMediaFile() const
{
    const int row = m_list->currentRow();
    return row >= 0 && row < int(m_files.size()) ? m_files[size_t(row)] : nullptr;
}

} // namespace zn
