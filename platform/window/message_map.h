// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// Static, chained message maps. Each entry is made by a function that takes
// the handler with exactly the signature its message needs, so a handler of
// the wrong signature does not compile.
#pragma once

#include "win32.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <type_traits>
#include <vector>

class CWnd;
class CDC;
class CMenu;
class CScrollBar;
struct CREATESTRUCT;
using LPCREATESTRUCT = CREATESTRUCT*;
struct DropFiles;
using HDROP = DropFiles*;

struct Message {
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

// Packing of the arguments of the messages the layer sends.
inline LPARAM MakeSizeParam(int cx, int cy) { return LPARAM((std::uint64_t(std::uint32_t(cy)) << 32) | std::uint32_t(cx)); }
inline int SizeParamWidth(LPARAM lParam) { return int(std::uint32_t(std::uint64_t(lParam))); }
inline int SizeParamHeight(LPARAM lParam) { return int(std::uint32_t(std::uint64_t(lParam) >> 32)); }
inline WPARAM MakeScrollParam(UINT code, UINT position) { return WPARAM((std::uint64_t(position) << 32) | code); }
inline UINT ScrollParamCode(WPARAM wParam) { return UINT(std::uint64_t(wParam) & 0xFFFFFFFFu); }
inline UINT ScrollParamPosition(WPARAM wParam) { return UINT(std::uint64_t(wParam) >> 32); }

struct MessageMapEntry {
    // A member function pointer of any window class, kept as its bytes; the
    // entry's thunk knows its real type.
    using AnyHandler = std::array<std::byte, sizeof(void (CWnd::*)())>;
    using Thunk = LRESULT (*)(CWnd& target, const AnyHandler& handler, const Message& message);

    UINT message;
    UINT commandId;  // for WM_COMMAND: the command the entry handles
    AnyHandler handler;
    Thunk invoke;
};

class MessageMap {
public:
    MessageMap(const MessageMap* base, std::initializer_list<MessageMapEntry> entries)
        : m_base(base), m_entries(entries)
    {
    }
    // The entry for a message in this map or the maps it chains to.
    const MessageMapEntry* Find(UINT message, UINT commandId) const;

private:
    const MessageMap* m_base;
    std::vector<MessageMapEntry> m_entries;
};

namespace detail {

// Makes an entry whose thunk restores the handler's exact type and calls it
// through Call, a stateless callable that unpacks the message.
template <class T, class Handler, class Call>
MessageMapEntry MakeEntry(UINT message, UINT commandId, Handler handler, Call)
{
    static_assert(std::is_base_of_v<CWnd, T>, "message handlers belong to windows");
    static_assert(sizeof(Handler) == sizeof(MessageMapEntry::AnyHandler));
    MessageMapEntry entry{message, commandId, {}, [](CWnd& target, const MessageMapEntry::AnyHandler& any,
                                                     const Message& m) -> LRESULT {
                              Handler h;
                              std::memcpy(&h, any.data(), sizeof h);
                              return Call{}(static_cast<T&>(target), h, m);
                          }};
    std::memcpy(entry.handler.data(), &handler, sizeof handler);
    return entry;
}

template <class T>
struct CallWithoutArguments {
    LRESULT operator()(T& w, void (T::*h)(), const Message&) const
    {
        (w.*h)();
        return 0;
    }
};

template <class T>
struct CallWithScroll {
    LRESULT operator()(T& w, void (T::*h)(UINT, UINT, CScrollBar*), const Message& m) const
    {
        (w.*h)(ScrollParamCode(m.wParam), ScrollParamPosition(m.wParam), reinterpret_cast<CScrollBar*>(m.lParam));
        return 0;
    }
};

}  // namespace detail

template <class T>
MessageMapEntry OnWmCreate(int (T::*handler)(LPCREATESTRUCT))
{
    return detail::MakeEntry<T>(WM_CREATE, 0, handler, [](T& w, decltype(handler) h, const Message& m) -> LRESULT {
        return (w.*h)(reinterpret_cast<LPCREATESTRUCT>(m.lParam));
    });
}

template <class T>
MessageMapEntry OnWmDestroy(void (T::*handler)())
{
    return detail::MakeEntry<T>(WM_DESTROY, 0, handler, detail::CallWithoutArguments<T>{});
}

template <class T>
MessageMapEntry OnWmSize(void (T::*handler)(UINT, int, int))
{
    return detail::MakeEntry<T>(WM_SIZE, 0, handler, [](T& w, decltype(handler) h, const Message& m) -> LRESULT {
        (w.*h)(UINT(m.wParam), SizeParamWidth(m.lParam), SizeParamHeight(m.lParam));
        return 0;
    });
}

template <class T>
MessageMapEntry OnWmPaint(void (T::*handler)())
{
    return detail::MakeEntry<T>(WM_PAINT, 0, handler, detail::CallWithoutArguments<T>{});
}

template <class T>
MessageMapEntry OnWmClose(void (T::*handler)())
{
    return detail::MakeEntry<T>(WM_CLOSE, 0, handler, detail::CallWithoutArguments<T>{});
}

template <class T>
MessageMapEntry OnWmEraseBkgnd(BOOL (T::*handler)(CDC*))
{
    return detail::MakeEntry<T>(WM_ERASEBKGND, 0, handler, [](T& w, decltype(handler) h, const Message& m) -> LRESULT {
        return (w.*h)(reinterpret_cast<CDC*>(m.wParam));
    });
}

template <class T>
MessageMapEntry OnWmVScroll(void (T::*handler)(UINT, UINT, CScrollBar*))
{
    return detail::MakeEntry<T>(WM_VSCROLL, 0, handler, detail::CallWithScroll<T>{});
}

template <class T>
MessageMapEntry OnWmInitMenuPopup(void (T::*handler)(CMenu*, UINT, BOOL))
{
    return detail::MakeEntry<T>(WM_INITMENUPOPUP, 0, handler, [](T& w, decltype(handler) h, const Message& m) -> LRESULT {
        (w.*h)(reinterpret_cast<CMenu*>(m.wParam), UINT(m.lParam), FALSE);
        return 0;
    });
}

template <class T>
MessageMapEntry OnWmDropFiles(void (T::*handler)(HDROP))
{
    return detail::MakeEntry<T>(WM_DROPFILES, 0, handler, [](T& w, decltype(handler) h, const Message& m) -> LRESULT {
        (w.*h)(reinterpret_cast<HDROP>(m.wParam));
        return 0;
    });
}

template <class T>
MessageMapEntry OnCommand(UINT id, void (T::*handler)())
{
    return detail::MakeEntry<T>(WM_COMMAND, id, handler, detail::CallWithoutArguments<T>{});
}
