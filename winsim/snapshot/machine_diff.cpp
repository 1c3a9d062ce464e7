/*
 * Compares two states of a machine and prints the differences as text or JSON. Registry keys,
 * values and files are each sorted by name, so one merge walk finds what was removed, added or
 * paired, and records whose names differ only in case are matched as a group. CompareMachines
 * works on two snapshots in memory and its diff points into them. StreamedFileComparison does the
 * same for files that arrive one by one, reading the older snapshot only as far as needed and
 * copying the records it reports into the diff. Its calls must follow name order and end with
 * Finish.
 */
#include "machine_diff.h"

#include <cstdio>
#include <ctime>
#include <ostream>

#include "core/utf.h"
#include "registry/value_data.h"
#include "registry_value_text.h"

namespace winsim::snapshot {

namespace {

// ---- Matching ----

const std::string& GetName(const RegistryValueRecord& value) {
    // The three overloads give Merge and PairOneName one way to reach a record's sort name,
    // whichever field holds it.
    return value.name;
}
const std::string& GetName(const RegistryKeyRecord& key) {
    return key.path;
}
const std::string& GetName(const FileRecord& file) {
    return file.path;
}

// Pairs the records of one name (equal in name order, so the same item, names comparing
// without regard to case) before and after. Where the host holds several names equal but for
// case, the exactly equal ones pair first; one left on each side pair too.
template <typename Record, typename Removed, typename Added, typename Paired>
void PairOneName(const std::vector<const Record*>& before, const std::vector<const Record*>& after,
                 Removed removed, Added added, Paired paired) {
    // The usual case needs no search. The two names may still differ in case, which the paired
    // callback then sees as a rename.
    if (before.size() == 1 && after.size() == 1) {
        paired(*before[0], *after[0]);
        return;
    }
    std::vector<bool> used(after.size(), false);
    std::vector<const Record*> unpaired;
    for (const Record* old : before) {
        bool found = false;
        for (std::size_t b = 0; b < after.size() && !found; ++b) {
            // A record of the later side is used at most once, so two older names cannot both pair
            // with it.
            if (!used[b] && GetName(*old) == GetName(*after[b])) {
                used[b] = true;
                found = true;
                paired(*old, *after[b]);
            }
        }
        if (!found) {
            unpaired.push_back(old);
        }
    }
    std::vector<const Record*> unpairedAfter;
    for (std::size_t b = 0; b < after.size(); ++b) {
        if (!used[b]) {
            unpairedAfter.push_back(after[b]);
        }
    }
    // With "Foo" and "foo" before and "foo" and "FOO" after, the two "foo" pair first, which
    // leaves "Foo" and "FOO" to pair as a rename. With more left over on either side there is no
    // telling which became which, so they are reported as removed and added.
    if (unpaired.size() == 1 && unpairedAfter.size() == 1) {
        paired(*unpaired[0], *unpairedAfter[0]);
    } else {
        for (const Record* record : unpaired) {
            removed(*record);
        }
        for (const Record* record : unpairedAfter) {
            added(*record);
        }
    }
}

// Walks two sorted lists side by side.
template <typename Record, typename Removed, typename Added, typename Paired>
void Merge(const std::vector<Record>& before, const std::vector<Record>& after, Removed removed,
           Added added, Paired paired) {
    // Both lists must be sorted by CompareNames, or equal names pass each other and show up as
    // removed and added. For a, c before and b, c after, the walk reports a removed, b added and c
    // paired.
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < before.size() || j < after.size()) {
        // A list that has run out counts as greater than the other, so the rest of the other list
        // drains through removed or added without an index past the end.
        const int order = i == before.size()  ? 1
                          : j == after.size() ? -1
                                              : CompareNames(GetName(before[i]), GetName(after[j]));
        if (order < 0) {
            removed(before[i++]);
        } else if (order > 0) {
            added(after[j++]);
        } else {
            // Names equal but for case stand next to each other in the order, so the whole run is
            // gathered on both sides before pairing. Pairing them one at a time would match by
            // position instead of by exact name.
            std::vector<const Record*> beforeGroup = {&before[i++]};
            std::vector<const Record*> afterGroup = {&after[j++]};
            while (i < before.size() &&
                   CompareNames(GetName(before[i]), GetName(*beforeGroup[0])) == 0) {
                beforeGroup.push_back(&before[i++]);
            }
            while (j < after.size() &&
                   CompareNames(GetName(after[j]), GetName(*afterGroup[0])) == 0) {
                afterGroup.push_back(&after[j++]);
            }
            PairOneName(beforeGroup, afterGroup, removed, added, paired);
        }
    }
}

// Gives the part after the last backslash, or the whole path when there is none: "Software\Foo"
// gives "Foo". The result is a view into the path, so the path must outlive it.
std::string_view LastName(const std::string& path) {
    const std::size_t slash = path.rfind('\\');
    return slash == std::string::npos ? std::string_view(path)
                                      : std::string_view(path).substr(slash + 1);
}

void CompareValues(const RegistryKeyRecord& before, const RegistryKeyRecord& after,
                   std::vector<ValueChange>& changes) {
    Merge(
        before.values, after.values,
        [&](const RegistryValueRecord& value) {
            changes.push_back({Change::Removed, &value, nullptr});
        },
        [&](const RegistryValueRecord& value) {
            changes.push_back({Change::Added, nullptr, &value});
        },
        [&](const RegistryValueRecord& old, const RegistryValueRecord& now) {
            // The names are equal but for case by now, so a difference here is a change of case,
            // reported even when type and data stay the same.
            if (old.name != now.name || old.type != now.type || old.data != now.data) {
                changes.push_back({Change::Changed, &old, &now});
            }
        });
}

void CompareRegistry(const MachineSnapshot& before, const MachineSnapshot& after,
                     std::vector<KeyChange>& changes) {
    // A key that exists on one side alone is reported with its values, each marked with the same
    // change, so the reader sees what went or came with it.
    const auto whole = [&](Change change, const RegistryKeyRecord& key) {
        KeyChange keyChange{change,
                            change == Change::Removed ? &key : nullptr,
                            change == Change::Added ? &key : nullptr,
                            false,
                            {}};
        for (const RegistryValueRecord& value : key.values) {
            keyChange.values.push_back({change, change == Change::Removed ? &value : nullptr,
                                        change == Change::Added ? &value : nullptr});
        }
        changes.push_back(std::move(keyChange));
    };
    Merge(
        before.keys, after.keys, [&](const RegistryKeyRecord& key) { whole(Change::Removed, key); },
        [&](const RegistryKeyRecord& key) { whole(Change::Added, key); },
        [&](const RegistryKeyRecord& old, const RegistryKeyRecord& now) {
            KeyChange keyChange{Change::Changed, &old, &now, false, {}};
            // Only the last part is compared: when a parent key changes case, the keys below it
            // have different paths too, but the rename is reported once, at the parent.
            keyChange.renamed = LastName(old.path) != LastName(now.path);
            CompareValues(old, now, keyChange.values);
            // A pair with the same name and no changed value leaves no entry, which keeps the diff
            // empty for equal registries.
            if (keyChange.renamed || !keyChange.values.empty()) {
                changes.push_back(std::move(keyChange));
            }
        });
}

// The changes of the files, each record as keep gives it back: the record itself, or a copy
// that outlives it.
template <typename Keep> struct FileChanges {
    std::vector<FileChange>& changes;
    Keep keep;

    void Removed(const FileRecord& file) {
        changes.push_back({Change::Removed, keep(file), nullptr});
    }
    void Added(const FileRecord& file) { changes.push_back({Change::Added, nullptr, keep(file)}); }
    void Paired(const FileRecord& old, const FileRecord& now) {
        // A folder that became a file, say, is not a changed file: its sizes and hashes have
        // nothing to be compared with, so it is shown as one removal and one addition.
        if (old.kind != now.kind) {
            Removed(old);
            Added(now);
            return;
        }
        // Points at the arguments for now. keep is called further down, once a difference is
        // found, so that a streamed comparison does not copy the unchanged records.
        FileChange change{Change::Changed, &old, &now};
        change.renamed = LastName(old.path) != LastName(now.path);
        change.sizeChanged = old.size != now.size;
        // Contents of different sizes differ: a diff does not hash a file whose size changed.
        change.contentChanged = change.sizeChanged || old.hash != now.hash;
        change.timeChanged = old.lastWriteTime != now.lastWriteTime;
        if (change.renamed || change.sizeChanged || change.contentChanged || change.timeChanged) {
            change.before = keep(old);
            change.after = keep(now);
            changes.push_back(change);
        }
    }
};

// FileChanges is an aggregate, and before C++20 the compiler does not deduce the template
// arguments of one without this guide.
template <typename Keep> FileChanges(std::vector<FileChange>&, Keep) -> FileChanges<Keep>;

void CompareFiles(const MachineSnapshot& before, const MachineSnapshot& after,
                  std::vector<FileChange>& changes) {
    // The records stay in the two snapshots, so their addresses are enough; the diff must not
    // outlive them.
    FileChanges files{changes, [](const FileRecord& file) { return &file; }};
    Merge(
        before.files, after.files, [&](const FileRecord& file) { files.Removed(file); },
        [&](const FileRecord& file) { files.Added(file); },
        [&](const FileRecord& old, const FileRecord& now) { files.Paired(old, now); });
}

// ---- Text ----

// Names as printed: UTF-8, an unpaired surrogate as U+FFFD.
std::string Utf8(std::string_view text) {
    return core::PrintableUtf8(text);
}

// Names and data in a line of the text output: a line feed or another control character in
// them is escaped, so that a name cannot forge a line of its own.
std::string LineText(std::string_view text) {
    return core::WithControlCharactersEscaped(Utf8(text));
}

std::string DataText(const RegistryValueRecord& value) {
    return RegistryDataText(
        value.type,
        registry::PresentedData(value.type, reinterpret_cast<const BYTE*>(value.data.data()),
                                value.data.size()));
}

std::string ValueLine(const RegistryValueRecord& value) {
    // A value with an empty name is the key's default value. The data is escaped as well as the
    // name, since a string value may contain line feeds.
    return "    " + (value.name.empty() ? std::string("(Default)") : LineText(value.name)) +
           "    " + RegistryTypeName(value.type) + "    " +
           core::WithControlCharactersEscaped(DataText(value));
}

std::string FilePath(const FileRecord& file) {
    // Drive roots are kept as C:, folders shown with their trailing backslash.
    return Utf8(file.path) + (file.kind == EntryKind::Folder ? "\\" : "");
}

char Mark(Change change) {
    return change == Change::Added ? '+' : change == Change::Removed ? '-' : '~';
}

// ---- JSON ----

std::string Json(std::string_view text) {
    std::string out = "\"";
    // Bytes from 0x80 up pass through unchanged, so the text must already be UTF-8. The cast
    // matters where char is signed: there such a byte would be negative and be taken for a control
    // character.
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string JsonName(std::string_view text) {
    return Json(std::string_view(Utf8(text)));
}

const char* ChangeName(Change change) {
    return change == Change::Added ? "added" : change == Change::Removed ? "removed" : "changed";
}

std::string ValueFields(const RegistryValueRecord& value) {
    return "\"value\": " + JsonName(value.name) +
           ", \"type\": " + Json(std::string_view(RegistryTypeName(value.type))) +
           ", \"data\": " + Json(std::string_view(DataText(value)));
}

std::string Time(std::int64_t nanoseconds) {
    std::int64_t seconds = nanoseconds / 1000000000;
    std::int64_t fraction = nanoseconds % 1000000000;
    // Division rounds toward zero, so a time before 1970 leaves a negative fraction. For -1 ns,
    // seconds 0 and fraction -1 become -1 and 999999999, printed as 1969-12-31T23:59:59.9999999Z.
    if (fraction < 0) {
        fraction += 1000000000;
        --seconds;
    }
    const auto time = static_cast<std::time_t>(seconds);
    std::tm parts{};
    gmtime_r(&time, &parts);
    char text[48];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
    // Seven digits, the 100 ns steps of Windows file times; finer digits are cut off, not rounded.
    std::snprintf(text + length, sizeof text - length, ".%07lldZ",
                  static_cast<long long>(fraction / 100));
    return text;
}

const char* KindName(EntryKind kind) {
    switch (kind) {
    case EntryKind::Folder:
        return "folder";
    case EntryKind::File:
        return "file";
    case EntryKind::Link:
        return "link";
    default:
        return "other";
    }
}

std::string FileFields(const FileRecord& file) {
    std::string fields = "\"path\": " + Json(std::string_view(FilePath(file))) + ", \"kind\": \"" +
                         KindName(file.kind) + "\"";
    // Folders and other kinds are described by path and kind alone.
    if (file.kind == EntryKind::File || file.kind == EntryKind::Link) {
        fields += ", \"size\": " + std::to_string(file.size) + ", \"lastWriteTime\": \"" +
                  Time(file.lastWriteTime) + "\", \"hash\": \"" + file.hash.Hex() + "\"";
    }
    return fields;
}

} // namespace

// The diff holds pointers into both snapshots, so they must stay alive and unmoved while it is
// used. A part that is switched off leaves its list empty, which reads the same as no changes.
MachineDiff CompareMachines(const MachineSnapshot& before, const MachineSnapshot& after,
                            bool registry, bool files) {
    MachineDiff diff;
    if (registry) {
        CompareRegistry(before, after, diff.keys);
    }
    if (files) {
        CompareFiles(before, after, diff.files);
    }
    return diff;
}

// Copies a record into the diff and gives back the copy's address. The container has to be a
// deque: its push_back leaves earlier elements where they are, while a growing vector would move
// them from under the pointers already handed out.
struct StreamedFileComparison::Kept {
    std::deque<FileRecord>& records;
    const FileRecord* operator()(const FileRecord& file) const {
        records.push_back(file);
        return &records.back();
    }
};

StreamedFileComparison::StreamedFileComparison(std::function<bool(FileRecord&)> nextBefore,
                                               MachineDiff& diff)
    : nextBefore_(std::move(nextBefore)), diff_(diff) {}

// Reads the older snapshot until the record at index, counted from the first one not yet dealt
// with, is in memory; false means that there is none. beforeEnded_ keeps nextBefore_ from being
// called again after it has reported the end.
bool StreamedFileComparison::Ahead(std::size_t index) {
    while (ahead_.size() <= index && !beforeEnded_) {
        FileRecord record;
        if (nextBefore_(record)) {
            ahead_.push_back(std::move(record));
        } else {
            beforeEnded_ = true;
        }
    }
    return index < ahead_.size();
}

// Reports the older records that sort before path as removed. Anything dropped here can no longer
// be paired, so path must not lie beyond a name still to come. Removed copies the record before it
// is popped.
void StreamedFileComparison::RemoveBefore(std::string_view path) {
    FileChanges files{diff_.files, Kept{diff_.streamedFiles}};
    while (Ahead(0) && CompareNames(ahead_.front().path, path) < 0) {
        files.Removed(ahead_.front());
        ahead_.pop_front();
    }
}

// Settles the pending records, which share one name but for case, against the older records of
// that name. It may run only when the group is complete, since a later member would find its
// partner gone.
void StreamedFileComparison::ComparePending() {
    if (pending_.empty()) {
        return;
    }
    const std::string& name = pending_.front().path;
    // The snapshot's records before this name are in no later one's: the walk goes on in
    // name order.
    RemoveBefore(name);
    std::vector<const FileRecord*> before;
    for (std::size_t i = 0; Ahead(i) && CompareNames(ahead_[i].path, name) == 0; ++i) {
        // Ahead may append to ahead_ during this loop; the addresses stay good because a deque's
        // push_back does not move its elements.
        before.push_back(&ahead_[i]);
    }
    FileChanges files{diff_.files, Kept{diff_.streamedFiles}};
    // Gives what PairOneName would for an empty older side, without building its lists.
    if (before.empty()) {
        for (const FileRecord& now : pending_) {
            files.Added(now);
        }
    } else {
        std::vector<const FileRecord*> after;
        for (const FileRecord& now : pending_) {
            after.push_back(&now);
        }
        PairOneName(
            before, after, [&](const FileRecord& file) { files.Removed(file); },
            [&](const FileRecord& file) { files.Added(file); },
            [&](const FileRecord& old, const FileRecord& now) { files.Paired(old, now); });
    }
    // Comes after the pairing, since the pointers in before refer to these records.
    ahead_.erase(ahead_.begin(), ahead_.begin() + static_cast<std::ptrdiff_t>(before.size()));
    // The path is kept so that Take can check the order across groups once pending_ is empty.
    lastTaken_ = std::move(pending_.back().path);
    pending_.clear();
}

void StreamedFileComparison::Take(FileRecord&& now) {
    // Must be read before ComparePending below, which clears the group this name may belong to.
    const std::string& last = pending_.empty() ? lastTaken_ : pending_.back().path;
    // Once false it stays false: a single record out of order casts doubt on the whole walk. An
    // empty last name means that nothing has been taken yet.
    inOrder_ = inOrder_ && (last.empty() || InNameOrder(last, now.path));
    if (!pending_.empty() && CompareNames(pending_.front().path, now.path) != 0) {
        ComparePending();
    }
    pending_.push_back(std::move(now));
}

// Looks up the older record of a regular file with exactly this path, or null, without using it
// up, so it can still be paired by a later Take. Calls must keep to the name order of Take,
// because older records before path are reported as removed here. The pointer is good until a call
// drops that record.
const FileRecord* StreamedFileComparison::RegularFile(std::string_view path) {
    // A pending group of another name is complete, as the walk has moved past it. One of the same
    // name is left alone, as more of its members may follow.
    if (!pending_.empty() && CompareNames(pending_.front().path, path) != 0) {
        ComparePending();
    }
    RemoveBefore(path);
    for (std::size_t i = 0; Ahead(i) && CompareNames(ahead_[i].path, path) == 0; ++i) {
        if (ahead_[i].path == path && ahead_[i].kind == EntryKind::File) {
            return &ahead_[i];
        }
    }
    return nullptr;
}

// Without this call the last group would go unreported, and so would the older records that sort
// after it.
void StreamedFileComparison::Finish() {
    ComparePending();
    FileChanges files{diff_.files, Kept{diff_.streamedFiles}};
    while (Ahead(0)) {
        files.Removed(ahead_.front());
        ahead_.pop_front();
    }
}

void PrintDiffText(const MachineDiff& diff, std::ostream& out) {
    for (const KeyChange& key : diff.keys) {
        // A pair is shown under its present name; the earlier one is used when the item is gone.
        const RegistryKeyRecord& shown = key.after != nullptr ? *key.after : *key.before;
        out << Mark(key.change) << ' ' << LineText(shown.path);
        if (key.renamed) {
            out << "    (renamed from " << LineText(LastName(key.before->path)) << ")";
        }
        out << '\n';
        // A changed value has both sides and so prints as a "-" line followed by a "+" line.
        for (const ValueChange& value : key.values) {
            if (value.before != nullptr) {
                out << "- " << ValueLine(*value.before) << '\n';
            }
            if (value.after != nullptr) {
                out << "+ " << ValueLine(*value.after) << '\n';
            }
        }
    }
    for (const FileChange& file : diff.files) {
        const FileRecord& shown = file.after != nullptr ? *file.after : *file.before;
        out << Mark(file.change) << ' ' << core::WithControlCharactersEscaped(FilePath(shown));
        if (file.change == Change::Changed) {
            std::string what;
            // Joins the parts with commas. A file grown from 10 to 12 bytes reads "size 10 -> 12,
            // content", since a changed size counts as changed content too.
            const auto add = [&](const std::string& part) {
                what += (what.empty() ? "" : ", ") + part;
            };
            if (file.renamed) {
                add("renamed from " + LineText(LastName(file.before->path)));
            }
            if (file.sizeChanged) {
                add("size " + std::to_string(file.before->size) + " -> " +
                    std::to_string(file.after->size));
            }
            if (file.contentChanged) {
                add("content");
            }
            if (file.timeChanged) {
                add("last-write time");
            }
            // The brackets are not left empty: Paired reports a file only when at least one of
            // these flags is set.
            out << "    (" << what << ")";
        }
        out << '\n';
    }
}

void PrintDiffJson(const MachineDiff& diff, std::ostream& out) {
    out << "{\n  \"changed\": " << (diff.Empty() ? "false" : "true") << ",\n  \"registry\": [";
    // Written before an entry rather than after it, so that the first gets a line break, later
    // ones a comma too, and no comma trails the last.
    const char* separator = "\n    ";
    const auto entry = [&](const std::string& fields) {
        out << separator << "{" << fields << "}";
        separator = ",\n    ";
    };
    for (const KeyChange& key : diff.keys) {
        const RegistryKeyRecord& shown = key.after != nullptr ? *key.after : *key.before;
        // A key that exists on both sides under the same name gets no entry of its own; its
        // changed values, listed below, name the key.
        if (key.change != Change::Changed) {
            entry(std::string("\"change\": \"") + ChangeName(key.change) +
                  "\", \"key\": " + JsonName(shown.path));
        } else if (key.renamed) {
            entry("\"change\": \"renamed\", \"key\": " + JsonName(shown.path) +
                  ", \"before\": {\"key\": " + JsonName(key.before->path) + "}");
        }
        for (const ValueChange& value : key.values) {
            const RegistryValueRecord& now = value.after != nullptr ? *value.after : *value.before;
            std::string fields = std::string("\"change\": \"") + ChangeName(value.change) +
                                 "\", \"key\": " + JsonName(shown.path) + ", " + ValueFields(now);
            if (value.change == Change::Changed) {
                fields += ", \"before\": {" + ValueFields(*value.before) + "}";
            }
            entry(fields);
        }
    }
    // An empty list closes on the same line as [], one with entries on a line of its own.
    out << (diff.keys.empty() ? "],\n  \"files\": [" : "\n  ],\n  \"files\": [");
    // Reset for the second list, whose first entry must not start with a comma.
    separator = "\n    ";
    for (const FileChange& file : diff.files) {
        const FileRecord& now = file.after != nullptr ? *file.after : *file.before;
        std::string fields =
            std::string("\"change\": \"") + ChangeName(file.change) + "\", " + FileFields(now);
        // The earlier fields are given in full, so a reader finds what changed by comparing the
        // two objects.
        if (file.change == Change::Changed) {
            fields += ", \"before\": {" + FileFields(*file.before) + "}";
        }
        entry(fields);
    }
    out << (diff.files.empty() ? "]\n}\n" : "\n  ]\n}\n");
}

} // namespace winsim::snapshot
