#!/usr/bin/python3
"""Checks what the built Windows executables carry and what they need to run.

    check_pe.py [--version X.Y.Z] Velmora=path/to/Velmora.exe Tarquent=path/to/Tarquent.exe

For each program: a 64-bit console executable; the icon group named IDI_APP with one
48, one 32 and one 16 pixel image, each 8 bits per pixel; the version block at the
project's version (X.Y.Z.0, 1.0.0.0 without --version) in its fixed part and its strings,
with the program's own name strings and a copyright naming the licence; one application
manifest that runs the program as invoker without UI access; imports from system DLLs
only, so the executable runs on a bare Windows; and no debug sections (.debug_*), which a
release executable leaves out. Prints every failure and exits with 1 when
there was one.
"""

import struct
import sys
import xml.etree.ElementTree as ElementTree

import pefile

RT_ICON = 3
RT_GROUP_ICON = 14
RT_VERSION = 16
RT_MANIFEST = 24

ICON_SIZES = (48, 32, 16)

# DLLs that every Windows installation has. The C and C++ runtimes of the compiler
# (libstdc++, libgcc, libwinpthread) are not among them: they are linked in statically.
SYSTEM_DLLS = {
    "advapi32.dll", "bcrypt.dll", "comctl32.dll", "comdlg32.dll", "crypt32.dll",
    "gdi32.dll", "kernel32.dll", "kernelbase.dll", "msvcrt.dll", "ntdll.dll", "ole32.dll",
    "oleaut32.dll", "rpcrt4.dll", "shell32.dll", "shlwapi.dll", "ucrtbase.dll",
    "user32.dll", "userenv.dll", "version.dll", "ws2_32.dll",
}


def is_system_dll(name):
    name = name.lower()
    # The universal C runtime's API sets are part of the system, too.
    return name in SYSTEM_DLLS or name.startswith("api-ms-win-crt-")


def resource_type(pe, type_id):
    if not hasattr(pe, "DIRECTORY_ENTRY_RESOURCE"):
        return []
    for entry in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if entry.id == type_id:
            return entry.directory.entries
    return []


def resource_data(pe, entry):
    """The data of a resource name entry's only language."""
    languages = entry.directory.entries
    if len(languages) != 1:
        return None
    data = languages[0].data.struct
    return pe.get_data(data.OffsetToData, data.Size)


def check_subsystem(pe, fail):
    if pe.FILE_HEADER.Machine != pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_AMD64"]:
        fail("not a 64-bit x86 executable")
    if pe.OPTIONAL_HEADER.Subsystem != pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_CUI"]:
        fail("not a console program")


def check_icons(pe, fail):
    groups = [e for e in resource_type(pe, RT_GROUP_ICON)
              if e.name is not None and str(e.name) == "IDI_APP"]
    if len(groups) != 1:
        fail("no icon group named IDI_APP (by string name)")
        return
    group = resource_data(pe, groups[0])
    if group is None or len(group) < 6:
        fail("icon group IDI_APP is not one well-formed resource")
        return
    reserved, kind, count = struct.unpack_from("<HHH", group, 0)
    if reserved != 0 or kind != 1 or len(group) != 6 + 14 * count:
        fail("icon group IDI_APP has a bad header")
        return
    icons = {e.id: e for e in resource_type(pe, RT_ICON) if e.id is not None}
    sizes = []
    for i in range(count):
        width, height, colours, _, planes, bits, length, icon_id = struct.unpack_from(
            "<BBBBHHIH", group, 6 + 14 * i)
        size = width or 256
        sizes.append(size)
        where = f"icon group IDI_APP image {i + 1} ({size} pixels)"
        if width != height:
            fail(f"{where} is not square: {width} x {height}")
        if bits != 8 or colours != 0:
            fail(f"{where} is listed with {bits} bits per pixel, {colours} colours; "
                 "expected 8 bits, a 256-colour palette")
        if icon_id not in icons:
            fail(f"{where} names icon {icon_id}, which is missing")
            continue
        image = resource_data(pe, icons[icon_id])
        if image is None or len(image) != length or len(image) < 40:
            fail(f"{where}: icon {icon_id} does not match its group entry")
            continue
        header_size, dib_width, dib_height, _, dib_bits, compression, _, _, _, used = (
            struct.unpack_from("<IiiHHIIiiI", image, 0))
        if header_size != 40 or compression != 0:
            fail(f"{where}: icon {icon_id} is not an uncompressed palette bitmap")
        if (dib_width, dib_height) != (size, 2 * size):
            fail(f"{where}: the bitmap is {dib_width} x {dib_height // 2} pixels")
        if dib_bits != 8 or used not in (0, 256):
            fail(f"{where}: the bitmap has {dib_bits} bits per pixel, {used} colours")
        stride = (size + 3) & ~3
        mask_stride = ((size + 31) // 32) * 4
        if len(image) != 40 + 256 * 4 + (stride + mask_stride) * size:
            fail(f"{where}: the bitmap's length does not fit its size")
    if sorted(sizes) != sorted(ICON_SIZES):
        fail(f"icon group IDI_APP has images of {sizes} pixels; expected {list(ICON_SIZES)}")


def check_version(pe, name, version, fail):
    if not hasattr(pe, "VS_FIXEDFILEINFO") or not pe.VS_FIXEDFILEINFO:
        fail("no version block")
        return
    fixed = pe.VS_FIXEDFILEINFO[0]
    numbers = [int(n) for n in version.split(".")]
    expected_ms, expected_ls = (numbers[0] << 16) | numbers[1], (numbers[2] << 16) | numbers[3]
    for what, ms, ls in (("file", fixed.FileVersionMS, fixed.FileVersionLS),
                         ("product", fixed.ProductVersionMS, fixed.ProductVersionLS)):
        if (ms, ls) != (expected_ms, expected_ls):
            shown = f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}"
            fail(f"fixed {what} version is {shown}; expected {version}")
    strings = {}
    for info in getattr(pe, "FileInfo", []):
        for block in info:
            for table in getattr(block, "StringTable", []):
                for key, value in table.entries.items():
                    strings[key.decode("utf-8", "replace")] = value.decode("utf-8", "replace")
    expected = {
        "FileVersion": version,
        "ProductVersion": version,
        "ProductName": name,
        "InternalName": name,
        "OriginalFilename": name + ".exe",
    }
    for key, value in expected.items():
        if strings.get(key) != value:
            fail(f"version string {key} is {strings.get(key)!r}; expected {value!r}")
    for key in ("CompanyName", "LegalCopyright", "FileDescription"):
        if not strings.get(key, "").strip():
            fail(f"version string {key} is missing or empty")
    if "zlib License" not in strings.get("LegalCopyright", ""):
        fail("version string LegalCopyright does not name the zlib License")


def check_manifest(pe, fail):
    manifests = resource_type(pe, RT_MANIFEST)
    if [e.id for e in manifests] != [1]:
        fail(f"expected one manifest with id 1; found ids {[e.id or e.name for e in manifests]}")
    ours = [e for e in manifests if e.id == 1]
    if not ours:
        return
    text = resource_data(pe, ours[0])
    if text is None:
        fail("manifest 1 is not one resource")
        return
    try:
        root = ElementTree.fromstring(text)
    except ElementTree.ParseError as error:
        fail(f"manifest is not well-formed XML: {error}")
        return
    levels = [e for e in root.iter() if e.tag.rsplit("}", 1)[-1] == "requestedExecutionLevel"]
    if len(levels) != 1:
        fail(f"manifest has {len(levels)} requestedExecutionLevel elements; expected one")
        return
    level = levels[0].get("level")
    ui_access = levels[0].get("uiAccess")
    if level != "asInvoker":
        fail(f"manifest asks for execution level {level!r}; expected 'asInvoker'")
    if ui_access != "false":
        fail(f"manifest asks for uiAccess {ui_access!r}; expected 'false'")


def check_imports(pe, fail):
    pe.parse_data_directories(directories=[
        pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_IMPORT"],
        pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT"],
    ])
    names = [d.dll.decode("ascii", "replace") for d in getattr(pe, "DIRECTORY_ENTRY_IMPORT", [])]
    names += [d.dll.decode("ascii", "replace")
              for d in getattr(pe, "DIRECTORY_ENTRY_DELAY_IMPORT", [])]
    if not names:
        fail("imports nothing at all")
    for dll in names:
        if not is_system_dll(dll):
            fail(f"imports {dll}, which is not a system DLL")
    return names


def section_name(pe, section):
    """The section's name; a name longer than eight characters (as every .debug_* name is)
    is written as /offset into the COFF string table that follows the symbol table."""
    name = section.Name.rstrip(b"\0").decode("ascii", "replace")
    if name.startswith("/") and name[1:].isdigit():
        header = pe.FILE_HEADER
        table = header.PointerToSymbolTable + header.NumberOfSymbols * 18
        start = table + int(name[1:])
        end = pe.__data__.find(b"\0", start)
        if header.PointerToSymbolTable and 0 < start < len(pe.__data__) and end > start:
            return pe.__data__[start:end].decode("ascii", "replace")
    return name


def check_stripped(pe, fail):
    names = [section_name(pe, section) for section in pe.sections]
    debug = [name for name in names if name.startswith(".debug")]
    if debug:
        fail(f"carries {len(debug)} debug sections ({', '.join(debug)})")


def check(name, path, version):
    failures = []

    def fail(text):
        failures.append(text)

    try:
        pe = pefile.PE(path)
    except (OSError, pefile.PEFormatError) as error:
        return [f"cannot read {path}: {error}"]
    check_subsystem(pe, fail)
    check_icons(pe, fail)
    check_version(pe, name, version, fail)
    check_manifest(pe, fail)
    dlls = check_imports(pe, fail)
    check_stripped(pe, fail)
    if not failures:
        print(f"{name}: {path}: icon IDI_APP 48/32/16 at 8 bits, version {version}, "
              f"asInvoker manifest, imports {', '.join(sorted(dlls, key=str.lower))}, "
              "no debug sections")
    return failures


def main(arguments):
    version = "1.0.0.0"
    if len(arguments) >= 2 and arguments[0] == "--version":
        version = arguments[1] + ".0"
        arguments = arguments[2:]
    if (not arguments or any("=" not in a for a in arguments)
            or len(version.split(".")) != 4
            or not all(n.isdigit() for n in version.split("."))):
        print(__doc__, file=sys.stderr)
        return 2
    failed = False
    for argument in arguments:
        name, path = argument.split("=", 1)
        for failure in check(name, path, version):
            print(f"{name}: {failure}", file=sys.stderr)
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
