#pragma once

#include "Document/ZNDataImportTaskBase.h"

#include <QHash>
#include <QSet>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

namespace zn {

class ZNCharacter;
class ZNFilmedLine;
class ZNLanguage;
class ZNMediaFile;
class ZNProject;
class ZNScene;
class ZNScriptNode;
class ZNSpokenLine;

// Builds the content of a project-data dictionary into the task's copy of the project:
// languages, media files with their waveforms, characters, markers, detection symbols, then the
// scenes with their lines and words. Values of the wrong type count as absent.
class ZNDataImportFromDictionaryTask : public ZNDataImportTaskBase {
public:
    using ZNDataImportTaskBase::ZNDataImportTaskBase;

    bool validateData() override;
    bool shouldCheckFileExists() const override { return !m_dict.isValid(); }
    bool openImportFile() override { return m_dict.isValid(); }
    bool importData() override;

    // The content to import: normally an object (a dictionary); anything else fails validation.
    const QVariant& dictionary() const { return m_dict; }
    void setDictionary(QVariant content)
    {
        m_dict = std::move(content);
        m_dictIsNullFree = false;
    }
    void setDict(const QVariantMap& dict) { setDictionary(dict); }

    bool shouldAutoGenerateMissingCharactersInCharacterTable() const { return m_autoGenerateMissingCharacters; }
    void setShouldAutoGenerateMissingCharactersInCharacterTable(bool on) { m_autoGenerateMissingCharacters = on; }
    bool shouldAutoRemoveUnusedCharacters() const { return m_autoRemoveUnusedCharacters; }
    void setShouldAutoRemoveUnusedCharacters(bool on) { m_autoRemoveUnusedCharacters = on; }

    // The key under which a language code is looked up: lower case, "-" as "_".
    static QString normalisedLanguageCode(const QString& code);

protected:
    // Content known to hold no null at any depth: the import need not look for them.
    void setNullFreeDictionary(QVariant content)
    {
        m_dict = std::move(content);
        m_dictIsNullFree = true;
    }
    bool loadDetectionSymbols();
    void loadProject();
    void loadCharacters();
    bool loadLanguages();
    void loadMediaFilesForProject(ZNProject* project);
    // A new media file of the project from a file's entry, with its waveforms.
    ZNMediaFile* insertMediaFile(const QVariantMap& entry, ZNProject* project);
    void loadWaveDataFrom(const QVariantList& waves, ZNMediaFile* media);
    bool loadMarkers();
    bool loadScenesOfProject(ZNProject* project, double lowerLimit);
    void loadSceneCharactersForScene(ZNScene* scene, const QVariantList& entries);
    void fillBasicDataForNode(ZNScriptNode* node, const QVariantMap& data);
    void loadFilmedLinesFrom(const QVariantList& lines, ZNScene* scene);
    void loadSpokenLinesFrom(const QVariantList& lines, ZNFilmedLine* line);
    void loadWordsFrom(const QVariantList& words, ZNSpokenLine* line);
    void removeUnusedCharactersInCharacterTable();
    // The file's languages by normalised code and its characters by name, as found or made.
    QHash<QString, ZNLanguage*>& languageDict() { return m_languageDict; }
    QHash<QString, ZNCharacter*>& characterDict() { return m_characterDict; }
    // The content, null-free, once importData or a subclass has taken it.
    const QVariantMap& top() const { return m_top; }
    void takeDictionary();
    // The parsed file can be as large as the project: it is let go on a worker.
    void releaseDictionary();

private:
    // Whether no object of the kind has the uuid yet (letter case ignored); taken, it is noted.
    bool claimUUID(QSet<QString>& taken, const QString& uuid);
    void noteUUID(QSet<QString>& taken, const std::optional<QString>& uuid);

    QVariantMap m_top; // the dictionary without null values, once validated
    QVariant m_dict;
    bool m_dictIsNullFree = false;
    QHash<QString, ZNLanguage*> m_languageDict; // by normalised code
    QHash<QString, ZNCharacter*> m_characterDict; // by name
    bool m_autoGenerateMissingCharacters = false;
    bool m_autoRemoveUnusedCharacters = false;
    double m_progressLowerLimit = 0;
    double m_progressUpperLimit = 0;
    // The uuids in the context, so that a large import does not search every line per line.
    QSet<QString> m_sceneUUIDs;
    QSet<QString> m_filmedLineUUIDs;
    QSet<QString> m_spokenLineUUIDs;
    QSet<QString> m_characterUUIDs;
};

} // namespace zn
