#pragma once

#include <QStringList>
#include <QWidget>

#include <vector>

namespace zn {

class ZNConformResultItem;
class ZNConformingPreviewView;

class ZNConformingPreviewViewDelegate {
public:
    virtual ~ZNConformingPreviewViewDelegate() = default;
    // The identifiers of the items under a click.
    virtual void conformingPreviewView(ZNConformingPreviewView& view, const QStringList& lineIDs) = 0;
};

// Two bands over the change list's time range: each item's original place on top, where it
// will be after conforming below, joined for the selected items.
class ZNConformingPreviewView : public QWidget {
    Q_OBJECT
public:
    explicit ZNConformingPreviewView(QWidget* parent = nullptr);

    // Not owned: the review's items, which outlive what the view shows of them.
    void setConformResultItems(std::vector<const ZNConformResultItem*> items);
    void setSelectedResultItems(std::vector<const ZNConformResultItem*> items);
    const std::vector<const ZNConformResultItem*>& selectedResultItems() const { return m_selectedResultItems; }
    void setDelegate(ZNConformingPreviewViewDelegate* delegate) { m_delegate = delegate; }

    double minimumTime() const { return m_minimumTime; }
    void setMinimumTime(double time) { m_minimumTime = time; }
    double maximumTime() const { return m_maximumTime; }
    void setMaximumTime(double time) { m_maximumTime = time; }
    double oneSecondInPoints() const { return m_oneSecondInPoints; }
    void setOneSecondInPoints(double points);
    // The time range across the view's width.
    void fitToMinMaxTimeRange();

    double timeIntervalToPoints(double time) const;
    // NaN while the scale is 0.
    double timeIntervalFromPoints(double x) const;
    QRectF rectFrom(double from, double to, double originY, double height) const;
    QRectF boundsForConformResultItem(const ZNConformResultItem& item) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::vector<const ZNConformResultItem*> m_conformResultItems;
    std::vector<const ZNConformResultItem*> m_selectedResultItems;
    ZNConformingPreviewViewDelegate* m_delegate = nullptr;
    double m_minimumTime = 0.0;
    double m_maximumTime = 0.0;
    double m_oneSecondInPoints = 0.0;
};

} // namespace zn
