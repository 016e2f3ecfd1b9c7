/*
 * Builds a settings form one row at a time, tying each widget to a reader and a writer given by
 * the caller. Every add method that makes a widget wraps its reader in a closure, runs it at once
 * to fill the widget, and keeps it in m_refreshers, so refresh() can replay them in the order the
 * rows were added. Changes by the user go straight to the writer. The closures hold copies of the
 * readers and writers, so whatever those refer to must stay valid as long as the view.
 */
#include "VideoOverlays/Cues/ZNCueSettingsView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QPushButton>
#include <QSignalBlocker>

namespace zn {

// Constructing the form with this view as parent installs it as the view's layout, so later rows
// need no placing of their own.
ZNCueSettingsView::ZNCueSettingsView(ZNProjectSetting* setting, QWidget* parent)
    : ZNVideoOverlaySettingViewController(setting, parent), m_form(new QFormLayout(this))
{
}

QStringList ZNCueSettingsView::cornerTitles()
{
    // The position is the stored number: 0 is top right, 3 is bottom left. Reordering the titles
    // would change what values already stored mean.
    return {tr("Top Right"), tr("Top Left"), tr("Bottom Right"), tr("Bottom Left")};
}

void ZNCueSettingsView::refresh()
{
    for (const auto& r : m_refreshers)
        r();
}

void ZNCueSettingsView::addChoice(const QString& label, const QStringList& titles, std::function<qint64()> read,
                                  std::function<void(qint64)> write)
{
    auto* box = new QComboBox(this);
    box->setObjectName(label);
    box->addItems(titles);
    auto show = [box, read] {
        const QSignalBlocker block(box);
        box->setCurrentIndex(int(read()));
    };
    show();
    m_refreshers.push_back(show);
    // activated comes only from a choice by the user, never from setCurrentIndex, and also when
    // the current entry is picked again.
    connect(box, &QComboBox::activated, this, [write](int index) { write(index); });
    m_form->addRow(label, box);
}

void ZNCueSettingsView::addNumber(const QString& label, double minimum, double maximum, std::function<double()> read,
                                  std::function<void(double)> write)
{
    auto* spin = new QDoubleSpinBox(this);
    spin->setObjectName(label);
    // The range has to be set before the first show(), because setValue clamps to the range in
    // force at that moment.
    spin->setRange(minimum, maximum);
    spin->setDecimals(2);
    // Spans above 10 step by whole units, others by 0.05: 0 to 100 steps by 1, 0 to 1 by 0.05.
    spin->setSingleStep(maximum - minimum > 10 ? 1.0 : 0.05);
    auto show = [spin, read] {
        // setValue rounds to two decimals and clamps. Unblocked, showing a stored 0.333 would
        // write 0.33 back.
        const QSignalBlocker block(spin);
        spin->setValue(read());
    };
    show();
    m_refreshers.push_back(show);
    connect(spin, &QDoubleSpinBox::valueChanged, this, [write](double v) { write(v); });
    m_form->addRow(label, spin);
}

void ZNCueSettingsView::addFraction(const QString& label, std::function<double()> read,
                                    std::function<void(double)> write)
{
    addNumber(label, 0, 1, std::move(read), std::move(write));
}

void ZNCueSettingsView::addCheck(const QString& label, std::function<bool()> read, std::function<void(bool)> write)
{
    auto* check = new QCheckBox(this);
    check->setObjectName(label);
    auto show = [check, read] {
        // setChecked emits toggled when the state changes, so without the blocker a refresh would
        // call the writer.
        const QSignalBlocker block(check);
        check->setChecked(read());
    };
    show();
    m_refreshers.push_back(show);
    connect(check, &QCheckBox::toggled, this, [write](bool on) { write(on); });
    m_form->addRow(label, check);
}

void ZNCueSettingsView::addColour(const QString& label, std::function<QColor()> read,
                                  std::function<void(const QColor&)> write)
{
    auto* button = new QPushButton(this);
    button->setObjectName(label);
    auto show = [button, read] {
        const QColor c = read();
        // The text includes the alpha and the background leaves it out: half transparent red reads
        // #80ff0000 on a button painted #ff0000.
        button->setText(c.name(QColor::HexArgb));
        button->setStyleSheet(QStringLiteral("background-color: %1").arg(c.name(QColor::HexRgb)));
    };
    show();
    m_refreshers.push_back(show);
    connect(button, &QPushButton::clicked, this, [this, read, write, show] {
        chooseColor(read(), [write, show](const QColor& c) {
            // Writing comes first because show() asks the reader again, so the button displays
            // what was really stored.
            write(c);
            show();
        });
    });
    m_form->addRow(label, button);
}

void ZNCueSettingsView::addFontButton(const QString& label, std::function<QFont()> read,
                                      std::function<void(const QFont&)> write)
{
    auto* button = new QPushButton(this);
    button->setObjectName(label);
    // Only the family is shown, so a change of size or weight leaves the button's text as it was.
    auto show = [button, read] { button->setText(read().family()); };
    show();
    m_refreshers.push_back(show);
    connect(button, &QPushButton::clicked, this, [this, read, write, show] {
        chooseFont(read(), [write, show](const QFont& f) {
            write(f);
            show();
        });
    });
    m_form->addRow(label, button);
}

} // namespace zn
