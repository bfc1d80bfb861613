// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
#include "accessible_widgets.h"

#include "layer_texts.h"
#include "scroll_bar_bridge.h"
#include "widgets.h"
#include "window_host.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollBar>

namespace platform {

namespace {

// The client area: its text is the owner's lines. Nothing in it can be
// selected or edited; the caret stays after the newest line.
class AccessibleClient : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    // The role is fixed here; the lines themselves are fetched afresh through Text() whenever Qt
    // asks, so nothing has to be refreshed when they change.
    explicit AccessibleClient(ClientWidget* client) : QAccessibleWidget(client, QAccessible::Terminal) {}

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast moves the pointer to the text base before it becomes a void*. Returning plain
        // this would hand the caller the address of the wrong base, and without this case Qt would
        // never reach the text methods below.
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text which) const override
    {
        if (which == QAccessible::Name)
            return LayerString(LayerText::LogName);
        // The value is the same string the text interface serves in pieces, so both views of the
        // lines agree.
        if (which == QAccessible::Value)
            return Text();
        return QAccessibleWidget::text(which);
    }
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.readOnly = true;
        state.multiLine = true;
        return state;
    }

    // Both ends are 0, an empty range that agrees with the selection count of 0.
    void selection(int, int* start, int* end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    // One past the last character, so the caret offset grows as lines are added; with no text it
    // is 0.
    int cursorPosition() const override { return characterCount(); }
    void setCursorPosition(int) override {}
    // end is exclusive: text(2, 5) takes mid(2, 3), the characters 2, 3 and 4.
    QString text(int start, int end) const override { return Text().mid(start, end - start); }
    int characterCount() const override { return int(Text().size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    // Whatever the offset, the whole text is reported as one run without attributes, from 0 to the
    // character count.
    QString attributes(int, int* start, int* end) const override
    {
        *start = 0;
        *end = characterCount();
        return {};
    }

private:
    // The cast holds because the constructor takes only a ClientWidget. Without a host the text is
    // empty, which also makes the character count and the caret 0.
    QString Text() const
    {
        WindowHost* host = static_cast<ClientWidget*>(widget())->Host();
        return host ? host->AccessibleText() : QString();
    }
};

// A window scroll bar: the application moves it, so a screen reader reads
// its position and sets none.
class AccessibleBar : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit AccessibleBar(WindowScrollBar* bar) : QAccessibleWidget(bar, QAccessible::ScrollBar) {}

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // As in AccessibleClient, the cast picks the right base before the type is lost in the
        // void*.
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text which) const override
    {
        if (which == QAccessible::Name)
            return LayerString(LayerText::LogScrollBarName);
        // Converted like currentValue(), so the spoken value and the numeric one are the same
        // number.
        if (which == QAccessible::Value)
            return QString::number(Lines(Bar()->value()));
        return QAccessibleWidget::text(which);
    }

    QVariant currentValue() const override { return Lines(Bar()->value()); }
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return Lines(Bar()->maximum()); }
    QVariant minimumValue() const override { return Lines(Bar()->minimum()); }
    // One line, since value, minimum and maximum are all given in lines.
    QVariant minimumStepSize() const override { return 1; }

private:
    WindowScrollBar* Bar() const { return static_cast<WindowScrollBar*>(widget()); }
    // Turns a position of the bar into lines by way of its bridge; without a bridge the position
    // stands as it is. Value and both limits must pass through here, or they would be in different
    // units.
    int Lines(int position) const
    {
        const ScrollBarBridge* bridge = Bar()->Bridge();
        return bridge ? bridge->LinesAt(position) : position;
    }
};

// A text without its mnemonic: "開く (&O)" is "開く", "&Open" is "Open".
QString WithoutMnemonic(QString text)
{
    // Matches a bracketed mnemonic with the spaces before it. It has to go first: once the '&' is
    // dropped, "(O)" would look like part of the name.
    static const QRegularExpression marker(QStringLiteral("\\s*\\(&[^&)]\\)"));
    text.remove(marker);
    // A doubled ampersand stands for a real one, so it is parked as character 1 while the single
    // marks are removed: "A && &B" becomes "A \x01 &B", then "A \x01 B", then "A & B".
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove('&');
    text.replace(QChar(1), QChar('&'));
    return text;
}

// An item of a frame window's menus: named by its text without the mnemonic,
// which a screen reader gives as the item's shortcut instead.
class AccessibleMenuItem : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    AccessibleMenuItem(QAction* action, QWidget* owner) : m_pAction(action), m_pOwner(owner) {}

    // Either pointer turns null when Qt deletes its object. Methods such as text() and rect() use
    // them untested, so this must hold before they are called.
    bool isValid() const override { return m_pAction && m_pOwner; }
    QObject* object() const override { return m_pAction; }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_pOwner); }
    QAccessibleInterface* child(int index) const override
    {
        // A submenu is the item's only child, at index 0, in step with childCount() and
        // indexOfChild().
        return index == 0 && m_pAction->menu() ? QAccessible::queryAccessibleInterface(m_pAction->menu()) : nullptr;
    }
    int childCount() const override { return m_pAction->menu() ? 1 : 0; }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        // Compares the objects behind the interfaces, not the interface pointers.
        return child && m_pAction->menu() && child->object() == m_pAction->menu() ? 0 : -1;
    }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QString text(QAccessible::Text which) const override
    {
        if (which == QAccessible::Name)
            return WithoutMnemonic(m_pAction->text());
        // "&Open" gives Alt+O in the platform's notation; a text without a mnemonic gives an empty
        // string.
        if (which == QAccessible::Accelerator)
            return QKeySequence::mnemonic(m_pAction->text()).toString(QKeySequence::NativeText);
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override
    {
        // actionGeometry() answers in the owner's coordinates, so the corner is mapped to the
        // screen below while the size stays.
        QRect item;
        if (auto* menu = qobject_cast<QMenu*>(m_pOwner.data()))
            item = menu->actionGeometry(m_pAction);
        else if (auto* bar = qobject_cast<QMenuBar*>(m_pOwner.data()))
            item = bar->actionGeometry(m_pAction);
        return {m_pOwner->mapToGlobal(item.topLeft()), item.size()};
    }
    QAccessible::Role role() const override
    {
        return m_pAction->isSeparator() ? QAccessible::Separator : QAccessible::MenuItem;
    }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        // Both must be visible: an item of a closed menu is invisible even when its action is not
        // hidden.
        state.invisible = !m_pOwner->isVisible() || !m_pAction->isVisible();
        state.disabled = !m_pAction->isEnabled();
        state.focusable = true;
        state.hasPopup = m_pAction->menu() != nullptr;
        const auto* menu = qobject_cast<QMenu*>(m_pOwner.data());
        const auto* bar = qobject_cast<QMenuBar*>(m_pOwner.data());
        // The item highlighted in its menu or bar counts as the focused one.
        state.focused = (menu && menu->activeAction() == m_pAction) || (bar && bar->activeAction() == m_pAction);
        return state;
    }

    // One action per item: showing the menu if it has a submenu, otherwise pressing.
    QStringList actionNames() const override { return {m_pAction->menu() ? showMenuAction() : pressAction()}; }
    void doAction(const QString& name) override
    {
        if (!m_pAction->isEnabled())
            return;
        if (name == pressAction())
            m_pAction->trigger();
        else if (name == showMenuAction())
            if (auto* bar = qobject_cast<QMenuBar*>(m_pOwner.data()))
                bar->setActiveAction(m_pAction);
    }
    // Empty because the mnemonic is already given as the Accelerator text.
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<QAction> m_pAction;
    QPointer<QWidget> m_pOwner;
};

// The menu or menu bar of a frame window that holds action, if any.
QWidget* FrameMenuOf(QAction* action)
{
    // An action can sit in several widgets; the first menu or bar with a frame window among its
    // ancestors wins.
    for (QObject* holder : action->associatedObjects()) {
        auto* widget = qobject_cast<QWidget*>(holder);
        if (!qobject_cast<QMenu*>(holder) && !qobject_cast<QMenuBar*>(holder))
            continue;
        // Starts at the menu itself and climbs, so items of nested submenus are found too, as long
        // as the chain of parents reaches the frame.
        for (QWidget* up = widget; up; up = up->parentWidget())
            if (dynamic_cast<FrameWidget*>(up))
                return widget;
    }
    return nullptr;
}

// Qt calls this for an object that has no interface yet. The casts decide, not the class name;
// null leaves the object to Qt's other factories, which is also how an action outside a frame's
// menus ends.
QAccessibleInterface* LayerWidgetInterface(const QString&, QObject* object)
{
    if (auto* action = qobject_cast<QAction*>(object))
        if (QWidget* menu = FrameMenuOf(action))
            return new AccessibleMenuItem(action, menu);
    if (auto* client = dynamic_cast<ClientWidget*>(object))
        return new AccessibleClient(client);
    if (auto* bar = dynamic_cast<WindowScrollBar*>(object))
        return new AccessibleBar(bar);
    if (auto* frame = dynamic_cast<FrameWidget*>(object))
        return new QAccessibleWidget(frame, QAccessible::Window);
    return nullptr;
}

}  // namespace

// Qt keeps the interface it first makes for an object, so a widget queried before this call would
// keep Qt's own description.
void InstallAccessibleWidgets() { QAccessible::installFactory(LayerWidgetInterface); }

}  // namespace platform
