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

// A failure of an operation that fails one way: the system's error number.
struct SystemError {
    int error;
};

template <class T, class F>
class [[nodiscard]] Result {
public:
    Result(T value) : value_(std::move(value)) {}
    Result(F fault) : value_(std::move(fault)) {}

    explicit operator bool() const { return value_.index() == 0; }
    T& operator*() { return std::get<0>(value_); }
    const T& operator*() const { return std::get<0>(value_); }
    T* operator->() { return &std::get<0>(value_); }
    const T* operator->() const { return &std::get<0>(value_); }
    const F& Failure() const { return std::get<1>(value_); }
    F& Failure() { return std::get<1>(value_); }

private:
    std::variant<T, F> value_;
};

template <class F>
class [[nodiscard]] Result<void, F> {
public:
    Result() = default;
    Result(F fault) : fault_(std::move(fault)) {}

    explicit operator bool() const { return !fault_; }
    const F& Failure() const { return *fault_; }
    F& Failure() { return *fault_; }

private:
    std::optional<F> fault_;
};

// An operation of the file half that gives no value.
using Status = Result<void, SystemError>;

}  // namespace platform
