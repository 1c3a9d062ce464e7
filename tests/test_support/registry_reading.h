#pragma once
// Reading a value back through the registry functions, as a test checks what was written.

#include <string>
#include <utility>
#include <vector>

#include "platform.h"

// The REG_SZ value name of the key at path below root, or "<missing>" when the key or the
// value is not there or the value is of another type.
inline std::wstring StringValue(HKEY root, const std::wstring& path, const std::wstring& name) {
    wchar_t data[2048] = {};
    DWORD size = sizeof(data) - sizeof(wchar_t);
    DWORD type = 0;
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return L"<missing>";
    }
    const LONG read =
        RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(key);
    return read == ERROR_SUCCESS && type == REG_SZ ? std::wstring(data) : L"<missing>";
}

// The value names of the key at path below root, in the order the registry lists them; none
// when the key is not there.
inline std::vector<std::wstring> ValueNames(HKEY root, const std::wstring& path) {
    std::vector<std::wstring> names;
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return names;
    }
    for (DWORD index = 0;; ++index) {
        wchar_t name[1024];
        DWORD length = 1024;
        if (RegEnumValueW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS) {
            break;
        }
        names.emplace_back(name, length);
    }
    RegCloseKey(key);
    return names;
}

// The REG_SZ values in what `reg query KEY` printed, as (name, data), in its order.
inline std::vector<std::pair<std::string, std::string>>
QueriedStrings(const std::string& queryOutput) {
    std::vector<std::pair<std::string, std::string>> values;
    std::size_t start = 0;
    while (start < queryOutput.size()) {
        const std::size_t end = queryOutput.find('\n', start);
        const std::string line = queryOutput.substr(start, end - start);
        const std::size_t data = line.find("    REG_SZ    ");
        if (line.rfind("    ", 0) == 0 && data != std::string::npos) {
            values.emplace_back(line.substr(4, data - 4), line.substr(data + 14));
        }
        start = end == std::string::npos ? queryOutput.size() : end + 1;
    }
    return values;
}
