#!/usr/bin/env python3
"""Writes THIRD-PARTY-NOTICES.txt for the Windows executables from their linker maps.

    third_party_notices.py NOTICES_DIR Velmora=Velmora.map Tarquent=Tarquent.map > OUT

Every object file and archive member that a map shows linked in from outside the project
is matched to a component of the toolchain; each component found gets its notice from
NOTICES_DIR/<component>.txt, with the executables that contain it. A file that matches no
component is an error, so that nothing of others is shipped without its notice.
"""

import os
import re
import sys

# In the order the notices are written.
COMPONENTS = {
    "mingw-w64-runtime": "the mingw-w64 runtime",
    "gdtoa": "gdtoa (in the mingw-w64 runtime)",
    "winpthreads": "winpthreads (in the mingw-w64 runtime)",
    "gcc-runtime": "the GCC runtime libraries (libstdc++, libgcc)",
}

# The GCC runtime's archives and objects, in the compiler's own library folder.
GCC_RUNTIME_FILES = {"libstdc++.a", "libgcc.a", "libgcc_eh.a", "libssp.a", "crtbegin.o",
                     "crtend.o"}
# The runtime's members built from gdtoa's sources (and its printf, which carries gdtoa's
# notice too).
GDTOA_MEMBERS = {
    "arithchk", "dmisc", "dtoa", "g__fmt", "g_dfmt", "g_ffmt", "g_xfmt", "gdtoa", "gethex",
    "gmisc", "hd_init", "hexnan", "misc", "qnan", "smisc", "strtodg", "strtodnrp", "strtopx",
    "sum", "ulp", "mingw_pformat",
}

MEMBER = re.compile(r"^(\S+\.a)\(([^)]+)\)")
LOADED = re.compile(r"^LOAD (\S+\.o)$")


def linked_files(map_text):
    """(path, member) of each archive member linked in, and (path, None) of each object."""
    files = set()
    for line in map_text.splitlines():
        member = MEMBER.match(line)
        if member:
            files.add((os.path.normpath(member.group(1)), member.group(2)))
            continue
        loaded = LOADED.match(line)
        if loaded:
            files.add((os.path.normpath(loaded.group(1)), None))
    return files


def components_of(path, member):
    """The components a linked file belongs to; [] for the project's own, None if unknown."""
    if not os.path.isabs(path):
        return []  # the project's own archives and objects, named relative to the build
    folder, name = os.path.split(path)
    if name in ("libpthread.a", "libwinpthread.a"):
        return ["winpthreads"]
    if folder.endswith("/x86_64-w64-mingw32/lib"):
        stem = re.sub(r"^lib64_libmingwex_a-", "", os.path.splitext(member or "")[0])
        if name == "libmingwex.a" and stem in GDTOA_MEMBERS:
            return ["mingw-w64-runtime", "gdtoa"]
        return ["mingw-w64-runtime"]
    if "/lib/gcc/x86_64-w64-mingw32/" in folder and name in GCC_RUNTIME_FILES:
        return ["gcc-runtime"]
    return None


def main(arguments):
    if len(arguments) < 2 or any("=" not in a for a in arguments[1:]):
        print(__doc__, file=sys.stderr)
        return 2
    notices_dir = arguments[0]
    found = {}  # component -> executables
    unknown = []
    for argument in arguments[1:]:
        program, map_path = argument.split("=", 1)
        with open(map_path, encoding="utf-8", errors="replace") as map_file:
            files = linked_files(map_file.read())
        for path, member in sorted(files, key=lambda f: (f[0], f[1] or "")):
            components = components_of(path, member)
            if components is None:
                unknown.append(f"{program}: {path}" + (f"({member})" if member else ""))
                continue
            for component in components:
                found.setdefault(component, set()).add(program + ".exe")
    if unknown:
        for line in sorted(set(unknown)):
            print(f"linked from no known component: {line}", file=sys.stderr)
        return 1
    programs = [a.split("=", 1)[0] + ".exe" for a in arguments[1:]]
    out = sys.stdout
    out.write("Third-party components in " + " and ".join(programs) + "\n")
    out.write("=" * (len("Third-party components in ") + len(" and ".join(programs))) + "\n\n")
    out.write("The executables are linked statically: they contain these parts of the\n"
              "toolchain they were built with (as its linker map lists them), under the\n"
              "notices below.\n\n")
    for component, title in COMPONENTS.items():
        if component in found:
            out.write(f"- {title}: {', '.join(sorted(found[component]))}\n")
    for component in COMPONENTS:
        if component not in found:
            continue
        with open(os.path.join(notices_dir, component + ".txt"), encoding="utf-8") as notice:
            out.write("\n\n" + notice.read())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
