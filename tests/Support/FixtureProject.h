#pragma once

// A small project that uses every part of the model the document writes: 2 scenes, 3 filmed
// lines, 2 languages (English default, French secondary), words, characters, a scene-character
// entry, a marker, a media file with a waveform and a detection symbol.

#include <QString>

#include <string>

namespace zn {
class ObjectContext;
class ZNProject;
} // namespace zn

namespace zn::test {

ZNProject* buildFixtureProject(ObjectContext& context);

// Every object of every entity with its values and links (by object number), one line each,
// in a stable order: two graphs that print the same hold the same project.
std::string dumpGraph(ObjectContext& context);

} // namespace zn::test
