/*
 * Builds the popup in its constructor and writes edits straight into the marking object, emitting
 * markerEdited after a change. Names arrive from the line edit or from hideEvent, colours from
 * setColour, and both together from chooseRow. m_shown holds the templates behind the rows of
 * m_list, so a row number is also an index into it. A null m_marker turns these edits off, which
 * the remove button relies on.
 */
#include "TimeLineEditor/TimelineMarker/ZNTimelineMarkerPopover.h"

#include "Models/ZNTimelineMarking.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace zn {
namespace {

QIcon swatch(const QColor& colour)
{
    QPixmap pixmap(14, 14);
    pixmap.fill(colour);
    QPainter painter(&pixmap);
    painter.setPen(QColor(0, 0, 0, 90));
    // With a pen one pixel wide, a 13 by 13 outline touches 14 pixels each way and so lies on the
    // pixmap's border.
    painter.drawRect(0, 0, 13, 13);
    return QIcon(pixmap);
}

} // namespace

const std::vector<QColor>& ZNTimelineMarkerPopover::swatchColours()
{
    static const std::vector<QColor> colours{
        QColor(0x2e, 0xa0, 0x43), QColor(0xd0, 0x3b, 0x3b), QColor(0xe8, 0x8a, 0x1a), QColor(0xe0, 0xc8, 0x1e),
        QColor(0x2f, 0x6f, 0xd6), QColor(0x8e, 0x44, 0xc2), QColor(0x7f, 0x7f, 0x7f), QColor(0x20, 0x20, 0x20)};
    return colours;
}

ZNTimelineMarkerPopover::ZNTimelineMarkerPopover(ZNTimelineMarking* marker, ZNRecentTimelineMarkerController& recent,
                                                 QWidget* parent)
    : QFrame(parent, Qt::Popup), m_marker(marker), m_recent(recent)
{
    setObjectName(QStringLiteral("markerPopover"));
    // close() also deletes the popover, through the event loop, so a handler that calls close()
    // can still finish, but owners must not keep the pointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);

    m_name = new QLineEdit(marker ? marker->markingName() : QString(), this);
    m_name->setObjectName(QStringLiteral("markerNameField"));
    m_name->setPlaceholderText(tr("Marker name"));
    connect(m_name, &QLineEdit::editingFinished, this, [this] {
        // editingFinished also comes when the field merely loses focus, so an unchanged name must
        // not count as an edit.
        if (m_marker && m_name->text() != m_marker->markingName()) {
            m_marker->setMarkingName(m_name->text());
            emit markerEdited();
        }
    });
    layout->addWidget(m_name);

    auto* colours = new QHBoxLayout;
    colours->setSpacing(2);
    for (const QColor& colour : swatchColours()) {
        auto* button = new QToolButton(this);
        // QColor::name() gives "#2ea043" for the first swatch; dropping the "#" makes the object
        // name markerColour_2ea043.
        button->setObjectName(QStringLiteral("markerColour_") + colour.name().mid(1));
        button->setIcon(swatch(colour));
        button->setAutoRaise(true);
        connect(button, &QToolButton::clicked, this, [this, colour] { setColour(colour); });
        colours->addWidget(button);
    }
    colours->addStretch();
    layout->addLayout(colours);

    layout->addWidget(new QLabel(tr("Recent markers"), this));
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("markerTemplateSearch"));
    m_search->setPlaceholderText(tr("Search"));
    m_search->setClearButtonEnabled(true);
    connect(m_search, &QLineEdit::textChanged, this, [this] { reloadRecentlyUsedMarkerTemplates(); });
    layout->addWidget(m_search);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("markerTemplateList"));
    m_list->setMinimumHeight(120);
    connect(m_list, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) { chooseRow(m_list->row(item)); });
    connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { chooseRow(m_list->row(item)); });
    layout->addWidget(m_list);

    auto* buttons = new QHBoxLayout;
    auto* forget = m_forget = new QPushButton(tr("Forget"), this);
    forget->setObjectName(QStringLiteral("forgetMarkerTemplateButton"));
    forget->setToolTip(tr("Removes the chosen recent marker from the list"));
    forget->setEnabled(false);
    connect(m_list, &QListWidget::currentRowChanged, forget, [forget](int row) { forget->setEnabled(row >= 0); });
    connect(forget, &QPushButton::clicked, this, [this] {
        const int row = m_list->currentRow();
        // The pointer handed over points into m_shown, which the reload below replaces, so it
        // holds only during this call.
        if (row >= 0 && row < int(m_shown.size()))
            m_recent.removeRecentlyUsedMarkerTemplate(&m_shown[std::size_t(row)]);
        reloadRecentlyUsedMarkerTemplates();
    });
    m_remove = new QPushButton(tr("Remove Marker"), this);
    m_remove->setObjectName(QStringLiteral("removeMarkerButton"));
    connect(m_remove, &QPushButton::clicked, this, [this] {
        // Cleared before the signal and close(), because closing runs hideEvent, which would
        // otherwise read and perhaps rename a marker that a receiver of removeRequested may
        // already have removed.
        m_marker = nullptr; // about to go
        emit removeRequested();
        close();
    });
    buttons->addWidget(forget);
    buttons->addStretch();
    buttons->addWidget(m_remove);
    layout->addLayout(buttons);
    setMinimumWidth(260);
    reloadRecentlyUsedMarkerTemplates();
}

void ZNTimelineMarkerPopover::reloadRecentlyUsedMarkerTemplates()
{
    // Replaced together with the list's rows, so that row i and m_shown[i] stay the same template.
    m_shown = m_recent.templatesMatching(m_search->text());
    m_list->clear();
    for (const ZNTimelineMarkerTemplate& t : m_shown)
        m_list->addItem(new QListWidgetItem(swatch(t.markingColour), t.markingName));
}

void ZNTimelineMarkerPopover::chooseRow(int row)
{
    if (row < 0 || row >= int(m_shown.size()) || !m_marker)
        return;
    // A copy, so that the template survives a reload of m_shown set off by one of the calls below.
    const ZNTimelineMarkerTemplate chosen = m_shown[std::size_t(row)];
    m_marker->setMarkingName(chosen.markingName);
    m_marker->setMarkingColour(chosen.markingColour);
    // The field must follow the marker: close() leads to hideEvent, which would otherwise write
    // the old text back over the chosen name.
    m_name->setText(chosen.markingName);
    m_recent.useTemplate(chosen);
    emit markerEdited();
    close();
}

void ZNTimelineMarkerPopover::setColour(const QColor& colour)
{
    // Picking the colour the marker already has emits nothing.
    if (!m_marker || m_marker->markingColour() == colour)
        return;
    m_marker->setMarkingColour(colour);
    emit markerEdited();
}

void ZNTimelineMarkerPopover::hideEvent(QHideEvent* event)
{
    // A name typed and left by closing counts too.
    if (m_marker && m_name->text() != m_marker->markingName()) {
        m_marker->setMarkingName(m_name->text());
        emit markerEdited();
    }
    QFrame::hideEvent(event);
    // Comes after any last name edit, so a listener hears markerEdited before closed.
    emit closed();
}

} // namespace zn
