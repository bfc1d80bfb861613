// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// Result: what an operation below the framework's exceptions gives back, a
// value or the fault that kept it from being made. A fault is a kind (what
// was being done, or what was found) with the system's error number; the
// file half and kestrin-check each have their kinds, and this one type.
#pragma once

#include <optional>
#include <utility>
#include <variant>

namespace platform {

template <class Kind>
struct Fault {
    Kind kind;
    int error = 0;  // errno; 0 when the system gave no reason
};

template <class T, class F>
class [[nodiscard]] Result {
public:
    Result(T value) : m_value(std::move(value)) {}
    Result(F fault) : m_value(std::move(fault)) {}

    explicit operator bool() const { return m_value.index() == 0; }
    T& operator*() { return std::get<0>(m_value); }
    const T& operator*() const { return std::get<0>(m_value); }
    T* operator->() { return &std::get<0>(m_value); }
    const F& Failure() const { return std::get<1>(m_value); }
    F& Failure() { return std::get<1>(m_value); }

private:
    std::variant<T, F> m_value;
};

template <class F>
class [[nodiscard]] Result<void, F> {
public:
    Result() = default;
    Result(F fault) : m_fault(std::move(fault)) {}

    explicit operator bool() const { return !m_fault; }
    const F& Failure() const { return *m_fault; }
    F& Failure() { return *m_fault; }

private:
    std::optional<F> m_fault;
};

}  // namespace platform
