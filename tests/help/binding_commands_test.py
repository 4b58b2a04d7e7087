#!/usr/bin/python3
"""The commands README.md and help/hotkeys.html give for binding keys to Tovrix's command line on
desktops without the GlobalShortcuts portal, run as a user runs them: the GNOME gsettings loop
against GNOME's installed schemas (twice, beside a custom shortcut the user had already), and the
sway bindsym lines given to a real sway (scripts/wlsession sway). Both documents give the same.

usage: scripts/wlsession sway -- binding_commands_test.py REPOSITORY
"""
import html
import os
import re
import subprocess
import sys
import tempfile

repo = sys.argv[1]
readme = open(os.path.join(repo, "README.md"), encoding="utf-8").read()
page = html.unescape(open(os.path.join(repo, "help/hotkeys.html"), encoding="utf-8").read())
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED:", what)


def block_after(text, marker, fence):
    """The first code block after marker: ```sh ... ``` in the README, <pre> ... </pre> in the page."""
    start = text.index(marker)
    if fence == "md":
        m = re.compile(r"```[a-z]*\n(.*?)```", re.S).search(text, start)
    else:
        m = re.compile(r"<pre>\n(.*?)</pre>", re.S).search(text, start)
    return m.group(1)


SCHEMA = "org.gnome.settings-daemon.plugins.media-keys"
BASE = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings"
COMMANDS = {"desktop": "F11", "window": "F12", "area": "F10", "hot": "F9", "record": "F8",
            "stop": "F7"}

gnome = block_after(readme, "GNOME (Settings", "md")
check(gnome.strip() == block_after(page, '<h3 id="gnome">', "html").strip(),
      "README and the help page give different gsettings commands")
sway = block_after(readme, "sway: add to", "md")
check(sway.strip() == block_after(page, '<h3 id="sway">', "html").strip(),
      "README and the help page give different sway lines")

# GNOME: a settings store of its own, with one custom shortcut the user made before.
with tempfile.TemporaryDirectory() as config:
    env = dict(os.environ, GSETTINGS_BACKEND="keyfile", XDG_CONFIG_HOME=config)

    def gsettings(*words):
        done = subprocess.run(["gsettings", *words], env=env, capture_output=True, text=True)
        check(done.returncode == 0, "gsettings %s: %s" % (" ".join(words), done.stderr.strip()))
        return done.stdout.strip()

    mine = "['%s/custom0/']" % BASE
    gsettings("set", SCHEMA, "custom-keybindings", mine)
    for run in (1, 2):  # the README says it can be run again
        done = subprocess.run(["sh", "-e", "-c", gnome], env=env, capture_output=True, text=True)
        check(done.returncode == 0, "the gsettings commands failed (run %d): %s" % (run, done.stderr))
    listed = gsettings("get", SCHEMA, "custom-keybindings")
    wanted = [BASE + "/custom0/"] + ["%s/tovrix-%s/" % (BASE, c) for c in COMMANDS]
    check(listed == "[%s]" % ", ".join("'%s'" % p for p in wanted),
          "the custom shortcuts listed are %s" % listed)
    for command, key in COMMANDS.items():
        path = "%s.custom-keybinding:%s/tovrix-%s/" % (SCHEMA, BASE, command)
        check(gsettings("get", path, "command") == "'tovrix --%s'" % command, command + " command")
        check(gsettings("get", path, "binding") == "'<Control>%s'" % key, command + " binding")

    # The one key by hand, on a fresh store.
    gsettings("reset", SCHEMA, "custom-keybindings")
    lines = [l for l in readme[readme.index("One key by hand"):].split("```")[1].splitlines()
             if l.startswith("gsettings")]
    check(len(lines) == 4, "the one-key example has %d gsettings lines" % len(lines))
    for line in lines:
        done = subprocess.run(["sh", "-e", "-c", line], env=env, capture_output=True, text=True)
        check(done.returncode == 0, "%s: %s" % (line, done.stderr.strip()))
    path = "%s.custom-keybinding:%s/tovrix-desktop/" % (SCHEMA, BASE)
    check(gsettings("get", path, "command") == "'tovrix --desktop'", "the one key's command")
    check(gsettings("get", SCHEMA, "custom-keybindings") == "['%s/tovrix-desktop/']" % BASE,
          "the one key's list")

# sway: each line as the config has it, given to the running sway, which parses it as its config.
bindings = [l for l in sway.splitlines() if l.strip()]
check(len(bindings) == 6, "%d sway lines, not six" % len(bindings))
for command, key in COMMANDS.items():
    check("bindsym Ctrl+%s exec tovrix --%s" % (key, command) in bindings, "no sway line for " + command)
for line in bindings:
    done = subprocess.run(["swaymsg", line], capture_output=True, text=True)
    check(done.returncode == 0, "sway refused %r: %s" % (line, done.stdout.strip()))

print("%d failures" % len(failures))
sys.exit(1 if failures else 0)
