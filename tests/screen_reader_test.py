#!/usr/bin/python3
"""A window program as a screen reader sees it, over the accessibility bus (AT-SPI).

    screen_reader_test.py kalvor|vesmora PROGRAM

It runs itself again inside a D-Bus session of its own (dbus-run-session) with a runtime
folder of its own, where the accessibility bus puts its socket, so that runs side by side
never meet. There it starts a virtual display, the accessibility bus and the program with
its bridge switched on, then reads the controls' roles, names and descriptions the way a screen
reader does, presses buttons through the bus and checks that the names and texts it
hears change with the results. Exits 0 when all checks pass, 1 with the failures listed.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

failures = []


def check(what, got, expected):
    if got != expected:
        failures.append(f"{what}: heard {got!r}, expected {expected!r}")


def wait_for(what, read, expected, seconds=10):
    """Polls `read` until it gives `expected`; the program answers the bus in its loop."""
    deadline = time.monotonic() + seconds
    got = read()
    while got != expected and time.monotonic() < deadline:
        time.sleep(0.05)
        got = read()
    check(what, got, expected)


def children(node):
    return [node.get_child_at_index(i) for i in range(node.get_child_count())]


def start_display():
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x640x24", "-nolisten", "tcp"],
        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_end, 16)
        if not chunk:
            sys.exit("screen_reader_test: the virtual display did not start")
        number += chunk
    os.close(read_end)
    return xvfb, ":" + number.decode().strip()


def find_window(name, program):
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        if program.poll() is not None:
            sys.exit(f"screen_reader_test: {name} ended with status {program.returncode}")
        desktop = Atspi.get_desktop(0)
        # The client library caches what it saw; an application seen before its window
        # existed would stay empty.
        desktop.clear_cache()
        for app in children(desktop):
            if app is not None and app.get_name() == name and app.get_child_count() > 0:
                return app, app.get_child_at_index(0)
        time.sleep(0.1)
    sys.exit(f"screen_reader_test: {name} never appeared on the accessibility bus")


def controls(window):
    """The window's controls by description, which stays fixed while names change."""
    return {c.get_description(): c for c in children(window)}


def heard(control):
    return (control.get_role_name(), control.get_name())


def text_of(control):
    return Atspi.Text.get_text(control, 0, Atspi.Text.get_character_count(control))


class TextChanges:
    """The text insertions the bus reports, as (control's description, text) in order."""

    def __init__(self):
        self.heard = []
        self.listener = Atspi.EventListener.new(self.on_event)
        self.listener.register("object:text-changed:insert")

    def on_event(self, event):
        self.heard.append((event.source.get_description(), event.any_data))

    def wait_for(self, what, expected, seconds=10):
        """Lets the events in until `expected` is the last one heard."""
        context = GLib.MainContext.default()
        deadline = time.monotonic() + seconds
        while (not self.heard or self.heard[-1] != expected) and time.monotonic() < deadline:
            while context.iteration(False):
                pass
            time.sleep(0.05)
        check(what, self.heard[-1:], [expected])


def press(control):
    Atspi.Action.do_action(control, 0)


def list_lines(control):
    return [item.get_name() for item in children(control)]


def kalvor(window):
    by_role = controls(window)
    word = by_role["the word, or the name of a word file"]
    create = by_role["lists all subsequences and counts the distinct ones by length"]
    count = by_role["counts the distinct subsequences in 64 bits"]
    count_64 = by_role["the count in 64 bits"]
    exact = by_role["counts the distinct subsequences exactly"]
    exact_count = by_role["the exact count"]
    subsequences = by_role["all subsequences, sorted"]
    histogram = by_role["the number of distinct subsequences of each length"]
    expected = {
        "the word, or the name of a word file": ("text", "word"),
        "lists all subsequences and counts the distinct ones by length": ("push button", "create"),
        "not used": ("label", "Label1"),
        "the number of distinct subsequences of each length": ("list", "counts by length"),
        "one row of counts by length per word": ("table", "counts per word"),
        "all subsequences, sorted": ("list", "subsequences"),
        "counts the distinct subsequences in 64 bits": ("push button", "count"),
        "the count in 64 bits": ("label", "Label2"),
        "runs the self-check of the big-number subtraction": ("push button", "Button3"),
        "the result of the subtraction self-check": ("text", "self-check result"),
        "counts the distinct subsequences exactly": ("push button", "count VL"),
        "counts exactly the word stored in the file named in the field":
            ("push button", "countvl file"),
        "the exact count": ("text", "exact count"),
        "the progress of the exact count": ("progress bar", "exact count progress"),
    }
    check("kalvor's controls", {d: heard(c) for d, c in by_role.items()}, expected)
    # In the order the window declares them (the labels lie beneath the rest, which Qt's
    # order of children follows), each knowing its place.
    check("kalvor's order", [c.get_description() for c in children(window)], list(expected))
    check("kalvor's places", [c.get_index_in_parent() for c in children(window)],
          list(range(len(expected))))
    check("the word's text", text_of(word), "abcd")

    # Results are heard where they are shown: on the label, in the field, in the lists
    # (the listing keeps every subsequence, copies included).
    Atspi.EditableText.set_text_contents(word, "aab")
    wait_for("the word's text after typing", lambda: text_of(word), "aab")
    press(count)
    wait_for("the 64-bit count's label", lambda: count_64.get_name(), "6")
    changes = TextChanges()
    press(exact)
    wait_for("the exact count's text", lambda: text_of(exact_count), "6")
    # A new count is told as a text change; a long one by its first 200 digits, while the
    # text interface gives all of them (a count of millions was sent whole over the bus).
    changes.wait_for("the exact count's change", ("the exact count", "6"))
    long_word = "abcdefghijklmnopqrstuvwxyz" * 40
    Atspi.EditableText.set_text_contents(word, long_word)
    wait_for("the long word's text", lambda: text_of(word), long_word)
    press(exact)
    wait_for("the long count", lambda: Atspi.Text.get_character_count(exact_count) > 200, True)
    count = text_of(exact_count)
    changes.wait_for("the long count's change", ("the exact count", count[:200]))
    Atspi.EditableText.set_text_contents(word, "aab")
    wait_for("the word's text after typing", lambda: text_of(word), "aab")
    press(create)
    wait_for("the listing", lambda: list_lines(subsequences), ["", "a", "a", "aa", "aab", "ab", "ab", "b"])
    check("the histogram's first line", list_lines(histogram)[:1], ["L\u00e4nge 0:  1"])
    grid = by_role["one row of counts by length per word"]
    check("the grid's total for the word", Atspi.Table.get_accessible_at(grid, 0, 0).get_name(),
          "6")
    check("the grid's row", Atspi.Table.get_row_description(grid, 0), "aab")


def vesmora(window):
    by_role = controls(window)
    expected = {
        "lists the words formed from the letters; shows the last count": ("push button", "Button1"),
        "the word": ("text", "word"),
        "the distinct words of the last run": ("list", "words formed"),
        "one log line per run: the word and its count": ("list", "log"),
    }
    check("vesmora's controls", {d: heard(c) for d, c in by_role.items()}, expected)
    button = by_role["lists the words formed from the letters; shows the last count"]
    word = by_role["the word"]
    log = by_role["one log line per run: the word and its count"]
    Atspi.EditableText.set_text_contents(word, "abc")
    wait_for("the word's text after typing", lambda: text_of(word), "abc")
    press(button)
    # The count on the button is the button's name: a screen reader says it.
    wait_for("the button after a run", lambda: button.get_name(), "16")
    wait_for("the log", lambda: list_lines(log), ["Memo2", "abc: 16"])


def in_own_session():
    runtime = tempfile.mkdtemp(prefix="screen-reader-")
    os.chmod(runtime, 0o700)
    env = dict(os.environ, XDG_RUNTIME_DIR=runtime, KV_SCREEN_READER_SESSION="1")
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    env.pop("AT_SPI_BUS_ADDRESS", None)
    try:
        return subprocess.run(["dbus-run-session", "--", sys.executable] + sys.argv,
                              env=env).returncode
    finally:
        shutil.rmtree(runtime, ignore_errors=True)


def main():
    if os.environ.get("KV_SCREEN_READER_SESSION") != "1":
        return in_own_session()
    name, path = sys.argv[1], sys.argv[2]
    # The accessibility bus first: the program's bridge looks for it when it starts.
    Atspi.get_desktop(0)
    xvfb, display = start_display()
    env = dict(os.environ, DISPLAY=display, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    env.pop("QT_QPA_PLATFORM", None)
    program = subprocess.Popen([path], env=env)
    try:
        app, window = find_window(name, program)
        check("the toolkit", app.get_toolkit_name(), "Qt")
        check("the window", heard(window)[1], "Form1")
        {"kalvor": kalvor, "vesmora": vesmora}[name](window)
    finally:
        program.terminate()
        program.wait(10)
        xvfb.terminate()
        xvfb.wait(10)
    for failure in failures:
        print("FAILED:", failure)
    if failures:
        return 1
    print(f"{name}: every control heard as expected")
    return 0


if __name__ == "__main__":
    sys.exit(main())
