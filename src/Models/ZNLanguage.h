#pragma once

#include "Platform/ObjectGraph/ObjectContext.h"

#include <QString>

#include <optional>
#include <vector>

namespace zn {

class ZNSpokenLine;
class ZNWaveFormData;

// A project language, identified by its code (no uuid).
class ZNLanguage : public ManagedObject {
public:
    static inline const Attribute<QString> Code{"code"};
    static inline const Attribute<QString> Name{"name"};
    static inline const Attribute<bool> IsDefault{"isDefault"};
    static inline const Attribute<bool> IsSecondary{"isSecondary"};
    static inline const Attribute<bool> UseDelimeterBetweenWords{"useDelimeterBetweenWords"};
    static inline const Attribute<QString> Delimiter{"delimiter"};
    static inline const ToMany<ZNSpokenLine> SpokenLine{"spokenLine"};
    static inline const ToMany<ZNWaveFormData> WaveData{"waveData"};

    std::optional<QString> code() const { return get(Code); }
    void setCode(std::optional<QString> v) { set(Code, v); }
    std::optional<QString> name() const { return get(Name); }
    void setName(std::optional<QString> v) { set(Name, v); }
    std::optional<bool> isDefault() const { return get(IsDefault); }
    void setIsDefault(std::optional<bool> v) { set(IsDefault, v); }
    std::optional<bool> isSecondary() const { return get(IsSecondary); }
    void setIsSecondary(std::optional<bool> v) { set(IsSecondary, v); }
    std::optional<bool> useDelimeterBetweenWords() const { return get(UseDelimeterBetweenWords); }
    void setUseDelimeterBetweenWords(std::optional<bool> v) { set(UseDelimeterBetweenWords, v); }
    std::optional<QString> delimiter() const { return get(Delimiter); }
    void setDelimiter(std::optional<QString> v) { set(Delimiter, v); }

    std::vector<ZNSpokenLine*> spokenLine() const;
    std::vector<ZNWaveFormData*> waveData() const;
};

} // namespace zn
