/*
 * Converts a splitter's pane layout to a list of texts in the user defaults and back. Saving
 * writes the texts in pane order and restoring reads them in the same order, so the position in
 * the list is the only link between a text and its pane. Both build the key with the same
 * function, so a record is found only under the autosave name it was saved with.
 */
#include "Common/ViewUtilities/NNSplitViewPositions.h"

#include "Platform/UserDefaults.h"

#include <QSplitter>

namespace zn {

QString NNSplitViewAutosaveKey(const QString& autosaveName)
{
    return QStringLiteral("NSSplitView Subview Frames %1").arg(autosaveName);
}

void NNSplitViewRestoreAutosavedPositions(QSplitter& splitter, const QString& autosaveName, UserDefaults& defaults)
{
    const QStringList frames = defaults.stringListForKey(NNSplitViewAutosaveKey(autosaveName));
    if (frames.isEmpty())
        return;
    // Starting from the current sizes leaves a pane as it is when its text is absent or does not
    // parse.
    QList<int> sizes = splitter.sizes();
    const bool sideBySide = splitter.orientation() == Qt::Horizontal;
    for (int i = 0; i < frames.size() && i < splitter.count(); ++i) {
        const QStringList components = frames[i].split(QLatin1String(", "));
        if (components.size() > 4) {
            const QString hidden = components[4].trimmed();
            splitter.widget(i)->setHidden(hidden == QLatin1String("YES") || hidden == QLatin1String("1"));
        }
        // From "0, 0, 200, 400, NO, NO" a side-by-side split takes 200 and a stacked one 400. A
        // text that is too short yields an empty string here, which fails the number conversion
        // below.
        const int component = sideBySide ? 2 : 3;
        bool ok = false;
        const double size = components.value(component).trimmed().toDouble(&ok);
        if (ok && size >= 0)
            sizes[i] = int(size);
    }
    splitter.setSizes(sizes);
}

void NNSplitViewSaveAutosavedPositions(const QSplitter& splitter, const QString& autosaveName, UserDefaults& defaults)
{
    QStringList frames;
    for (int i = 0; i < splitter.count(); ++i) {
        // A pane that is out of sight only because an ancestor is hidden does not count as hidden
        // itself.
        const QWidget* pane = splitter.widget(i);
        const QRect g = pane->geometry();
        frames.append(QStringLiteral("%1, %2, %3, %4, %5, NO")
                          .arg(QString::number(g.x()), QString::number(g.y()), QString::number(g.width()),
                               QString::number(g.height()),
                               pane->isHidden() ? QStringLiteral("YES") : QStringLiteral("NO")));
    }
    defaults.setObject(NNSplitViewAutosaveKey(autosaveName), frames);
}

} // namespace zn
