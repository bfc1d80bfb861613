// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// CException: the base of the errors the framework raises and reports.
#pragma once

#include "text.h"

class CException {
public:
    virtual ~CException() = default;
    // The text the generic error report shows to the user.
    virtual CString GetErrorMessage() const = 0;
};
