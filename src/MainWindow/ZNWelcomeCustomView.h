#pragma once

#include <QColor>
#include <QWidget>

namespace zn {

// A plain view filled with its background colour (white when none is set).
class ZNWelcomeCustomView : public QWidget {
    Q_OBJECT
public:
    explicit ZNWelcomeCustomView(QWidget* parent = nullptr);
    QColor backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_backgroundColor;
};

} // namespace zn
