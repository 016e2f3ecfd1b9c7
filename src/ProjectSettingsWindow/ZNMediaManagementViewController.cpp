#include "ProjectSettingsWindow/ZNMediaManagementViewController.h"

#include "Models/ZNLanguage.h"
#include "Models/ZNMediaFile.h"
#include "Models/ZNProject.h"
#include "Models/ZNWaveFormData.h"
#include "ProjectSettingsWindow/ZNProjectSettingsController.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace zn {

ZNMediaManagementViewController::ZNMediaManagementViewController(ZNProjectSettingsController& controller,
                                                                 QWidget* parent)
    : QWidget(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("ZNMediaManagementViewController"));
    auto* layout = new QVBoxLayout(this);
    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("mediaFileList"));
    m_list->setHeaderLabels({tr("Media file / audio track"), tr("Language"), tr("Duration")});
    m_list->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_list->setDragEnabled(false);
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
    m_list->clear();
    if (!project)
        return;
    std::vector<ZNMediaFile*> files = project->mediaFile();
    std::sort(files.begin(), files.end(), [](const ZNMediaFile* a, const ZNMediaFile* b) {
        return a->createdAt().value_or(QDateTime()) < b->createdAt().value_or(QDateTime());
    });
    for (const ZNMediaFile* file : files) {
        auto* item = new QTreeWidgetItem(m_list, {file->filename(), QString(),
                                                  QString::number(file->duration().value_or(0.0), 'f', 3)});
        item->setForeground(0, file->color());
        item->setToolTip(0, file->toolTip());
        std::vector<ZNWaveFormData*> tracks = file->waveData();
        std::sort(tracks.begin(), tracks.end(), [](const ZNWaveFormData* a, const ZNWaveFormData* b) {
            return a->order().value_or(0) < b->order().value_or(0);
        });
        for (const ZNWaveFormData* track : tracks) {
            const ZNLanguage* language = track->language();
            new QTreeWidgetItem(item, {track->name().value_or(tr("Audio track")),
                                       language ? language->name().value_or(QString()) : tr("None"), QString()});
        }
        item->setExpanded(true);
    }
}

} // namespace zn
