#pragma once

#include <QColor>
#include <QToolButton>

namespace zn {

// A colour swatch whose chooser offers the opacity as well.
class ZNAlphaColorWell : public QToolButton {
    Q_OBJECT
public:
    explicit ZNAlphaColorWell(QWidget* parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor& color);

signals:
    void colorChanged(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void activate();

    QColor m_color = Qt::white;
};

} // namespace zn
