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

from accessible_tree import walk

STAGES = (
    "Préparation…",
    "Conversion…",
    "Écriture des fichiers de groupe…",
)
DONE = "Conversion terminée"


def fail(why):
    print("FAILED: " + why)
    sys.exit(1)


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


# The moments each run is held at (common/run_pause.h), in the order it meets them, with the
# stage shown then: the bar is read at each, where it can't move under the reader.
RECORDS = 4_000_000
MOMENTS = (
    ("stage:preparing", STAGES[0]),
    ("stage:converting", STAGES[1]),
    (f"records:{RECORDS // 4}", STAGES[1]),
    (f"records:{RECORDS // 2}", STAGES[1]),
    (f"records:{3 * RECORDS // 4}", STAGES[1]),
    ("stage:writing-out", STAGES[2]),
)


def read_bar(app):
    """The bar's value and maximum and the words in its dialog, once the dialog shows; or None."""
    dialog, bar = first(app, pyatspi.ROLE_PROGRESS_BAR)
    if bar is None:
        return None
    try:
        value = bar.queryValue()
        current, maximum = value.currentValue, value.maximumValue
        words = [a.name for a in walk(dialog) if a.getRole() == pyatspi.ROLE_LABEL and a.name]
        # A value read from a bar that has just gone comes back as whatever the library last
        # left on its stack, with no error; a call does fail then, so one made after the reads
        # tells that they were answered by the bar.
        bar.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    except Exception:
        return None
    # A bar that is being made answers nothing, or zeros.
    return (current, maximum, words) if maximum >= 1 else None


def wait_for(what, deadline_seconds, poll):
    deadline = time.monotonic() + deadline_seconds
    while time.monotonic() < deadline:
        result = poll()
        if result is not None:
            return result
        time.sleep(0.05)
    fail(what)


def follow_a_run(app, holds):
    """Presses Enter and reads the bar at each moment the run is held at, then lets it go on;
    closes the message box. Answers what was heard: (moment, value, maximum, words)."""
    for name in os.listdir(holds):
        os.remove(os.path.join(holds, name))
    xdotool("key", "Return")
    heard = []
    for n, (moment, stage) in enumerate(MOMENTS):
        wait_for(f"the run was never held at {moment}", 120,
                 lambda: True if os.path.exists(os.path.join(holds, f"paused-{n}")) else None)
        # Held, the run tells nothing new: the bar shows what it was last told once the window's
        # timer has read it, and its dialog comes half a second after the run began.
        reading = wait_for(f"no bar to read at {moment}", 20,
                           lambda: (lambda r: r if r is not None and stage in r[2] else None)(
                               read_bar(app)))
        time.sleep(0.2)
        reading = read_bar(app) or reading
        heard.append((moment,) + reading)
        open(os.path.join(holds, f"go-{n}"), "w").close()
    text = wait_for("no message box within two minutes", 120, lambda: alert_text(app))
    if DONE not in text:
        fail("the message box says: " + text)
    xdotool("key", "Return")
    return heard


def check(run, heard):
    print(f"{run}: the bar heard at {len(heard)} moments:")
    for moment, value, maximum, words in heard:
        print(f"  {moment:22}  {value:6.0f} / {maximum:.0f}  {words}")
    values = {moment: value for moment, value, _, _ in heard}
    if any(maximum != 1000 for _, _, maximum, _ in heard):
        fail("the bar's maximum is not 1000")
    ordered = [value for _, value, _, _ in heard]
    if any(later < earlier for earlier, later in zip(ordered, ordered[1:])):
        fail("the bar went back")
    if len(set(ordered)) < 3:
        fail("the bar hardly moved")
    # The fault users met: near full from the first seconds to the end. Half the export read,
    # the bar is not near full; writing out, it is past half, and full only at the end.
    half = values[f"records:{RECORDS // 2}"]
    if half >= 900:
        fail(f"the bar said {half / 10:.0f} % with half the export read")
    writing = values["stage:writing-out"]
    if writing < 500 or writing >= 1000:
        fail(f"the bar said {writing / 10:.0f} % as the files were written out")
    for moment, stage in MOMENTS:
        words = next(w for m, _, _, w in heard if m == moment)
        if stage not in words:
            fail(f"above the bar at {moment}: {words}")


def main():
    program = sys.argv[1]
    folder = tempfile.mkdtemp(prefix="tarvelin-desktop-")
    export = os.path.join(folder, "long.txt")
    # Long enough to be followed for seconds: tens of thousands of groups, made on the first run
    # and set aside, then deleted, on the second.
    with open(export, "w", newline="") as out:
        out.writelines(f"{i};b;c;d;e;n;;;G{i % 30000};\r\n" for i in range(RECORDS))

    holds = os.path.join(folder, "holds")
    os.mkdir(holds)
    env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(folder, "config"),
               TARVELIN_PAUSE=",".join(moment for moment, _ in MOMENTS), TARVELIN_PAUSE_DIR=holds)
    window = subprocess.Popen([program, export], env=env)
    try:
        app = application("Tarvelin", time.monotonic() + 20)
        # The file given is selected in the file list, which has the focus: Enter converts it,
        # and after the message the focus is back on it.
        main_window = xdotool("search", "--sync", "--onlyvisible", "--name", "^Tarvelin")
        xdotool("windowactivate", "--sync", main_window)
        time.sleep(0.5)
        check("first run", follow_a_run(app, holds))
        back_to(main_window)
        time.sleep(0.5)
        check("over 30 000 old group files", follow_a_run(app, holds))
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
