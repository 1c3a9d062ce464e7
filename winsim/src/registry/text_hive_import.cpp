/*
 * Reads a root's registry from a .reg text file beside its database, and renames that file once it
 * is done with. ReadTextHive takes the file from bytes to decoded text to parsed keys and stops at
 * the first step that fails; a missing file is a success with found false. The rename is a
 * separate call, so the keys can be stored before the file loses its name.
 */
#include "registry/text_hive_import.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "core/case_rule.h"
#include "core/host_files.h"
#include "core/utf.h"
#include "host_handles.h"
#include "registry/registry_store.h"

namespace winsim::registry {
namespace {

std::filesystem::path TextHivePath(HiveRoot root) {
    // Beside the database, wherever the store keeps it (a new machine's registry is made in
    // a folder of its own).
    return DatabasePath(root).parent_path() /
           (root == HiveRoot::LocalMachine ? "HKLM.reg" : "HKCU.reg");
}

} // namespace

core::Result ReadTextHive(HiveRoot root, std::vector<TextKey>& keys, bool& found) {
    const std::filesystem::path path = TextHivePath(root);
    const auto broken = [](std::string cause) {
        return core::Result::Failure(core::Fault::RegistryCorrupt, std::move(cause));
    };
    struct stat status;
    // lstat does not follow a symbolic link, so a link counts as found and then fails the
    // regular-file test below.
    found = lstat(path.c_str(), &status) == 0;
    if (!found) {
        return core::Result::Success();
    }
    // O_NOFOLLOW also refuses a link put there after the lstat.
    const FileDescriptor file(
        S_ISREG(status.st_mode) ? open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC) : -1);
    std::string bytes;
    std::string text;
    if (!file || !core::ReadToEnd(file.Get(), bytes) || !DecodeRegistryFile(bytes, text)) {
        return broken(path.string() + ": the file cannot be read");
    }
    std::size_t line = 0;
    if (const core::Result parsed = ParseRegistryText(text, true, keys, line); !parsed) {
        return broken(path.string() + ", line " + std::to_string(line) + ": " + parsed.cause());
    }
    // By now keys is filled, so on this failure the caller must not use it.
    for (const TextKey& key : keys) {
        if (!core::NamesEqualIgnoringCase(key.path.front(), RootName(root))) {
            return broken(path.string() + ": a key is not under " +
                          core::EncodeUtf8(RootName(root)));
        }
    }
    return core::Result::Success();
}

// HKLM.reg becomes HKLM.reg.imported, a name TextHivePath never gives, so the next ReadTextHive
// finds nothing to import.
void SetTextHiveAside(HiveRoot root) {
    const std::filesystem::path text = TextHivePath(root);
    std::rename(text.c_str(), (text.string() + ".imported").c_str());
}

} // namespace winsim::registry
