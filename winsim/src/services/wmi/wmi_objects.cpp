// The simulated WMI: a locator that connects to the games namespace, whose class GAME lists
// the games registered with the simulated Game Explorer (game_store.h), in both scopes. A
// query reads the registered games once, when it runs; the enumerator then hands out
// instances that hold copies of their values.

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "com/com_classes.h"
#include "com/com_object.h"
#include "core/case_rule.h"
#include "core/guid_key_form.h"
#include "core/windows_codes.h"
#include "missing_windows_declarations.h"
#include "services/files/windows_paths.h"
#include "services/games/game_store.h"
#include "services/wmi/wmi_objects.h"
#include "services/wmi/wql.h"
#include "winsim/windows.h"

// The simulated objects' interfaces, as COM's object template knows them.
namespace winsim::com {

// C++ requires each specialization to be declared before a use that would instantiate the primary
// template, so these stand ahead of the classes below that derive from com::ComObject with these
// interfaces.
template <> inline constexpr const IID& InterfaceId<IWbemLocator> = IID_IWbemLocator;
template <> inline constexpr const IID& InterfaceId<IWbemServices> = IID_IWbemServices;
template <>
inline constexpr const IID& InterfaceId<IEnumWbemClassObject> = IID_IEnumWbemClassObject;
template <> inline constexpr const IID& InterfaceId<IWbemClassObject> = IID_IWbemClassObject;

} // namespace winsim::com

namespace winsim::services {
namespace {

constexpr std::wstring_view kGamesNamespace = L"root\\cimv2\\Applications\\Games";
constexpr std::wstring_view kLocalMachinePrefix = L"\\\\.\\";
constexpr const wchar_t* kGameClass = L"GAME";

// The class GAME's properties, in the order instances list them.
constexpr const wchar_t* kGameProperties[] = {L"InstanceID",   L"GDFBinaryPath", L"GameInstallPath",
                                              L"InstallScope", L"Name",          L"GameID"};

// Clears the caller's out pointer, when there is one, so that a refused call doesn't leave a stale
// value behind. The type is deduced from the argument, so it also serves BSTR* and SAFEARRAY**
// parameters: a BSTR* is a wchar_t**, which makes Interface wchar_t. Methods without such a
// parameter return the code directly.
template <class Interface> HRESULT NotSupported(Interface** out = nullptr) {
    if (out != nullptr) {
        *out = nullptr;
    }
    return WBEM_E_NOT_SUPPORTED;
}

// The games namespace comes with the Game Explorer: a machine without one has none.
bool GameExplorerIsInstalled() {
    return com::ClassIsRegistered(CLSID_GameExplorer);
}

// Accepts the namespace with or without the local machine prefix, ignoring case. For example,
// \\.\root\cimv2\Applications\Games loses its first four characters and then equals
// kGamesNamespace. A path that names a machine in any other way keeps its prefix and so does not
// match.
bool IsGamesNamespace(const wchar_t* name) {
    std::wstring_view text(name);
    if (text.size() >= kLocalMachinePrefix.size() &&
        text.substr(0, kLocalMachinePrefix.size()) == kLocalMachinePrefix) {
        text.remove_prefix(kLocalMachinePrefix.size());
    }
    return core::NamesEqualIgnoringCase(text, kGamesNamespace);
}

// One named value of an instance. The type says which of the two value fields counts: text for
// CIM_STRING, number for CIM_SINT32, and the other one keeps its empty or zero value.
struct Property {
    std::wstring name;
    CIMTYPE type; // CIM_STRING or CIM_SINT32
    std::wstring text;
    LONG number = 0;

    // How a WHERE clause sees the value.
    std::wstring ComparedText() const {
        // Numbers are compared as decimal text without padding: a number of 2 becomes "2", which
        // equals a comparison value of "2" but not one of "02".
        return type == CIM_STRING ? text : std::to_wstring(number);
    }
};

using Instance = std::vector<Property>;

// Builds the full set of properties for one game. The indexes tie each value to its name in
// kGameProperties, so a change to the order or length of that array has to be made here too. A
// name added only to the array would pass the check in ExecQuery, but FindProperty would not find
// it and no comparison on it would hold.
Instance GameInstance(const RegisteredGame& game) {
    return {
        {kGameProperties[0], CIM_STRING, core::KeyForm(game.id)},
        {kGameProperties[1], CIM_STRING, game.gdfBinaryPath},
        {kGameProperties[2], CIM_STRING, game.installDirectory},
        {kGameProperties[3], CIM_SINT32, L"", static_cast<LONG>(game.scope)},
        {kGameProperties[4], CIM_STRING, game.name},
        {kGameProperties[5], CIM_STRING, game.applicationId},
    };
}

// The result points into the given instance, so it is valid only while that instance lives and its
// vector is unchanged. Null means that the instance lacks the property, which also happens when
// the SELECT list left it out.
const Property* FindProperty(const Instance& instance, std::wstring_view name) {
    for (const Property& property : instance) {
        if (core::NamesEqualIgnoringCase(property.name, name)) {
            return &property;
        }
    }
    return nullptr;
}

// Checks a name against the class itself rather than an instance, so ExecQuery can reject a bad
// name even when no game is registered.
bool IsGameProperty(std::wstring_view name) {
    for (const wchar_t* property : kGameProperties) {
        if (core::NamesEqualIgnoringCase(property, name)) {
            return true;
        }
    }
    return false;
}

// Evaluates the WHERE clause as alternatives joined by OR, each a list of comparisons joined by
// AND. For example, the lists {A} and {B, C} mean A or (B and C). One comparison that fails ends
// its alternative, and one alternative that holds settles the result. Values are compared for
// equality without regard to case.
bool Matches(const Instance& instance, const WqlQuery& query) {
    if (query.alternatives.empty()) {
        return true;
    }
    for (const std::vector<WqlComparison>& all : query.alternatives) {
        bool allHold = true;
        for (const WqlComparison& comparison : all) {
            const Property* property = FindProperty(instance, comparison.property);
            if (property == nullptr ||
                !core::NamesEqualIgnoringCase(property->ComparedText(), comparison.value)) {
                allHold = false;
                break;
            }
        }
        if (allHold) {
            return true;
        }
    }
    return false;
}

// The instance as the query's SELECT list shows it.
Instance Selected(const Instance& instance, const WqlQuery& query) {
    // An empty list selects everything, so the instance is returned whole.
    if (query.properties.empty()) {
        return instance;
    }
    Instance selected;
    // The outer loop runs over the instance, so the result keeps the class's property order and
    // spelling whatever the query wrote. Selecting "name, NAME, InstanceID" gives InstanceID and
    // then Name, once each, because the inner loop stops at the first match.
    for (const Property& property : instance) {
        for (const std::wstring& name : query.properties) {
            if (core::NamesEqualIgnoringCase(property.name, name)) {
                selected.push_back(property);
                break;
            }
        }
    }
    return selected;
}

// One row of a query's result as a COM object. It owns its copy of the selected properties, which
// never changes after construction, so later changes to the registered games do not show in it.
// Get is the way to read them; the other methods of IWbemClassObject report that they are not
// supported.
class ClassObject final : public com::ComObject<IWbemClassObject> {
public:
    explicit ClassObject(Instance instance) : instance_(std::move(instance)) {}

    // Looks the name up without regard to case and fills whichever of value, type and flavor the
    // caller passed; each may be null. A property that the query did not select gives
    // WBEM_E_NOT_FOUND, even if the class has it.
    HRESULT STDMETHODCALLTYPE Get(LPCWSTR name, LONG flags, VARIANT* value, CIMTYPE* type,
                                  LONG* flavor) override {
        if (name == nullptr || flags != 0) {
            return WBEM_E_INVALID_PARAMETER;
        }
        const Property* property = FindProperty(instance_, name);
        if (property == nullptr) {
            return WBEM_E_NOT_FOUND;
        }
        if (value != nullptr) {
            // VariantInit marks the variant empty without freeing what it held, so the caller must
            // pass one that owns nothing. If the string allocation below fails, the variant stays
            // empty and can still be cleared.
            VariantInit(value);
            if (property->type == CIM_STRING) {
                BSTR text = SysAllocString(property->text.c_str());
                if (text == nullptr) {
                    return E_OUTOFMEMORY;
                }
                // The type is set only once the string exists. The caller then owns the BSTR and
                // releases it with VariantClear.
                value->vt = VT_BSTR;
                value->bstrVal = text;
            } else {
                value->vt = VT_I4;
                value->lVal = property->number;
            }
        }
        if (type != nullptr) {
            *type = property->type;
        }
        if (flavor != nullptr) {
            *flavor = 0; // the property belongs to the instance itself
        }
        return WBEM_S_NO_ERROR;
    }

    HRESULT STDMETHODCALLTYPE GetQualifierSet(IWbemQualifierSet** set) override {
        return NotSupported(set);
    }
    HRESULT STDMETHODCALLTYPE Put(LPCWSTR, LONG, VARIANT*, CIMTYPE) override {
        return WBEM_E_NOT_SUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE Delete(LPCWSTR) override { return WBEM_E_NOT_SUPPORTED; }
    HRESULT STDMETHODCALLTYPE GetNames(LPCWSTR, LONG, VARIANT*, SAFEARRAY** names) override {
        return NotSupported(names);
    }
    HRESULT STDMETHODCALLTYPE BeginEnumeration(LONG) override { return WBEM_E_NOT_SUPPORTED; }
    HRESULT STDMETHODCALLTYPE Next(LONG, BSTR* name, VARIANT*, CIMTYPE*, LONG*) override {
        return NotSupported(name);
    }
    HRESULT STDMETHODCALLTYPE EndEnumeration() override { return WBEM_E_NOT_SUPPORTED; }
    HRESULT STDMETHODCALLTYPE GetPropertyQualifierSet(LPCWSTR, IWbemQualifierSet** set) override {
        return NotSupported(set);
    }
    HRESULT STDMETHODCALLTYPE Clone(IWbemClassObject** copy) override { return NotSupported(copy); }
    HRESULT STDMETHODCALLTYPE GetObjectText(LONG, BSTR* text) override {
        return NotSupported(text);
    }
    HRESULT STDMETHODCALLTYPE SpawnDerivedClass(LONG, IWbemClassObject** made) override {
        return NotSupported(made);
    }
    HRESULT STDMETHODCALLTYPE SpawnInstance(LONG, IWbemClassObject** made) override {
        return NotSupported(made);
    }
    HRESULT STDMETHODCALLTYPE CompareTo(LONG, IWbemClassObject*) override {
        return WBEM_E_NOT_SUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE GetPropertyOrigin(LPCWSTR, BSTR* className) override {
        return NotSupported(className);
    }
    HRESULT STDMETHODCALLTYPE InheritsFrom(LPCWSTR) override { return WBEM_E_NOT_SUPPORTED; }
    HRESULT STDMETHODCALLTYPE GetMethod(LPCWSTR, LONG, IWbemClassObject** in,
                                        IWbemClassObject** out) override {
        // Both out pointers are cleared before returning. The first call's result can be dropped
        // because both calls return the same code.
        NotSupported(in);
        return NotSupported(out);
    }
    HRESULT STDMETHODCALLTYPE PutMethod(LPCWSTR, LONG, IWbemClassObject*,
                                        IWbemClassObject*) override {
        return WBEM_E_NOT_SUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE DeleteMethod(LPCWSTR) override { return WBEM_E_NOT_SUPPORTED; }
    HRESULT STDMETHODCALLTYPE BeginMethodEnumeration(LONG) override { return WBEM_E_NOT_SUPPORTED; }
    HRESULT STDMETHODCALLTYPE NextMethod(LONG, BSTR* name, IWbemClassObject** in,
                                         IWbemClassObject** out) override {
        NotSupported(in);
        NotSupported(out);
        return NotSupported(name);
    }
    HRESULT STDMETHODCALLTYPE EndMethodEnumeration() override { return WBEM_E_NOT_SUPPORTED; }
    HRESULT STDMETHODCALLTYPE GetMethodQualifierSet(LPCWSTR, IWbemQualifierSet** set) override {
        return NotSupported(set);
    }
    HRESULT STDMETHODCALLTYPE GetMethodOrigin(LPCWSTR, BSTR* className) override {
        return NotSupported(className);
    }

private:
    const Instance instance_;
};

// The result of one query. Every instance is ready when the query returns, so no call waits.
class InstanceEnumerator final : public com::ComObject<IEnumWbemClassObject> {
public:
    explicit InstanceEnumerator(std::vector<Instance> instances)
        : instances_(std::move(instances)) {}

    // The instances stay in the enumerator after delivery, so going back to the start hands out
    // the same results again, as new objects, without another query.
    HRESULT STDMETHODCALLTYPE Reset() override {
        position_ = 0;
        return WBEM_S_NO_ERROR;
    }

    // Delivers up to count objects from the current position. With three instances and a count of
    // 2, the first call returns two objects and WBEM_S_NO_ERROR, the second returns one and
    // WBEM_S_FALSE, and the third none and WBEM_S_FALSE. WBEM_S_FALSE is a success code, so
    // callers must compare for it or look at *returned to notice the end. The timeout is checked
    // but otherwise has no effect.
    HRESULT STDMETHODCALLTYPE Next(LONG timeout, ULONG count, IWbemClassObject** objects,
                                   ULONG* returned) override {
        if (objects == nullptr || returned == nullptr ||
            (timeout < 0 && timeout != WBEM_INFINITE)) {
            return WBEM_E_INVALID_PARAMETER;
        }
        *returned = 0;
        // Nothing half-delivered: what this call made is handed over only when all of it was,
        // and given back otherwise.
        std::vector<ComPtr<IWbemClassObject>> made;
        while (made.size() < count && position_ < instances_.size()) {
            ComPtr<IWbemClassObject> object;
            // The object is built from a copy of the instance, so it stays usable after the
            // enumerator is released.
            const HRESULT hr = com::CreateObject<ClassObject>(
                IID_IWbemClassObject, object.ReceiveVoid(), instances_[position_]);
            if (FAILED(hr)) {
                std::fill(objects, objects + made.size(), nullptr);
                return hr;
            }
            made.push_back(std::move(object));
            ++position_;
        }
        // Detach passes each reference to the caller, who must release it. *returned serves as the
        // write index and ends as the number delivered; the slots after it are not written.
        for (ComPtr<IWbemClassObject>& object : made) {
            objects[(*returned)++] = object.Detach();
        }
        return *returned == count ? WBEM_S_NO_ERROR : WBEM_S_FALSE;
    }

    // Moves the position as Next would, but creates no objects. With three instances and the
    // position at 1, skipping 5 moves it by 2 to the end and returns WBEM_S_FALSE, since fewer
    // than requested were left.
    HRESULT STDMETHODCALLTYPE Skip(LONG timeout, ULONG count) override {
        if (timeout < 0 && timeout != WBEM_INFINITE) {
            return WBEM_E_INVALID_PARAMETER;
        }
        ULONG skipped = 0;
        while (skipped < count && position_ < instances_.size()) {
            ++skipped;
            ++position_;
        }
        return skipped == count ? WBEM_S_NO_ERROR : WBEM_S_FALSE;
    }

    HRESULT STDMETHODCALLTYPE NextAsync(ULONG, IWbemObjectSink*) override {
        return WBEM_E_NOT_SUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE Clone(IEnumWbemClassObject** copy) override {
        return NotSupported(copy);
    }

private:
    const std::vector<Instance> instances_;
    // The index of the next instance to deliver, shared by Next, Skip and Reset. It runs from 0 to
    // instances_.size(), and the latter means that nothing is left.
    std::size_t position_ = 0;
};

// The games that may match the query: when every alternative of its WHERE clause names a
// GDFBinaryPath, only the games with those paths (found through the registry's index);
// otherwise every game. Matches decides. A store that cannot be read is its failure.
core::Result Candidates(const WqlQuery& query, std::vector<RegisteredGame>& games) {
    // One path is collected for each alternative. If an alternative compares the path twice, only
    // the first is used for the lookup; the result may then hold too many games, which Matches
    // filters out later.
    std::vector<std::wstring> paths;
    for (const std::vector<WqlComparison>& all : query.alternatives) {
        const auto byPath = std::find_if(all.begin(), all.end(), [](const WqlComparison& c) {
            return core::NamesEqualIgnoringCase(c.property, L"GDFBinaryPath");
        });
        // An alternative without a path could match any game, so the paths found so far would not
        // be enough to cover the query. For path = A OR Name = B, a game named B may have any
        // path, and the whole list is needed.
        if (byPath == all.end()) {
            return ListRegisteredGames(games);
        }
        paths.push_back(byPath->value);
    }
    // No paths at this point means that there were no alternatives, that is, no WHERE clause:
    // every game is a candidate.
    if (paths.empty()) {
        return ListRegisteredGames(games);
    }
    games.clear();
    for (const std::wstring& path : paths) {
        std::vector<RegisteredGame> withPath;
        if (const core::Result found = FindRegisteredGamesByPath(path, withPath); !found) {
            return found;
        }
        for (const RegisteredGame& game : withPath) {
            // Two alternatives can lead to the same game, for instance when both name the same
            // path and differ in another property. Without this check the query would return that
            // game twice. Scope is part of the identity: the same GUID registered in both scopes
            // counts as two games.
            const bool listed =
                std::any_of(games.begin(), games.end(), [&](const RegisteredGame& g) {
                    return g.scope == game.scope && IsEqualGUID(g.id, game.id);
                });
            if (!listed) {
                games.push_back(game);
            }
        }
    }
    // In the order of the full list: the current user's games first, each scope by key.
    const auto keyOf = [](const RegisteredGame& game) {
        // Pairs compare their first member first, and false sorts before true, so games of the
        // current user precede the rest. Without the sort the order would follow the paths in the
        // query, and would differ from that of a query that reads the full list.
        return std::make_pair(game.scope != kScopeCurrentUser, core::KeyForm(game.id));
    };
    std::sort(games.begin(), games.end(), [&](const RegisteredGame& a, const RegisteredGame& b) {
        return keyOf(a) < keyOf(b);
    });
    return core::Result::Success();
}

// The connection to the games namespace. It holds no state of its own, and ExecQuery is the one
// operation it carries out; the others report that they are not supported.
class GamesServices final : public com::ComObject<IWbemServices> {
public:
    // Checks the language, syntax, class and property names in that order before it reads any
    // game, so a malformed query fails the same way whatever is registered. The two accepted flags
    // do not alter the result, since the enumerator is complete on return and is not told of them.
    HRESULT STDMETHODCALLTYPE ExecQuery(const BSTR queryLanguage, const BSTR query, LONG flags,
                                        IWbemContext*, IEnumWbemClassObject** enumerator) override {
        if (enumerator == nullptr) {
            return WBEM_E_INVALID_PARAMETER;
        }
        *enumerator = nullptr;
        if (queryLanguage == nullptr || query == nullptr ||
            (flags & ~(WBEM_FLAG_RETURN_IMMEDIATELY | WBEM_FLAG_FORWARD_ONLY)) != 0) {
            return WBEM_E_INVALID_PARAMETER;
        }
        if (!core::NamesEqualIgnoringCase(queryLanguage, L"WQL")) {
            return WBEM_E_INVALID_QUERY_TYPE;
        }
        WqlQuery parsed;
        if (!ParseWql(query, parsed)) {
            return WBEM_E_INVALID_QUERY;
        }
        if (!core::NamesEqualIgnoringCase(parsed.className, kGameClass)) {
            return WBEM_E_INVALID_CLASS;
        }
        for (const std::wstring& name : parsed.properties) {
            if (!IsGameProperty(name)) {
                return WBEM_E_INVALID_QUERY;
            }
        }
        // Names in the WHERE clause are checked here because Matches treats an unknown property as
        // a comparison that fails: a misspelled name would give an empty result instead of an
        // error.
        for (const std::vector<WqlComparison>& all : parsed.alternatives) {
            for (const WqlComparison& comparison : all) {
                if (!IsGameProperty(comparison.property)) {
                    return WBEM_E_INVALID_QUERY;
                }
            }
        }
        std::vector<RegisteredGame> candidates;
        // A failed read of the store is returned as an HRESULT, so the caller can tell it from a
        // query that matched nothing.
        if (const core::Result read = Candidates(parsed, candidates); !read) {
            return core::HresultOf(read);
        }
        std::vector<Instance> results;
        for (const RegisteredGame& game : candidates) {
            // Matching needs the full instance, because the WHERE clause may use properties that
            // the SELECT list omits, as in SELECT Name with a condition on GDFBinaryPath. Selected
            // therefore comes after Matches.
            const Instance instance = GameInstance(game);
            if (Matches(instance, parsed)) {
                results.push_back(Selected(instance, parsed));
            }
        }
        // A query without matches still succeeds: the caller gets an enumerator whose first Next
        // for one object returns WBEM_S_FALSE.
        return com::CreateObject<InstanceEnumerator>(
            IID_IEnumWbemClassObject, reinterpret_cast<void**>(enumerator), std::move(results));
    }

    HRESULT STDMETHODCALLTYPE OpenNamespace(const BSTR, LONG, IWbemContext*,
                                            IWbemServices** working,
                                            IWbemCallResult** result) override {
        // Both out pointers are cleared, and the code is returned once.
        NotSupported(result);
        return NotSupported(working);
    }
    HRESULT STDMETHODCALLTYPE CancelAsyncCall(IWbemObjectSink*) override {
        return WBEM_E_NOT_SUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE QueryObjectSink(LONG, IWbemObjectSink** handler) override {
        return NotSupported(handler);
    }
    HRESULT STDMETHODCALLTYPE GetObject(const BSTR, LONG, IWbemContext*, IWbemClassObject** object,
                                        IWbemCallResult** result) override {
        NotSupported(result);
        return NotSupported(object);
    }
    HRESULT STDMETHODCALLTYPE GetObjectAsync(const BSTR, LONG, IWbemContext*,
                                             IWbemObjectSink*) override {
        return WBEM_E_NOT_SUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE PutClass(IWbemClassObject*, LONG, IWbemContext*,
                                       IWbemCallResult** result) override {
        return NotSupported(result);
    }
    HRESULT STDMETHODCALLTYPE PutClassAsync(IWbemClassObject*, LONG, IWbemContext*,
                                            IWbemObjectSink*) override {
        return WBEM_E_NOT_SUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE DeleteClass(const BSTR, LONG, IWbemContext*,
                                          IWbemCallResult** result) override {
        return NotSupported(result);
    }
    HRESULT STDMETHODCALLTYPE DeleteClassAsync(const BSTR, LONG, IWbemContext*,
                                               IWbemObjectSink*) override {
        return WBEM_E_NOT_SUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE CreateClassEnum(const BSTR, LONG, IWbemContext*,
                                              IEnumWbemClassObject** enumerator) override {
        return NotSupported(enumerator);
    }
    HRESULT STDMETHODCALLTYPE CreateClassEnumAsync(const BSTR, LONG, IWbemContext*,
                                                   IWbemObjectSink*) override {
        return WBEM_E_NOT_SUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE PutInstance(IWbemClassObject*, LONG, IWbemContext*,
                                          IWbemCallResult** result) override {
        return NotSupported(result);
    }
    HRESULT STDMETHODCALLTYPE PutInstanceAsync(IWbemClassObject*, LONG, IWbemContext*,
                                               IWbemObjectSink*) override {
        return WBEM_E_NOT_SUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE DeleteInstance(const BSTR, LONG, IWbemContext*,
                                             IWbemCallResult** result) override {
        return NotSupported(result);
    }
    HRESULT STDMETHODCALLTYPE DeleteInstanceAsync(const BSTR, LONG, IWbemContext*,
                                                  IWbemObjectSink*) override {
        return WBEM_E_NOT_SUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE CreateInstanceEnum(const BSTR, LONG, IWbemContext*,
                                                 IEnumWbemClassObject** enumerator) override {
        return NotSupported(enumerator);
    }
    HRESULT STDMETHODCALLTYPE CreateInstanceEnumAsync(const BSTR, LONG, IWbemContext*,
                                                      IWbemObjectSink*) override {
        return WBEM_E_NOT_SUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE ExecQueryAsync(const BSTR, const BSTR, LONG, IWbemContext*,
                                             IWbemObjectSink*) override {
        return WBEM_E_NOT_SUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE ExecNotificationQuery(const BSTR, const BSTR, LONG, IWbemContext*,
                                                    IEnumWbemClassObject** enumerator) override {
        return NotSupported(enumerator);
    }
    HRESULT STDMETHODCALLTYPE ExecNotificationQueryAsync(const BSTR, const BSTR, LONG,
                                                         IWbemContext*, IWbemObjectSink*) override {
        return WBEM_E_NOT_SUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE ExecMethod(const BSTR, const BSTR, LONG, IWbemContext*,
                                         IWbemClassObject*, IWbemClassObject** outParams,
                                         IWbemCallResult** result) override {
        NotSupported(result);
        return NotSupported(outParams);
    }
    HRESULT STDMETHODCALLTYPE ExecMethodAsync(const BSTR, const BSTR, LONG, IWbemContext*,
                                              IWbemClassObject*, IWbemObjectSink*) override {
        return WBEM_E_NOT_SUPPORTED;
    }
};

// The entry point for clients: ConnectServer leads to a GamesServices, whose ExecQuery leads to an
// InstanceEnumerator, which hands out ClassObjects.
class WbemLocator final : public com::ComObject<IWbemLocator> {
public:
    // Only the namespace decides the outcome. The user, password, locale, flags, authority and
    // context arguments are ignored.
    HRESULT STDMETHODCALLTYPE ConnectServer(const BSTR networkResource, const BSTR, const BSTR,
                                            const BSTR, LONG, const BSTR, IWbemContext*,
                                            IWbemServices** services) override {
        if (services == nullptr || networkResource == nullptr) {
            return WBEM_E_INVALID_PARAMETER;
        }
        *services = nullptr;
        // The Game Explorer's registration is looked up at each connection, so a change to it
        // affects the next ConnectServer. A services object that already exists does not check
        // again.
        if (!IsGamesNamespace(networkResource) || !GameExplorerIsInstalled()) {
            return WBEM_E_INVALID_NAMESPACE;
        }
        return com::CreateObject<GamesServices>(IID_IWbemServices,
                                                reinterpret_cast<void**>(services));
    }
};

} // namespace

// Creates a new locator for each call and asks it for the interface given in riid. The caller owns
// the reference placed in object.
HRESULT CreateWbemLocator(REFIID riid, void** object) {
    return com::CreateObject<WbemLocator>(riid, object);
}

} // namespace winsim::services
