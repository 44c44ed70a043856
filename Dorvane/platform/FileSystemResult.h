#pragma once

#include "platform/FileSystemError.h"

#include <utility>
#include <variant>

// Either a value or the FileSystemError that kept it from being produced.
// A value type that can cross threads (results of background listings).
template <typename T>
class FileSystemResult
{
public:
    FileSystemResult(T value) : m_data(std::in_place_index<0>, std::move(value)) {}
    FileSystemResult(FileSystemError error) : m_data(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return m_data.index() == 0; }
    explicit operator bool() const { return ok(); }

    // Only valid when ok().
    const T &value() const & { return std::get<0>(m_data); }
    T &value() & { return std::get<0>(m_data); }
    T &&value() && { return std::get<0>(std::move(m_data)); }
    const T &operator*() const & { return value(); }
    const T *operator->() const { return &value(); }

    // Only valid when !ok().
    const FileSystemError &error() const { return std::get<1>(m_data); }

private:
    std::variant<T, FileSystemError> m_data;
};
