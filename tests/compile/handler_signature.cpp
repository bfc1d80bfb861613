// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// Compiles only when the handler has the signature its message needs:
// built once as it stands (must compile) and once with WRONG_SIGNATURE
// (must not).
#include "wnd.h"

class Frame : public CFrameWnd {
public:
#ifdef WRONG_SIGNATURE
    void OnSize(int cx, int cy);
#else
    void OnSize(UINT type, int cx, int cy);
#endif
    const MessageMap* GetMessageMap() const override
    {
        static const MessageMap map{CFrameWnd::GetThisMessageMap(), {OnWmSize(&Frame::OnSize)}};
        return &map;
    }
};
