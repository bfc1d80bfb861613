// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// Compiles only when a number of lines and a client height stand in their own
// places: built once as it stands (must compile) and once with SWAPPED (must not).
#include "log_layout.h"

int Probe()
{
#ifdef SWAPPED
    return ScrollYAfterAppend(ClientHeight{240}, LineCount{4});
#else
    return ScrollYAfterAppend(LineCount{4}, ClientHeight{240});
#endif
}
