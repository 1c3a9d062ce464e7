#pragma once
// The registry's text form, as the platform's registry editor exports it:
//
//     Windows Registry Editor Version 5.00
//
//     [HKEY_CURRENT_USER\Software\Example]
//     "Name"="text"
//     @=dword:0000002a
//
// Plain functions on text and lists of keys, touching no machine, so that tools and tests can
// call them directly. Parsing and formatting never recurse, whatever the depth of the input.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "winsim/base_types.h"

namespace winsim::registry {

inline constexpr std::string_view kRegistryTextHeader = "Windows Registry Editor Version 5.00";

struct TextValue {
    std::wstring name;   // empty for the default value
    bool remove = false; // "name"=-
    DWORD type = 0;
    std::vector<BYTE> data; // as stored: strings are UTF-16LE
};

struct TextKey {
    std::vector<std::wstring> path; // the full name: the root's name, then each key's
    bool remove = false;            // [-key]
    std::vector<TextValue> values;
};

// Reads UTF-8 text (with or without a byte-order mark, LF or CR LF line ends) into its keys
// in the order they appear. Names longer than the platform allows and keys deeper than 512
// levels below their root are refused. With complete set, the text must also end the way
// every writer of it ends it (a line end, and a blank line after the last key), so that a
// file cut at a line boundary inside a key is not taken for whole. Fails with InvalidData at
// the first problem found: its line (1-based) in problemLine, what is wrong as the cause.
core::Result ParseRegistryText(std::string_view text, bool complete, std::vector<TextKey>& keys,
                               std::size_t& problemLine);

// Writes keys as text with the given line end. Fails with InvalidName, the cause naming the
// key, when a name cannot be written so that it reads back the same (a line break in it, or a
// character that has no UTF-8 form).
core::Result FormatRegistryText(const std::vector<TextKey>& keys, std::string_view lineEnd,
                                std::string& text);

// A registry file's bytes as UTF-8: UTF-16LE with a byte-order mark, or UTF-8. False when a
// UTF-16 file has an odd number of bytes.
bool DecodeRegistryFile(std::string_view bytes, std::string& text);

// The most data one value of a file to import may hold: the project's bound (the platform
// documents none this small), generous for any installer; see docs/winsim.md.
inline constexpr std::size_t kMaxImportedValueBytes = std::size_t{128} << 20;

// Reads a registry file from descriptor a block at a time, UTF-16LE after a byte-order mark or
// else UTF-8, each logical line (with its continuation lines) parsed as ParseRegistryText
// parses it before the next is read, so that no more than one line is held as text. Beyond
// that, a line that holds a character the text cannot carry into a name or a string (a NUL, a
// surrogate without its pair), a line longer than a value of kMaxImportedValueBytes and the
// longest name take, and a value of more data than that are refused: InvalidData, the line
// in problemLine, what is wrong as the cause. RegistryIoFailed when the file cannot be read
// (or a UTF-16 file has an odd number of bytes).
core::Result ReadRegistryFile(int descriptor, std::vector<TextKey>& keys, std::size_t& problemLine);

// UTF-8 text as UTF-16LE with a byte-order mark, the way the export writes it.
std::string EncodeUtf16LeFile(std::string_view text);

} // namespace winsim::registry
