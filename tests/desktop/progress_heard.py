"""A long conversion in the window, started with the keyboard and followed as a screen reader
follows it: the bar's value and the words above it, read over the accessibility bus while the
run goes on, until the message box.

    python3 progress_heard.py PROGRAM
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

import pyatspi

STAGES = (
    "Mise de côté des anciens fichiers…",
    "Conversion…",
    "Écriture des fichiers de groupe…",
)
DONE = "Conversion terminée"


def fail(why):
    print("FAILED: " + why)
    sys.exit(1)


# Thousands of items: asking each of them over the bus would take longer than the run.
LISTS = (pyatspi.ROLE_LIST, pyatspi.ROLE_LIST_BOX, pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE,
         pyatspi.ROLE_TREE_TABLE, pyatspi.ROLE_COMBO_BOX)


def walk(accessible):
    yield accessible
    if accessible.getRole() in LISTS:
        return
    for child in accessible:
        if child is not None:
            yield from walk(child)


def application(name, deadline):
    while time.monotonic() < deadline:
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.name == name:
                return app
        time.sleep(0.1)
    fail("no application named " + name + " on the accessibility bus")


def first(app, role):
    """The first accessible of `role` and its window; objects may go while they are asked."""
    try:
        for window in app:
            if window is None:
                continue
            for accessible in walk(window):
                if accessible.getRole() == role:
                    return window, accessible
    except Exception:
        pass
    return None, None


def alert_text(app):
    window, alert = first(app, pyatspi.ROLE_ALERT)
    try:
        return " ".join(a.name for a in walk(alert) if a.getRole() == pyatspi.ROLE_LABEL)
    except Exception:
        return None


def xdotool(*arguments, check=True):
    """The first line xdotool prints."""
    return subprocess.run(("xdotool",) + arguments, check=check, stdout=subprocess.PIPE,
                          text=True).stdout.split("\n")[0]


def back_to(window_id):
    """Waits until the window is the active one again, the message box gone: a key pressed
    before would go to the box, and the window manager's Alt+F4 would close the box."""
    deadline = time.monotonic() + 20
    # While the box closes, no window may be active: xdotool then fails.
    while xdotool("getactivewindow", check=False) != window_id:
        if time.monotonic() > deadline:
            fail("the window was not active again after the message")
        time.sleep(0.05)


def follow_a_run(app):
    """Presses Enter, reads the bar until the message box, closes it; answers what was heard
    (seconds since Enter, value, maximum, words in the dialog) and when the box came."""
    xdotool("key", "Return")
    start = time.monotonic()
    heard = []
    while time.monotonic() - start < 120:
        dialog, bar = first(app, pyatspi.ROLE_PROGRESS_BAR)
        if bar is not None:
            try:
                value = bar.queryValue()
                current, maximum = value.currentValue, value.maximumValue
                words = [a.name for a in walk(dialog)
                         if a.getRole() == pyatspi.ROLE_LABEL and a.name]
                # A value read from a bar that has just gone comes back as whatever the library
                # last left on its stack, with no error; a call does fail then, so one made after
                # the reads tells that they were answered by the bar.
                bar.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                # A bar that goes as it is asked answers nothing, or zeros.
                if maximum >= 1:
                    heard.append((time.monotonic() - start, current, maximum, words))
            except Exception:
                pass
        text = alert_text(app)
        if text is not None:
            end = time.monotonic() - start
            if DONE not in text:
                fail("the message box says: " + text)
            xdotool("key", "Return")
            return heard, end
        time.sleep(0.05)
    fail("no message box within two minutes")


def check(run, heard, end):
    print(f"{run}: the message after {end:.1f} s; the bar heard {len(heard)} times:")
    for at, value, maximum, words in heard:
        print(f"  {at:5.1f} s  {value:6.0f} / {maximum:.0f}  {words}")
    if len(heard) < 5:
        fail("the bar was heard fewer than five times")
    values = [value for _, value, _, _ in heard]
    if any(maximum != 1000 for _, _, maximum, _ in heard):
        fail("the bar's maximum is not 1000")
    if any(later < earlier for earlier, later in zip(values, values[1:])):
        fail("the bar went back")
    if len(set(values)) < 3:
        fail("the bar hardly moved")
    # The fault users met: near full from the first seconds to the end.
    early = [value for at, value, _, _ in heard if at < end / 2]
    if early and max(early) >= 900:
        fail(f"the bar said {max(early) / 10:.0f} % before half the run")
    late = [value for at, value, _, _ in heard if at >= end / 2]
    if late and max(late) < 500:
        fail(f"the bar said at most {max(late) / 10:.0f} % in the second half of the run")
    # Each stage in its own words; the last one, deleting the old files, comes after the message
    # and has none.
    for _, _, _, words in heard:
        if not any(word in STAGES for word in words):
            fail(f"above the bar: {words}")


def main():
    program = sys.argv[1]
    folder = tempfile.mkdtemp(prefix="tarvelin-desktop-")
    export = os.path.join(folder, "long.txt")
    # Long enough to be followed for seconds: tens of thousands of groups, made on the first run
    # and set aside, then deleted, on the second.
    with open(export, "w", newline="") as out:
        out.writelines(f"{i};b;c;d;e;n;;;G{i % 30000};\r\n" for i in range(4_000_000))

    env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(folder, "config"))
    window = subprocess.Popen([program, export], env=env)
    try:
        app = application("Tarvelin", time.monotonic() + 20)
        # The file given is selected in the file list, which has the focus: Enter converts it,
        # and after the message the focus is back on it.
        main_window = xdotool("search", "--sync", "--onlyvisible", "--name", "^Tarvelin")
        xdotool("windowactivate", "--sync", main_window)
        time.sleep(0.5)
        check("first run", *follow_a_run(app))
        back_to(main_window)
        time.sleep(0.5)
        check("over 30 000 old group files", *follow_a_run(app))
        back_to(main_window)
        # Quitter, from the keyboard: the window closes and the program ends.
        xdotool("key", "alt+F4")
        window.wait(timeout=20)
    finally:
        if window.poll() is None:
            window.kill()
        shutil.rmtree(folder, ignore_errors=True)
    print("ok")


if __name__ == "__main__":
    main()
