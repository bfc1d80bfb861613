# SPDX-FileCopyrightText: Copyright the Kestrin authors
# SPDX-License-Identifier: MIT
"""What the tests read and do through the accessibility tree (AT-SPI): the
texts of dialogs a test cannot read from the screen, and, where the display
gives no input devices (headless Wayland), the presses and typing of a user.

It needs Debian's python3 with python3-gi and gir1.2-atspi-2.0, a session
bus in DBUS_SESSION_BUS_ADDRESS and the accessibility bus on it (see
start_bus). Qt programs join the tree with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1,
GTK ones by themselves.

    accessibility.py press PID ROLE NAME

presses the first node of that role (an Atspi.Role value, as a number) and
name in the program PID. Roles are compared as Atspi.Role values, never by
their names, which change between releases of at-spi2-core. A press
waits for the program's answer, which a modal dialog opened by it holds back,
so tests press in a child process of their own.
"""

import subprocess
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

Role = Atspi.Role


def start_bus(env):
    """Starts the accessibility bus on the session bus of env, so that
    programs started afterwards join it."""
    subprocess.run(["dbus-send", "--session", "--dest=org.a11y.Bus", "--print-reply", "/org/a11y/bus",
                    "org.a11y.Bus.GetAddress"], env=env, check=True, capture_output=True, timeout=20)


def applications(pid=None):
    desktop = Atspi.get_desktop(0)
    found = []
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        try:
            if app is not None and (pid is None or app.get_process_id() == pid):
                found.append(app)
        except gi.repository.GLib.Error:
            pass  # gone meanwhile
    return found


def nodes(root, depth=0):
    """Every node below root, root first; nodes that vanish meanwhile are left out."""
    if root is None or depth > 40:
        return
    yield root
    try:
        count = root.get_child_count()
    except gi.repository.GLib.Error:
        return
    for i in range(count):
        try:
            child = root.get_child_at_index(i)
        except gi.repository.GLib.Error:
            continue
        yield from nodes(child, depth + 1)


def role(node):
    try:
        return node.get_role()
    except gi.repository.GLib.Error:
        return None


def role_name(node):
    """The role as this release of at-spi2-core names it, for records only."""
    try:
        return node.get_role_name()
    except gi.repository.GLib.Error:
        return None


def name(node):
    try:
        return node.get_name() or ""
    except gi.repository.GLib.Error:
        return ""


def text(node):
    try:
        if node.get_text_iface() is not None:
            return Atspi.Text.get_text(node, 0, -1)
    except gi.repository.GLib.Error:
        pass
    return None


def value(node):
    """The current value of a node with a value (a scroll bar), else None."""
    try:
        if node.get_value_iface() is not None:
            return Atspi.Value.get_current_value(node)
    except gi.repository.GLib.Error:
        pass
    return None


class Announcements:
    """The text that programs announce as added to a terminal (a log), as a
    screen reader hears it: AT-SPI's text-changed:insert events."""

    EVENT = "object:text-changed:insert"

    def __init__(self):
        self.inserted = []
        self._listener = Atspi.EventListener.new(self._heard)
        self._listener.register(self.EVENT)

    def _heard(self, event):
        try:
            if event.source.get_role() == Atspi.Role.TERMINAL and isinstance(event.any_data, str):
                self.inserted.append(event.any_data)
        except gi.repository.GLib.Error:
            pass

    def heard(self):
        """All text announced so far, in order."""
        context = gi.repository.GLib.MainContext.default()
        while context.iteration(False):
            pass
        return "".join(self.inserted)

    def close(self):
        self._listener.deregister(self.EVENT)


def showing(node):
    try:
        return node.get_state_set().contains(Atspi.StateType.SHOWING)
    except gi.repository.GLib.Error:
        return False


def find(pid, wanted, node_name=None, under=None, visible=True):
    """The nodes of the program pid (or below under) with this role (an
    Atspi.Role) and, if given, this name (or a name it matches, when a
    callable)."""
    roots = [under] if under is not None else applications(pid)
    found = []
    for root in roots:
        for node in nodes(root):
            if role(node) != wanted:
                continue
            if node_name is not None:
                label = name(node)
                if not (node_name(label) if callable(node_name) else label == node_name):
                    continue
            if visible and not showing(node):
                continue
            found.append(node)
    return found


def all_texts(root):
    """The names and texts of every showing node below root."""
    seen = []
    for node in nodes(root):
        if not showing(node):
            continue
        for value in (name(node), text(node)):
            if value:
                seen.append(value)
    return seen


def dump(out):
    """Writes the whole tree, one node a line, for a failed test's record."""
    for app in applications():
        for node in nodes(app):
            depth, up = 0, node
            while up is not None and up != app and depth < 40:
                try:
                    up = up.get_parent()
                except gi.repository.GLib.Error:
                    break
                depth += 1
            value = text(node)
            shown = "" if showing(node) else " (hidden)"
            out.write(f"{'  ' * depth}{role_name(node)} {name(node)!r}{'' if value is None else ' text=' + repr(value)}{shown}\n")


def set_text(node, value):
    Atspi.EditableText.set_text_contents(node, value)


def select(node, index):
    """Selects child index of a node that selects: a combo box's item, a table's row."""
    Atspi.Selection.select_child(node, index)


def row_of(cell):
    """The row of a table's cell."""
    return Atspi.Table.get_row_at_index(cell.get_parent(), cell.get_index_in_parent())


def focus(node):
    Atspi.Component.grab_focus(node)


def center(node):
    """Where on the screen the middle of a node is, as (x, y)."""
    box = Atspi.Component.get_extents(node, Atspi.CoordType.SCREEN)
    return box.x + box.width // 2, box.y + box.height // 2


def press(node):
    """Does the node's first action (press, click, activate)."""
    node.do_action(0)


def press_in_child(pid, wanted, node_name, env):
    """Presses in a child process, which waits there for the program's
    answer while the test goes on; returns the child."""
    return subprocess.Popen([sys.executable, __file__, "press", str(pid), str(int(wanted)), node_name], env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def main():
    if len(sys.argv) != 5 or sys.argv[1] != "press":
        print(__doc__.strip(), file=sys.stderr)
        return 2
    pid, wanted, node_name = int(sys.argv[2]), Role(int(sys.argv[3])), sys.argv[4]
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        found = find(pid, wanted, node_name, visible=False)
        if found:
            press(found[0])
            return 0
        time.sleep(0.1)
    print(f"no {wanted.value_nick} named {node_name!r} in program {pid}", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
