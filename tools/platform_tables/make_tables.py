#!/usr/bin/python3
"""Turns the output of read_platform_tables.exe into the tables of winsim's case rule
(winsim/src/core/case_rule.cpp) and code pages (winsim/src/core/code_pages.cpp).

    python3 make_tables.py tables.txt

Prints kPairs, kOneWay and the three ByteRun tables for pasting into those files. The pairs
come from the platform's uppercase function; the one-way mappings are the simple uppercase
mappings of the Unicode Character Database (Python's own copy) that it leaves out.
"""

import sys


def runs_of_pairs(upper):
    runs = []
    for c in sorted(upper):
        delta = upper[c] - c
        if runs:
            first, last, run_delta, stride = runs[-1]
            step = c - last
            if run_delta == delta and (stride == step or (first == last and step in (1, 2))):
                runs[-1] = [first, c, delta, step]
                continue
        runs.append([c, c, delta, 1])
    return runs


def runs_of_bytes(pairs):
    runs = []
    for c, byte in pairs:
        if runs:
            first, last, start, step = runs[-1]
            if c == last + 1:
                if first == last and byte in (start, start + 1):
                    runs[-1] = [first, c, start, byte - start]
                    continue
                if byte == start + (c - first) * step:
                    runs[-1] = [first, c, start, step]
                    continue
        runs.append([c, c, byte, 1])
    return runs


def simple_upper(c):
    text = chr(c).upper()
    return ord(text) if len(text) == 1 else c


def main(path):
    upper = {}
    pages = {1252: [], 1250: [], 1251: []}
    for line in open(path, encoding="ascii"):
        fields = line.split()
        c, u = int(fields[0], 16), int(fields[1], 16)
        if u != c:
            upper[c] = u
        for page, text in zip((1252, 1250, 1251), fields[2:5]):
            if c >= 0x80 and text != "3F":
                pages[page].append((c, int(text, 16)))
    one_way = {c: simple_upper(c) for c in range(0x80, 0x10000)
               if not 0xD800 <= c < 0xE000 and c not in upper and simple_upper(c) != c}
    print("kPairs:")
    for first, last, delta, stride in runs_of_pairs(upper):
        print(f"    {{0x{first:04X}, 0x{last:04X}, {delta}, {stride}}},")
    print("kOneWay:")
    for c, u in sorted(one_way.items()):
        print(f"    {{0x{c:04X}, 0x{u:04X}}},")
    for page, pairs in pages.items():
        print(f"code page {page}:")
        for first, last, byte, step in runs_of_bytes(pairs):
            print(f"    {{0x{first:04X}, 0x{last:04X}, 0x{byte:02X}, {step}}},")


if __name__ == "__main__":
    main(sys.argv[1])
