#pragma once
// A snapshot's file: UTF-8 text, one record a line, fields separated by tabs, ending in a
// line that counts the records and hashes every byte before it, so a damaged or cut-off file
// is told from an intact one.
//
//   winsim snapshot 1
//   K <key path>
//   V <value name> <type> <data as hex; strings as UTF-16LE>
//   D <folder path>
//   F|L <file or link path> <size> <last-write time, ns> <FNV-1a hash, hex>
//   O <path of anything else> <last-write time, ns>
//   end <number of records> <FNV-1a hash of every line above, hex>
//
// In names and paths %, tab, CR and LF are written %XX, and a character that is no Unicode
// scalar value %uXXXXXXXX.

#include <string>
#include <string_view>

#include "machine_snapshot.h"

std::string FormatSnapshot(const MachineSnapshot& snapshot);

// Reads a snapshot's file, sorted. False, with what is wrong, for anything but an intact
// file of this format.
bool ParseSnapshot(std::string_view text, MachineSnapshot& snapshot, std::string& problem);
