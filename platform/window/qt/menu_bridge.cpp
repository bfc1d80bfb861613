// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
#include "menu_bridge.h"

#include "menu_resource.h"
#include "qt_text.h"
#include "window_host.h"
#include "wnd.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace platform {

namespace {

// Builds the drop-downs from the menu resource and turns Qt's signals into messages to the host's
// owner. Each action carries its command id as data; QtMenu finds items by it, so that the owner
// can enable or grey them through CMenu before the drop-down shows.
class QtMenu : public CMenu {
public:
    explicit QtMenu(QMenu& menu) : m_menu(menu) {}

    UINT GetMenuItemCount() const override { return UINT(m_menu.actions().size()); }
    UINT GetMenuItemID(int position) const override
    {
        const auto actions = m_menu.actions();
        return position >= 0 && position < actions.size() ? actions[position]->data().toUInt() : 0;
    }
    UINT EnableMenuItem(UINT id, UINT enable) override
    {
        for (QAction* action : m_menu.actions()) {
            if (action->data().toUInt() != id)
                continue;
            const UINT previous = action->isEnabled() ? MF_ENABLED : MF_GRAYED;
            action->setEnabled((enable & MF_GRAYED) == 0);
            return previous;
        }
        // No item has this id; all bits set cannot be taken for a previous state.
        return UINT(-1);
    }

private:
    QMenu& m_menu;
};

}  // namespace

void BuildMenuBar(QMenuBar& bar, const MenuResource& menu, WindowHost& host, QObject& context)
{
    UINT index = 0;
    for (const PopupMenuResource& popup : menu.popups) {
        QMenu* dropDown = bar.addMenu(ToQString(popup.text));
        for (const MenuItemResource& item : popup.items) {
            QAction* action = dropDown->addAction(ToQString(item.text));
            action->setData(item.id);
            const UINT id = item.id;
            // The owner is looked up at each signal, and without one nothing is sent. host is held
            // by reference, so it must outlive context or the menu's actions.
            QObject::connect(action, &QAction::triggered, &context, [&host, id] {
                if (CWnd* owner = host.Owner())
                    owner->SendMessage(WM_COMMAND, id);
            });
        }
        QObject::connect(dropDown, &QMenu::aboutToShow, &context, [&host, dropDown, index] {
            QtMenu adapter(*dropDown);
            // The adapter lives on the stack, so the pointer holds only during this call. The cast
            // to CMenu* comes first because WPARAM loses the type.
            if (CWnd* owner = host.Owner())
                owner->SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(static_cast<CMenu*>(&adapter)), index);
        });
        ++index;
    }
}

}  // namespace platform
