#!/usr/bin/env python3
"""Runs the command blocks of README.md and docs/*.md that a reader copies.

A recipe is a fenced block with a language tag right after an HTML comment
`<!-- recipe: NAME -->`, optionally with a kind in brackets:

  <!-- recipe: NAME -->                       sh: run as written by bash (errexit, pipefail)
  <!-- recipe: NAME (each VAR=A VAR=B) -->    sh: run once per value, the script's first
                                              `VAR=` line set to it (the one edit a reader makes)
  <!-- recipe: NAME (excerpt of FILE) -->     the block must stand verbatim in FILE, which
                                              the tests build and run (the installer examples)
  <!-- recipe: NAME (command lines on winsim) -->
                                              Pascal Script: every RunHelper(...) call's command
                                              line, run on new Windows 7 and 11 machines
  <!-- recipe: NAME (packages) -->            the apt-get lines name only packages of
                                              scripts/packages.sh, the build list whole

Each recipe runs in a temporary folder of its own (also its TMPDIR and HOME), with a
WINSIM_DIR of its own there and the built programs on PATH; `build/linux` in that folder
leads to the build under test. It never touches the default machine directory.

  run_recipes.py --source DIR --list
  run_recipes.py --source DIR --build DIR NAME
"""

import argparse
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile

MARKER = re.compile(r"^<!-- recipe: ([A-Za-z0-9_-]+)(?: \((.*)\))? -->\s*$")
FENCE = re.compile(r"^```([A-Za-z0-9_+-]+)\s*$")


class Recipe:
    def __init__(self, name, kind, language, text, document, line):
        self.name, self.kind, self.language = name, kind or "", language
        self.text, self.document, self.line = text, document, line


def documents(source):
    return [os.path.join(source, "README.md")] + sorted(
        glob.glob(os.path.join(source, "docs", "*.md")))


def read_recipes(source):
    recipes, names = [], set()
    for document in documents(source):
        with open(document, encoding="utf-8") as f:
            lines = f.read().split("\n")
        for number, line in enumerate(lines):
            marker = MARKER.match(line)
            if not marker:
                continue
            where = f"{os.path.relpath(document, source)}:{number + 1}"
            fence = FENCE.match(lines[number + 1]) if number + 1 < len(lines) else None
            if not fence:
                sys.exit(f"{where}: a recipe marker must stand right before a fenced block "
                         "with a language tag")
            end = lines.index("```", number + 2)
            name = marker.group(1)
            if name in names:
                sys.exit(f"{where}: a second recipe named {name}")
            names.add(name)
            recipes.append(Recipe(name, marker.group(2), fence.group(1),
                                  "\n".join(lines[number + 2:end]) + "\n", document, number + 1))
    return recipes


def recipe_environment(work, build):
    os.makedirs(os.path.join(work, "build"))
    os.symlink(os.path.abspath(build), os.path.join(work, "build", "linux"))
    for folder in ("tmp", "home", "machine"):
        os.makedirs(os.path.join(work, folder))
    env = dict(os.environ)
    for variable in ("XDG_DATA_HOME", "WINSIM_DEBUG", "WINSIM_ELEVATED"):
        env.pop(variable, None)
    programs = [os.path.join(build, "game_registration"),
                os.path.join(build, "firewall_exceptions"),
                os.path.join(build, "winsim", "tools")]
    env.update(TMPDIR=os.path.join(work, "tmp"), HOME=os.path.join(work, "home"),
               WINSIM_DIR=os.path.join(work, "machine"), LC_ALL="C.UTF-8",
               PATH=os.pathsep.join(programs + [env.get("PATH", "/usr/bin:/bin")]))
    return env


def run_shell(recipe, build, text):
    with tempfile.TemporaryDirectory(prefix=f"recipe-{recipe.name}-") as work:
        env = recipe_environment(work, build)
        script = os.path.join(work, "recipe.sh")
        with open(script, "w", encoding="utf-8") as f:
            f.write(text)
        result = subprocess.run(["bash", "-e", "-o", "pipefail", script], cwd=work, env=env,
                                timeout=300)
        return result.returncode == 0


def run_each(recipe, build):
    ok = True
    for assignment in recipe.kind.split()[1:]:
        variable, value = assignment.split("=", 1)
        pattern = re.compile(rf"^{re.escape(variable)}=\S*", re.M)
        if not pattern.search(recipe.text):
            print(f"no line starting {variable}= in the recipe", file=sys.stderr)
            return False
        print(f"== {recipe.name} with {assignment}", flush=True)
        edited = pattern.sub(lambda _: f"{variable}={value}", recipe.text, count=1)
        if not run_shell(recipe, build, edited):
            print(f"FAILED: {recipe.name} with {assignment}", file=sys.stderr)
            ok = False
    return ok


def check_excerpt(recipe, source):
    path = recipe.kind[len("excerpt of "):]
    with open(os.path.join(source, path), encoding="utf-8") as f:
        if recipe.text in f.read():
            print(f"{recipe.name}: the block stands verbatim in {path}")
            return True
    print(f"{recipe.name}: the block is not a verbatim part of {path}:\n{recipe.text}",
          file=sys.stderr)
    return False


def check_packages(recipe, source):
    lists = subprocess.run(
        ["bash", "-c", 'source scripts/packages.sh; echo "${build_packages[*]}";'
         ' echo "${build_packages[*]} ${test_packages[*]}"'],
        cwd=source, capture_output=True, text=True, check=True).stdout.split("\n")
    build_list, known = set(lists[0].split()), set(lists[1].split())
    named = set()
    for line in recipe.text.split("\n"):
        words = line.split("#", 1)[0].split()
        if words[:2] == ["apt-get", "install"]:
            named.update(word for word in words[2:] if not word.startswith("-"))
    unknown, missing = named - known, build_list - named
    if unknown:
        print(f"not in scripts/packages.sh: {' '.join(sorted(unknown))}", file=sys.stderr)
    if missing:
        print(f"build packages not named: {' '.join(sorted(missing))}", file=sys.stderr)
    return not unknown and not missing


def pascal_calls(text, game):
    """The (helper, command line) of each RunHelper call, with Game set to `game`."""
    token = re.compile(r"\s*(?:'((?:[^']|'')*)'|(Game)\b|(\+))")
    calls = []
    for call in re.finditer(r"RunHelper\('([^']+)',", text):
        position, parts = call.end(), []
        while True:
            match = token.match(text, position)
            if not match:
                break
            if match.group(1) is not None:
                parts.append(match.group(1).replace("''", "'"))
            elif match.group(2):
                parts.append(game)
            position = match.end()
        if not re.match(r"\s*\)", text[position:]):
            raise ValueError(f"cannot read the command line at: {text[call.start():position + 20]}")
        calls.append((call.start(), call.group(1), "".join(parts)))
    return calls


def windows_arguments(line):
    """Splits a command line's arguments as the Windows C runtime does."""
    arguments, i, n = [], 0, len(line)
    while True:
        while i < n and line[i] in " \t":
            i += 1
        if i >= n:
            return arguments
        argument, quoted = "", False
        while i < n and (quoted or line[i] not in " \t"):
            if line[i] == "\\":
                count = len(line[i:]) - len(line[i:].lstrip("\\"))
                if i + count < n and line[i + count] == '"':
                    argument += "\\" * (count // 2)
                    i += count
                    if count % 2:
                        argument += '"'
                        i += 1
                else:
                    argument += "\\" * count
                    i += count
            elif line[i] == '"':
                if quoted and i + 1 < n and line[i + 1] == '"':
                    argument += '"'
                    i += 2
                else:
                    quoted = not quoted
                    i += 1
            else:
                argument += line[i]
                i += 1
        arguments.append(argument)


def run_pascal(recipe, build, sample_game):
    folder = "C:\\Program Files\\L'Éditeur\\Lanternfall"
    game = folder + "\\Game.exe"
    programs = {"Velmora.exe": os.path.join(build, "game_registration", "Velmora"),
                "Tarquent.exe": os.path.join(build, "firewall_exceptions", "Tarquent")}
    winsim = os.path.join(build, "winsim", "tools", "winsim")
    uninstall_from = recipe.text.find("procedure CurUninstallStepChanged")
    calls = pascal_calls(recipe.text, game)
    if uninstall_from < 0 or not any(p < uninstall_from for p, _, _ in calls) or \
            not any(p > uninstall_from for p, _, _ in calls):
        print("the snippet needs RunHelper calls for the install and in "
              "CurUninstallStepChanged", file=sys.stderr)
        return False
    ok = True
    for version in ("7", "11"):
        with tempfile.TemporaryDirectory(prefix=f"recipe-{recipe.name}-") as work:
            env = recipe_environment(work, build)

            def run(*arguments, check=True):
                result = subprocess.run(list(arguments), env=env, capture_output=True)
                if check and result.returncode != 0:
                    raise RuntimeError(f"{arguments}: exit code {result.returncode}: "
                                       f"{result.stdout.decode(errors='replace')}"
                                       f"{result.stderr.decode(errors='replace')}")
                return result

            def run_steps(steps):
                # Each step must take its command line and report no failure.
                passed = True
                for _, helper, line in steps:
                    arguments = windows_arguments(line)
                    print(f"Windows {version}: {helper} {arguments}", flush=True)
                    result = run(programs[helper], *arguments, check=False)
                    if result.returncode != 0 or result.stderr:
                        print(f"FAILED: exit code {result.returncode}, standard error: "
                              f"{result.stderr.decode(errors='replace')}", file=sys.stderr)
                        passed = False
                return passed

            run(winsim, "init", "--windows", version, "--acp", "65001")
            run(winsim, "snapshot", "before")
            host_game = run(winsim, "path", game).stdout.decode().strip()
            os.makedirs(os.path.dirname(host_game))
            shutil.copy(sample_game, host_game)
            ok = run_steps(c for c in calls if c[0] < uninstall_from) and ok
            key = ("Games" if version == "7" else "GamesToFindOnWindowsUpgrade")
            query = run(winsim, "reg", "query",
                        "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\GameUX\\" + key,
                        "/s", check=False)
            if game not in query.stdout.decode(errors="replace"):
                print(f"FAILED: Windows {version}: the game is not registered", file=sys.stderr)
                ok = False
            ok = run_steps(c for c in calls if c[0] > uninstall_from) and ok
            # The uninstaller then deletes the files and the folders it made.
            shutil.rmtree(os.path.dirname(os.path.dirname(host_game)))
            diff = run(winsim, "diff", "before", check=False)
            if diff.returncode != 0:
                print(f"FAILED: Windows {version}: the uninstall left this behind:\n"
                      f"{diff.stdout.decode(errors='replace')}", file=sys.stderr)
                ok = False
    return ok


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--build")
    parser.add_argument("--sample-game")
    parser.add_argument("--list", action="store_true")
    parser.add_argument("name", nargs="?")
    options = parser.parse_args()
    recipes = read_recipes(options.source)
    if options.list:
        print("\n".join(recipe.name for recipe in recipes))
        return 0
    recipe = next((r for r in recipes if r.name == options.name), None)
    if recipe is None:
        sys.exit(f"no recipe named {options.name}")
    print(f"{recipe.name}: {os.path.relpath(recipe.document, options.source)}:{recipe.line}",
          flush=True)
    if recipe.kind.startswith("excerpt of "):
        ok = check_excerpt(recipe, options.source)
    elif recipe.kind == "packages":
        ok = check_packages(recipe, options.source)
    elif recipe.kind == "command lines on winsim":
        ok = run_pascal(recipe, options.build, options.sample_game)
    elif recipe.kind.startswith("each "):
        ok = run_each(recipe, options.build)
    elif recipe.kind == "" and recipe.language in ("sh", "bash"):
        ok = run_shell(recipe, options.build, recipe.text)
    else:
        sys.exit(f"{recipe.name}: no way to run a {recipe.language} block of kind "
                 f"'{recipe.kind}'")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
