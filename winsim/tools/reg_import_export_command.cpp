// winsim reg export and import: a key tree to a registry file, and a registry file's keys into
// the registry, on the registry's own import and export.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "commands.h"
#include "core/host_files.h"
#include "reg_command.h"
#include "registry/cross_root_import.h"
#include "registry/registry_import_export.h"
#include "registry/registry_names.h"
#include "registry/registry_store.h"
#include "registry/registry_text.h"
#include "winsim/registry.h"

#include "host_handles.h"

namespace winsim::tools {

using registry::HiveRoot;

// Moves registry keys between the registry and a text file: one tree on the way out, keys of both
// roots on the way in. Export collects the tree, formats it in memory and asks about an existing
// file before it writes, so a failed read or a refusal leaves that file untouched. Import parses
// the whole file and sorts its keys by root before the registry is changed, then hands both lists
// over in a single call.
int Export(const Options& options, const std::wstring& file) {
    std::vector<registry::TextKey> keys;
    registry::KeyPath tree;
    registry::SplitKeyPath(options.subkey, tree);
    const core::Result exported = registry::ExportTree(options.Root(), tree, keys);
    if (!exported) {
        return Failure(exported, options);
    }
    std::string text;
    if (const core::Result formatted = registry::FormatRegistryText(keys, "\r\n", text);
        !formatted) {
        return PrintError("Cannot export " + Utf8(options.FullName(options.subkey)) + ": " +
                              formatted.cause() + ".",
                          1);
    }
    const std::string path = Utf8(file);
    struct stat existing;
    // lstat looks at the name itself, so even a link whose target is gone counts as existing and
    // brings up the question.
    if (lstat(path.c_str(), &existing) == 0 &&
        !Confirmed(options, L"File " + file + L" already exists. Overwrite it")) {
        return 1;
    }
    // Whole or not at all; a link standing at the file is replaced, not written through.
    const std::error_code written =
        core::WriteFile(path, registry::EncodeUtf16LeFile(text), core::Placement::Replace,
                        core::Durability::Synced);
    if (written) {
        return PrintError("Cannot write " + path + ": " + written.message() + ".", 1);
    }
    std::cout << kSuccess << std::endl;
    return 0;
}

int Import(const std::wstring& file) {
    const std::string path = Utf8(file);
    const FileDescriptor opened(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    std::vector<registry::TextKey> keys;
    std::size_t problemLine = 0;
    // A file that cannot be opened is given the same fault as one that cannot be read, so both end
    // in the one message below.
    const core::Result read = opened ? registry::ReadRegistryFile(opened.Get(), keys, problemLine)
                                     : core::Result(core::Fault::RegistryIoFailed);
    // Tested ahead of the general failure because no line is to blame here: after a failed open
    // problemLine is still 0.
    if (read == core::Fault::RegistryIoFailed) {
        return PrintError("Cannot read " + path + ".", 1);
    }
    if (!read) {
        return PrintError(path + ", line " + std::to_string(problemLine) + ": " + read.cause(), 1);
    }
    // HKEY_LOCAL_MACHINE's keys, then HKEY_CURRENT_USER's, each in the file's order.
    std::vector<registry::TextKey> keysOf[2];
    for (registry::TextKey& key : keys) {
        Options root;
        // Only the first path component is parsed, and it must be a root name alone, hence the
        // empty subkey. For HKEY_CURRENT_USER followed by Software, the front gives that root and
        // the key goes to keysOf[1]. The fresh Options on each pass keeps one key's root from
        // carrying over to the next.
        if (!ParseKey(key.path.front(), root) || !root.subkey.empty()) {
            return PrintError(path + ": the key " + Utf8(key.path.front()) +
                                  "... is not under HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER.",
                              1);
        }
        keysOf[root.root == HKEY_LOCAL_MACHINE ? 0 : 1].push_back(std::move(key));
    }
    HiveRoot failed = HiveRoot::LocalMachine;
    const core::Result imported =
        registry::ImportAllOrNothing(keysOf[0], keysOf[1], registry::Importer::User, failed);
    if (!imported) {
        Options options;
        // Failure reads the root from its options, and import has none from the command line, so
        // the root that failed is filled in here.
        options.root = failed == HiveRoot::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
        return Failure(imported, options);
    }
    std::cout << kSuccess << std::endl;
    return 0;
}

} // namespace winsim::tools
