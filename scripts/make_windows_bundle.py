#!/usr/bin/env python3
"""Makes the Windows release bundle: velmora-tarquent-<version>-windows-x64.zip and
SHA256SUMS beside it, in the output folder.

    make_windows_bundle.py --version 1.0.0 --source-dir . --output-dir OUT \\
        --program Velmora=Velmora.exe=Velmora.map --program Tarquent=Tarquent.exe=Tarquent.map \\
        [--epoch SECONDS] [--pkcs12 FILE | --cert FILE --key FILE] [--password-file FILE] \\
        [--timestamp-url URL]

The zip holds the two executables (signed with osslsigncode first when a PKCS#12 file or a
certificate and key is given), README.txt, LICENSE, CHANGELOG.md and THIRD-PARTY-NOTICES.txt
(made from the linker maps). It is reproducible: its entries come in a fixed order, each with
the time --epoch (the last commit's date), the same permissions and no owner, so two
bundles of one commit are byte-identical. No time-stamping server is reached unless
--timestamp-url is given.
"""

import argparse
import hashlib
import os
import shutil
import subprocess
import sys
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import third_party_notices  # noqa: E402

# The zip format's earliest time, for a build with no date to take.
ZIP_EPOCH = 315532800  # 1980-01-01


def sign(arguments, source, target, description):
    command = ["osslsigncode", "sign", "-h", "sha256", "-n", description]
    if arguments.pkcs12:
        command += ["-pkcs12", arguments.pkcs12]
    else:
        command += ["-certs", arguments.cert, "-key", arguments.key]
    if arguments.password_file:
        command += ["-readpass", arguments.password_file]
    if arguments.timestamp_url:
        command += ["-ts", arguments.timestamp_url]
    command += ["-in", source, "-out", target]
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL)


def write_zip(path, folder, names, epoch):
    stamp = time.gmtime(max(epoch, ZIP_EPOCH))[:6]
    with zipfile.ZipFile(path, "w") as bundle:
        for name in names:
            entry = zipfile.ZipInfo(name, date_time=stamp)
            entry.create_system = 3  # Unix, so that the permissions below are read
            entry.external_attr = 0o100644 << 16
            entry.compress_type = zipfile.ZIP_DEFLATED
            with open(os.path.join(folder, name), "rb") as data:
                bundle.writestr(entry, data.read(), compresslevel=9)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--version", required=True)
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("--output-dir", required=True)
    parser.add_argument("--program", action="append", required=True,
                        help="NAME=EXECUTABLE=LINKER_MAP")
    parser.add_argument("--epoch", default="")
    parser.add_argument("--pkcs12")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--password-file")
    parser.add_argument("--timestamp-url")
    arguments = parser.parse_args()
    if arguments.pkcs12 and (arguments.cert or arguments.key):
        parser.error("give either --pkcs12 or --cert and --key")
    if bool(arguments.cert) != bool(arguments.key):
        parser.error("--cert and --key go together")
    signing = bool(arguments.pkcs12 or arguments.cert)
    epoch = int(arguments.epoch) if arguments.epoch.isdigit() else ZIP_EPOCH
    # The bundle ships the changelog, which must say what this version is.
    with open(os.path.join(arguments.source_dir, "CHANGELOG.md"), encoding="utf-8") as changelog:
        if not any(line.startswith(f"## [{arguments.version}]") for line in changelog):
            print(f"CHANGELOG.md has no section \"## [{arguments.version}]\" for this version",
                  file=sys.stderr)
            return 1

    name = f"velmora-tarquent-{arguments.version}-windows-x64"
    os.makedirs(arguments.output_dir, exist_ok=True)
    staging = os.path.join(arguments.output_dir, name)
    shutil.rmtree(staging, ignore_errors=True)
    os.makedirs(staging)

    entries = []
    maps = []
    for program in arguments.program:
        program_name, executable, link_map = program.split("=", 2)
        target = os.path.join(staging, program_name + ".exe")
        if signing:
            sign(arguments, executable, target, program_name)
        else:
            shutil.copyfile(executable, target)
        entries.append(program_name + ".exe")
        maps.append(f"{program_name}={link_map}")

    with open(os.path.join(arguments.source_dir, "resources/release/README.txt"),
              encoding="utf-8") as template:
        readme = template.read().replace("@VERSION@", arguments.version)
    with open(os.path.join(staging, "README.txt"), "w", encoding="utf-8", newline="\r\n") as out:
        out.write(readme)
    for document in ("LICENSE", "CHANGELOG.md"):
        shutil.copyfile(os.path.join(arguments.source_dir, document),
                        os.path.join(staging, document))
    notices = os.path.join(staging, "THIRD-PARTY-NOTICES.txt")
    with open(notices, "w", encoding="utf-8") as out:
        saved, sys.stdout = sys.stdout, out
        try:
            status = third_party_notices.main(
                [os.path.join(arguments.source_dir, "resources/release/third_party")] + maps)
        finally:
            sys.stdout = saved
    if status != 0:
        return status
    entries += ["README.txt", "LICENSE", "CHANGELOG.md", "THIRD-PARTY-NOTICES.txt"]

    zip_path = os.path.join(arguments.output_dir, name + ".zip")
    write_zip(zip_path, staging, entries, epoch)
    with open(zip_path, "rb") as data:
        digest = hashlib.sha256(data.read()).hexdigest()
    with open(os.path.join(arguments.output_dir, "SHA256SUMS"), "w", encoding="ascii") as sums:
        sums.write(f"{digest}  {name}.zip\n")
    print(zip_path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
