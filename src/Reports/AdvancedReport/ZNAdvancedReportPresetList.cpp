/*
 * Keeps all report presets in one vector, the predefined ones ahead of the user's, and moves them
 * between memory and archive files. loadPresets fills the vector and records which user files it
 * read; saveCustomPresets writes the user's presets back under names made from their positions and
 * uses that record to delete files that no longer belong to a preset. Adding and removing change
 * only the vector, so they reach the disk with the next save.
 */
#include "Reports/AdvancedReport/ZNAdvancedReportPresetList.h"

#include "Common/Files/NNFileUtils.h"
#include "Reports/AdvancedReport/ZNKeyedArchive.h"
#include "Reports/ReportsLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

namespace zn {

namespace {

// Looks texts up under the window controller's translation context, so the alerts made here share
// its entries.
QString tr(const char* text)
{
    return QCoreApplication::translate("zn::ZNAdvancedReportBuilderWindowController", text);
}

// The order a file browser shows: letters ignoring case, runs of digits by value. The C locale
// of a collator would compare plainly.
int fileBrowserOrder(const QString& a, const QString& b)
{
    // Two separate positions are needed because runs of equal value can differ in length, as in
    // "a007" and "a7".
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        // Digit runs are compared as text and never converted, so a long run cannot overflow.
        // "preset 2" sorts before "preset 10" because one digit is shorter than two.
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype endA = i;
            qsizetype endB = j;
            while (endA < a.size() && a[endA].isDigit())
                ++endA;
            while (endB < b.size() && b[endB].isDigit())
                ++endB;
            QStringView x = QStringView(a).sliced(i, endA - i);
            QStringView y = QStringView(b).sliced(j, endB - j);
            // Stops at one digit so that "000" becomes "0" rather than an empty run.
            while (x.size() > 1 && x.front() == u'0')
                x = x.sliced(1);
            while (y.size() > 1 && y.front() == u'0')
                y = y.sliced(1);
            // Without leading zeros the longer run is the larger number; at equal length, text
            // order is also numeric order.
            if (x.size() != y.size())
                return x.size() < y.size() ? -1 : 1;
            if (const int order = x.compare(y); order != 0)
                return order;
            i = endA;
            j = endB;
            continue;
        }
        const QChar x = a[i].toCaseFolded();
        const QChar y = b[j].toCaseFolded();
        if (x != y)
            return x < y ? -1 : 1;
        ++i;
        ++j;
    }
    // One name is used up: the one with characters left sorts after it.
    if (i < a.size() || j < b.size())
        return i < a.size() ? 1 : -1;
    // Names such as "A1" and "a01" tie so far; the plain comparison gives them a fixed order and
    // returns 0 only for identical strings.
    return a.compare(b);
}

} // namespace

QString ZNAdvancedReportPresetList::userPresetFileName(std::size_t index)
{
    // Pads the index to eight digits: 12 gives "preset_00000012" plus the extension.
    return QStringLiteral("preset_%1.%2").arg(quint64(index), 8, 10, QLatin1Char('0')).arg(QLatin1String(kExtension));
}

Expected<ZNAdvancedReportBuildSetting> ZNAdvancedReportPresetList::presetWithContentsOfFile(const QString& path,
                                                                                            ZNProject* project)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return unexpected(ZNError(QString::fromLatin1(kNNFileUtilsErrorDomain), 1, file.errorString()));
    // The decoder refuses archives past its size limit; reading a byte more tells it so.
    const QByteArray data = file.read(ZNKeyedArchive::Limits().maxBytes + 1);
    // A decoding error is returned unchanged; the columns are matched to the project only when
    // there is a preset.
    Expected<ZNAdvancedReportBuildSetting> preset = ZNAdvancedReportBuildSetting::fromArchivedData(data);
    if (preset)
        preset->updateScriptDataColumnsWithProject(project);
    return preset;
}

std::vector<ZNAdvancedReportBuildSetting> ZNAdvancedReportPresetList::presetsUnder(const QString& folder,
                                                                                   bool predefined, ZNProject* project)
{
    QStringList paths;
    for (const QString& path : NNFileUtils::findAllFilesUnder(folder))
        if (QFileInfo(path).suffix().toLower() == QLatin1String(kExtension) && QFileInfo(path).isFile())
            paths.append(path);
    std::sort(paths.begin(), paths.end(),
              [](const QString& a, const QString& b) { return fileBrowserOrder(a, b) < 0; });

    std::vector<ZNAdvancedReportBuildSetting> presets;
    for (const QString& path : paths) {
        Expected<ZNAdvancedReportBuildSetting> preset = presetWithContentsOfFile(path, project);
        // One unreadable file is logged and skipped, so the rest of the folder still loads.
        if (!preset) {
            qCWarning(lcReports) << "Failed to read report preset" << path << preset.error().message;
            continue;
        }
        // Both values come from where the file was found, overriding whatever the decoded preset
        // held. revertPreset and saveCustomPresets depend on them.
        preset->predefinedDefault = predefined;
        preset->path = path;
        presets.push_back(std::move(*preset));
    }
    return presets;
}

void ZNAdvancedReportPresetList::loadPresets(const QString& predefinedFolder, const QString& userFolder,
                                             ZNProject* project)
{
    settings = presetsUnder(predefinedFolder, true, project);
    // Without any readable predefined preset, two default ones stand in, so the list is not empty
    // after loading.
    if (settings.empty()) {
        for (int i = 0; i < 2; ++i) {
            ZNAdvancedReportBuildSetting preset = ZNAdvancedReportBuildSetting::newPreset();
            preset.predefinedDefault = true;
            settings.push_back(std::move(preset));
        }
    }
    // Cleared before the early return, so a later save cannot delete files recorded by a previous
    // load.
    m_loadedUserFiles.clear();
    if (userFolder.isEmpty())
        return;
    for (ZNAdvancedReportBuildSetting& preset : presetsUnder(userFolder, false, project)) {
        // The path is recorded before the preset is moved from. Files that failed to decode never
        // get here, so the clean-up in saveCustomPresets does not pick them.
        m_loadedUserFiles.insert(preset.path);
        settings.push_back(std::move(preset));
    }
}

void ZNAdvancedReportPresetList::saveCustomPresets(const QString& userFolder)
{
    if (userFolder.isEmpty())
        return;
    const QDir folder(userFolder);
    QSet<QString> kept;
    // The index counts predefined presets too: after two of them, the first user preset is written
    // as number 2.
    for (std::size_t i = 0; i < settings.size(); ++i) {
        ZNAdvancedReportBuildSetting& preset = settings[i];
        if (preset.predefinedDefault)
            continue;
        const QString path = folder.filePath(userPresetFileName(i));
        // QSaveFile replaces the target only on commit, so a failed write leaves an existing file
        // as it was.
        QSaveFile file(path);
        const QByteArray data = preset.archivedData();
        if (file.open(QIODevice::WriteOnly) && file.write(data) == data.size() && file.commit()) {
            kept.insert(path);
            preset.path = path;
        } else {
            qCWarning(lcReports) << "Failed to write report preset" << path << file.errorString();
            // The preset's earlier file is kept from the clean-up below, since it may hold the
            // last stored copy.
            if (!preset.path.isEmpty())
                kept.insert(preset.path);
        }
    }
    // Deletes only after all writes are done. If files 2 and 3 were loaded and the first preset
    // was removed, the other is now stored as 2 and file 3 goes.
    for (const QString& path : std::as_const(m_loadedUserFiles)) {
        if (kept.contains(path) || !QFileInfo::exists(path))
            continue;
        if (!QFile::remove(path))
            qCWarning(lcReports) << "Failed to remove report preset" << path;
    }
    m_loadedUserFiles = kept;
}

std::size_t ZNAdvancedReportPresetList::addNewPreset(const QString& name, std::optional<std::size_t> selected)
{
    ZNAdvancedReportBuildSetting preset = ZNAdvancedReportBuildSetting::newPreset();
    if (selected && *selected < settings.size())
        preset.copyPropertiesFrom(settings[*selected]);
    // Set after the copy so that nothing from the source survives here. An empty path also keeps a
    // failed save from holding on to the source's file.
    preset.name = name;
    preset.predefinedDefault = false;
    preset.path.clear();
    settings.push_back(std::move(preset));
    return settings.size() - 1;
}

std::optional<ZNPresetAlert> ZNAdvancedReportPresetList::alertForRemoving(std::size_t index) const
{
    // Tested first, so a sole predefined preset gets this message. An index out of range in a
    // longer list yields no alert, which is why removePreset checks the range itself.
    if (settings.size() <= 1)
        return ZNPresetAlert{tr("Can't delete preset"), tr("You cannot delete the last preset.")};
    if (index < settings.size() && settings[index].predefinedDefault)
        return ZNPresetAlert{tr("Can't delete preset"), tr("You cannot delete predefined presets.")};
    return std::nullopt;
}

void ZNAdvancedReportPresetList::removePreset(std::size_t index)
{
    if (index < settings.size() && !alertForRemoving(index))
        settings.erase(settings.begin() + std::ptrdiff_t(index));
}

std::optional<ZNPresetAlert> ZNAdvancedReportPresetList::revertPreset(std::size_t index, ZNProject* project)
{
    if (index >= settings.size())
        return std::nullopt;
    ZNAdvancedReportBuildSetting& preset = settings[index];
    if (!preset.predefinedDefault)
        return ZNPresetAlert{tr("Can't revert preset"), tr("You cannot revert user defined preset.")};
    if (preset.path.isEmpty())
        return ZNPresetAlert{tr("Can't revert preset"), tr("You cannot revert from nowhere. This is an error.")};
    // Reads the file again through the same path as loading, so the columns are matched to the
    // current project.
    Expected<ZNAdvancedReportBuildSetting> original = presetWithContentsOfFile(preset.path, project);
    if (!original)
        // The preset keeps its settings rather than being emptied.
        return ZNPresetAlert{tr("Can't revert preset"), original.error().message};
    preset.copyPropertiesFrom(*original);
    return std::nullopt;
}

} // namespace zn
