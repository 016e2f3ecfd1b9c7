#pragma once

// The fixture project with BOB's band shown low on a flat 320 × 180 source: what the exports
// with burnt-in cues are tried on.

#include "Document/Document.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNProject.h"
#include "Models/ZNProjectSetting.h"
#include "Models/ZNSceneCharacterOption.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Support/FixtureProject.h"
#include "Support/MediaTestUtil.h"

namespace zn::test {

inline constexpr QRgb kFlatSourceColour = 0xff203080; // the source movie's picture

// BOB says "Hello there" from 3601 to 3603; his band a tenth of the height above the bottom.
inline ZNProjectSetting* prepareBandProject(Document& document)
{
    buildFixtureProject(*document.managedObjectContext());
    document.findOrCreateProject();
    ZNProjectSetting* setting = document.project()->currentSetting();
    setting->setVideoShowScrollLines(true);
    setting->setVideoScrollTextFontName(QStringLiteral("DejaVu Sans"));
    for (ZNSceneCharacterOption* option : document.managedObjectContext()->fetch<ZNSceneCharacterOption>())
        if (option->character() && option->character()->uuid() == QStringLiteral("C-BOB"))
            option->setAltitude(0.1);
    return setting;
}

// Three seconds of the flat colour with sound.
inline QString flatSource(MediaFolder& media)
{
    return media.ffmpeg("source.mp4", {"-f", "lavfi", "-i", "color=c=0x203080:size=320x180:rate=25:duration=3", "-f",
                                       "lavfi", "-i", "sine=duration=3", "-c:v", "libx264", "-preset", "ultrafast",
                                       "-pix_fmt", "yuv444p", "-c:a", "aac", "-shortest"});
}

} // namespace zn::test
