#pragma once

#include <QStringList>

#include <any>
#include <functional>
#include <type_traits>

namespace zn {

// A slot a layer declares for something a higher layer provides at start-up (a maker, a
// provider, a shared service): the higher layer fills it through registerApplicationParts, the
// declaring layer reads it, and neither names the other. The type travels with the key, so the
// reader gets what was provided without a cast.
template <class T> struct PartKey {
    const char* name;
};

namespace PartRegistry {
// Any thread may read; a value is copied out, so a provider replaced meanwhile stays whole.
void provideAny(const char* name, std::any value); // replaces the key's value; empty withdraws it
std::any findAny(const char* name); // empty when none was provided
bool has(const char* name);
QStringList names(); // of the keys that hold a value, sorted
} // namespace PartRegistry

template <class T> void providePart(PartKey<T> key, std::type_identity_t<T> value)
{
    PartRegistry::provideAny(key.name, std::any(std::move(value)));
}

template <class T> void withdrawPart(PartKey<T> key)
{
    PartRegistry::provideAny(key.name, std::any());
}

// The value provided for the key; a value-initialised T (a null pointer, an empty function)
// when none was.
template <class T> T part(PartKey<T> key)
{
    const std::any value = PartRegistry::findAny(key.name);
    const T* typed = std::any_cast<T>(&value);
    return typed ? *typed : T{};
}

} // namespace zn
