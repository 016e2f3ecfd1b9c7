/*
 * Carries either a result or an error out of a function as one value. A failing function returns
 * unexpected(error), which converts to the error side; callers test the Expected before reading
 * value() or error().
 */
#pragma once

#include "Platform/ZNError.h"

#include <cassert>
#include <utility>
#include <variant>

namespace zn {

// A type of its own for errors, so the two constructors of Expected stay distinct even where T and
// E are the same.
template <typename E> struct Unexpected {
    E error;
};

template <typename E> Unexpected<E> unexpected(E error)
{
    return Unexpected<E>{std::move(error)};
}

// A value or the error that kept it from being made (C++20 has no std::expected).
template <typename T, typename E = ZNError> class [[nodiscard]] Expected {
public:
    Expected(T value) : m_data(std::in_place_index<0>, std::move(value)) { }
    Expected(Unexpected<E> u) : m_data(std::in_place_index<1>, std::move(u.error)) { }

    bool has_value() const noexcept { return m_data.index() == 0; }
    explicit operator bool() const noexcept { return has_value(); }

    T& value() &
    {
        // Where asserts are compiled out, std::get throws std::bad_variant_access instead.
        assert(has_value());
        return std::get<0>(m_data);
    }
    const T& value() const&
    {
        assert(has_value());
        return std::get<0>(m_data);
    }
    T&& value() &&
    {
        assert(has_value());
        return std::get<0>(std::move(m_data));
    }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const E& error() const
    {
        assert(!has_value());
        return std::get<1>(m_data);
    }

private:
    std::variant<T, E> m_data;
};

} // namespace zn
