// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
#include "accessible_widgets.h"

#include "layer_texts.h"
#include "scroll_bar_bridge.h"
#include "widgets.h"
#include "window_host.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QScrollBar>

namespace platform {

namespace {

// The client area: its text is the owner's lines. Nothing in it can be
// selected or edited; the caret stays after the newest line.
class AccessibleClient : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit AccessibleClient(ClientWidget* client) : QAccessibleWidget(client, QAccessible::Terminal) {}

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text which) const override
    {
        if (which == QAccessible::Name)
            return LayerString(LayerText::LogName);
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

    void selection(int, int* start, int* end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return characterCount(); }
    void setCursorPosition(int) override {}
    QString text(int start, int end) const override { return Text().mid(start, end - start); }
    int characterCount() const override { return int(Text().size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* start, int* end) const override
    {
        *start = 0;
        *end = characterCount();
        return {};
    }

private:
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
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text which) const override
    {
        if (which == QAccessible::Name && Vertical())
            return LayerString(LayerText::LogScrollBarName);
        if (which == QAccessible::Value)
            return QString::number(Lines(Bar()->value()));
        return QAccessibleWidget::text(which);
    }

    QVariant currentValue() const override { return Lines(Bar()->value()); }
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return Lines(Bar()->maximum()); }
    QVariant minimumValue() const override { return Lines(Bar()->minimum()); }
    QVariant minimumStepSize() const override { return 1; }

private:
    WindowScrollBar* Bar() const { return static_cast<WindowScrollBar*>(widget()); }
    bool Vertical() const { return Bar()->orientation() == Qt::Vertical; }
    int Lines(int position) const
    {
        const ScrollBarBridge* bridge = Bar()->Bridge();
        return bridge ? bridge->LinesAt(position) : position;
    }
};

QAccessibleInterface* LayerWidgetInterface(const QString&, QObject* object)
{
    if (auto* client = dynamic_cast<ClientWidget*>(object))
        return new AccessibleClient(client);
    if (auto* bar = dynamic_cast<WindowScrollBar*>(object))
        return new AccessibleBar(bar);
    if (auto* frame = dynamic_cast<FrameWidget*>(object))
        return new QAccessibleWidget(frame, QAccessible::Window);
    return nullptr;
}

}  // namespace

void InstallAccessibleWidgets() { QAccessible::installFactory(LayerWidgetInterface); }

}  // namespace platform
