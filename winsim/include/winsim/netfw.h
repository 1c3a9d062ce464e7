/*
 * Declares two generations of COM interfaces for the firewall's policy, with the enumerations
 * their arguments use. In the older one a caller walks from INetFwMgr through INetFwPolicy to an
 * INetFwProfile and on to its authorized applications, which are found by image file name. In the
 * newer one INetFwPolicy2 holds settings per profile and hands out INetFwRules, whose entries are
 * found by rule name. Methods return an HRESULT and give their results through out pointers; by
 * COM's rules the caller releases the interfaces and frees the strings it receives.
 */
#pragma once
// Windows Firewall: the manager, its policy, profiles and authorized applications (the legacy
// interface), and the policy of Vista and later with its rules (the rule interface). The
// interfaces carry the platform's full method lists in the platform's order; the simulated
// machine keeps the policy in its registry (see winsim/src/services/firewall).
#include "winsim/com.h"

// Plain ordinals, not bits, so they cannot be combined or passed where NET_FW_PROFILE_TYPE2 is
// expected: 1 is the standard profile here but the domain profile there. NET_FW_PROFILE_CURRENT
// selects whichever profile is in force rather than naming a third one.
enum NET_FW_PROFILE_TYPE {
    NET_FW_PROFILE_DOMAIN = 0,
    NET_FW_PROFILE_STANDARD = 1,
    NET_FW_PROFILE_CURRENT = 2,
    NET_FW_PROFILE_TYPE_MAX = 3,
};

// A zeroed variable means IPv4, not "either version"; that has to be asked for with
// NET_FW_IP_VERSION_ANY.
enum NET_FW_IP_VERSION {
    NET_FW_IP_VERSION_V4 = 0,
    NET_FW_IP_VERSION_V6 = 1,
    NET_FW_IP_VERSION_ANY = 2,
    NET_FW_IP_VERSION_MAX = 3,
};

// Zero is the widest scope, so a scope left at zero admits remote addresses without restriction.
enum NET_FW_SCOPE {
    NET_FW_SCOPE_ALL = 0,
    NET_FW_SCOPE_LOCAL_SUBNET = 1,
    NET_FW_SCOPE_CUSTOM = 2,
    NET_FW_SCOPE_MAX = 3,
};

// TCP and UDP have their numbers from the IP header, where the protocol field is 8 bits wide. 256
// lies just outside that field and so cannot collide with a real protocol, but it would become 0
// if it were stored in a BYTE.
enum NET_FW_IP_PROTOCOL {
    NET_FW_IP_PROTOCOL_TCP = 6,
    NET_FW_IP_PROTOCOL_UDP = 17,
    NET_FW_IP_PROTOCOL_ANY = 256,
};

// The rule interface's profiles, a bit mask.
enum NET_FW_PROFILE_TYPE2 {
    NET_FW_PROFILE2_DOMAIN = 0x1,
    NET_FW_PROFILE2_PRIVATE = 0x2,
    NET_FW_PROFILE2_PUBLIC = 0x4,
    // Every bit but the sign bit of 32, so the mask stays positive in a long. It covers the three
    // profiles above but is not equal to their union, 0x7: test it with a bitwise and, not by
    // comparing.
    NET_FW_PROFILE2_ALL = 0x7FFFFFFF,
};

// Starts at 1, so a zeroed variable holds no valid direction.
enum NET_FW_RULE_DIRECTION {
    NET_FW_RULE_DIR_IN = 1,
    NET_FW_RULE_DIR_OUT = 2,
    NET_FW_RULE_DIR_MAX = 3,
};

// Zero blocks: an action left unset in a zeroed variable denies traffic instead of letting it
// through.
enum NET_FW_ACTION {
    NET_FW_ACTION_BLOCK = 0,
    NET_FW_ACTION_ALLOW = 1,
    NET_FW_ACTION_MAX = 2,
};

// Tells whether a change to the local policy takes effect, which the HRESULT of the change does
// not say: group policy may override it, or inbound traffic may be blocked whatever the rules
// allow.
enum NET_FW_MODIFY_STATE {
    NET_FW_MODIFY_STATE_OK = 0,
    NET_FW_MODIFY_STATE_GP_OVERRIDE = 1,
    NET_FW_MODIFY_STATE_INBOUND_BLOCKED = 2,
};

// The interfaces name one another through pointers alone, so incomplete types are enough. The
// remote administration, ICMP, open ports and services interfaces stay incomplete in this header:
// their pointers can be passed on, but no method can be called through them, Release included.
struct INetFwPolicy;
struct INetFwProfile;
struct INetFwRemoteAdminSettings;
struct INetFwIcmpSettings;
struct INetFwOpenPorts;
struct INetFwServices;
struct INetFwAuthorizedApplications;
struct INetFwAuthorizedApplication;

// One program that may receive traffic through the firewall. Its image file name is what the
// collection's Remove and Item look it up by; the name is for display.
struct INetFwAuthorizedApplication : IDispatch {
    // As with the other BSTR getters here, the string belongs to the caller afterwards and is
    // freed with SysFreeString. A BSTR passed to a setter stays the caller's.
    virtual HRESULT STDMETHODCALLTYPE get_Name(BSTR* name) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Name(BSTR name) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ProcessImageFileName(BSTR* imageFileName) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ProcessImageFileName(BSTR imageFileName) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IpVersion(NET_FW_IP_VERSION* ipVersion) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IpVersion(NET_FW_IP_VERSION ipVersion) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Scope(NET_FW_SCOPE* scope) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Scope(NET_FW_SCOPE scope) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_RemoteAddresses(BSTR* remoteAddrs) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_RemoteAddresses(BSTR remoteAddrs) = 0;
    // VARIANT_TRUE is -1, not 1, so compare a VARIANT_BOOL with VARIANT_FALSE and pass the named
    // constants.
    virtual HRESULT STDMETHODCALLTYPE get_Enabled(VARIANT_BOOL* enabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Enabled(VARIANT_BOOL enabled) = 0;

protected:
    // Protected and not virtual: a delete through an interface pointer does not compile, so an
    // object's life ends through Release. The other interfaces here do the same.
    ~INetFwAuthorizedApplication() = default;
};

// The entries of one profile; a program authorized in the domain profile is not thereby authorized
// in the standard one.
struct INetFwAuthorizedApplications : IDispatch {
    virtual HRESULT STDMETHODCALLTYPE get_Count(long* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE Add(INetFwAuthorizedApplication* app) = 0;
    virtual HRESULT STDMETHODCALLTYPE Remove(BSTR imageFileName) = 0;
    // The interface given back carries a reference that the caller releases.
    virtual HRESULT STDMETHODCALLTYPE Item(BSTR imageFileName,
                                           INetFwAuthorizedApplication** app) = 0;
    // The platform hands out an IEnumVARIANT; nothing here enumerates.
    virtual HRESULT STDMETHODCALLTYPE get__NewEnum(IUnknown** newEnum) = 0;

protected:
    ~INetFwAuthorizedApplications() = default;
};

// The settings of one profile in the older interface. Changing them here leaves the other profiles
// as they are.
struct INetFwProfile : IDispatch {
    virtual HRESULT STDMETHODCALLTYPE get_Type(NET_FW_PROFILE_TYPE* type) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_FirewallEnabled(VARIANT_BOOL* enabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_FirewallEnabled(VARIANT_BOOL enabled) = 0;
    // Phrased in the negative: VARIANT_TRUE shuts out the authorized applications too, even those
    // whose own Enabled is set.
    virtual HRESULT STDMETHODCALLTYPE get_ExceptionsNotAllowed(VARIANT_BOOL* notAllowed) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ExceptionsNotAllowed(VARIANT_BOOL notAllowed) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_NotificationsDisabled(VARIANT_BOOL* disabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_NotificationsDisabled(VARIANT_BOOL disabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    get_UnicastResponsesToMulticastBroadcastDisabled(VARIANT_BOOL* disabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    put_UnicastResponsesToMulticastBroadcastDisabled(VARIANT_BOOL disabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    get_RemoteAdminSettings(INetFwRemoteAdminSettings** remoteAdminSettings) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IcmpSettings(INetFwIcmpSettings** icmpSettings) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_GloballyOpenPorts(INetFwOpenPorts** openPorts) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Services(INetFwServices** services) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    get_AuthorizedApplications(INetFwAuthorizedApplications** apps) = 0;

protected:
    ~INetFwProfile() = default;
};

// The step between the manager and a profile: either the profile in force or one chosen by its
// type.
struct INetFwPolicy : IDispatch {
    virtual HRESULT STDMETHODCALLTYPE get_CurrentProfile(INetFwProfile** profile) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetProfileByType(NET_FW_PROFILE_TYPE profileType,
                                                       INetFwProfile** profile) = 0;

protected:
    ~INetFwPolicy() = default;
};

// The root of the older interface, the object a caller creates first; the policy, profiles and
// applications are reached from it.
struct INetFwMgr : IDispatch {
    virtual HRESULT STDMETHODCALLTYPE get_LocalPolicy(INetFwPolicy** localPolicy) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CurrentProfileType(NET_FW_PROFILE_TYPE* profileType) = 0;
    virtual HRESULT STDMETHODCALLTYPE RestoreDefaults() = 0;
    // The answer is in the two VARIANTs, not in the HRESULT: a success code means that the
    // question was answered, not that the port is open.
    virtual HRESULT STDMETHODCALLTYPE IsPortAllowed(BSTR imageFileName, NET_FW_IP_VERSION ipVersion,
                                                    LONG portNumber, BSTR localAddress,
                                                    NET_FW_IP_PROTOCOL ipProtocol, VARIANT* allowed,
                                                    VARIANT* restricted) = 0;
    virtual HRESULT STDMETHODCALLTYPE IsIcmpTypeAllowed(NET_FW_IP_VERSION ipVersion,
                                                        BSTR localAddress, BYTE type,
                                                        VARIANT* allowed, VARIANT* restricted) = 0;

protected:
    ~INetFwMgr() = default;
};

// One rule of the newer interface. A caller fills in a new rule through the setters and then hands
// it to INetFwRules::Add; its name is what Remove and Item later look for.
struct INetFwRule : IDispatch {
    virtual HRESULT STDMETHODCALLTYPE get_Name(BSTR* name) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Name(BSTR name) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Description(BSTR* desc) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Description(BSTR desc) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ApplicationName(BSTR* imageFileName) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ApplicationName(BSTR imageFileName) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_serviceName(BSTR* serviceName) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_serviceName(BSTR serviceName) = 0;
    // A long rather than the enumeration, since a rule may name an IP protocol other than TCP and
    // UDP. Set it before the ports: the platform refuses a port list for a protocol that has no
    // ports.
    virtual HRESULT STDMETHODCALLTYPE get_Protocol(long* protocol) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Protocol(long protocol) = 0;
    // Text, because one rule can hold a list and ranges, such as "80,443,5000-5010".
    virtual HRESULT STDMETHODCALLTYPE get_LocalPorts(BSTR* portNumbers) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_LocalPorts(BSTR portNumbers) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_RemotePorts(BSTR* portNumbers) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_RemotePorts(BSTR portNumbers) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_LocalAddresses(BSTR* localAddrs) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_LocalAddresses(BSTR localAddrs) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_RemoteAddresses(BSTR* remoteAddrs) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_RemoteAddresses(BSTR remoteAddrs) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IcmpTypesAndCodes(BSTR* icmpTypesAndCodes) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IcmpTypesAndCodes(BSTR icmpTypesAndCodes) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Direction(NET_FW_RULE_DIRECTION* dir) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Direction(NET_FW_RULE_DIRECTION dir) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Interfaces(VARIANT* interfaces) = 0;
    // The VARIANT comes by value, but what it points at is still the caller's: by COM's rules an
    // implementation copies what it keeps and does not clear it.
    virtual HRESULT STDMETHODCALLTYPE put_Interfaces(VARIANT interfaces) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_InterfaceTypes(BSTR* interfaceTypes) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_InterfaceTypes(BSTR interfaceTypes) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Enabled(VARIANT_BOOL* enabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Enabled(VARIANT_BOOL enabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Grouping(BSTR* context) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Grouping(BSTR context) = 0;
    // A mask of NET_FW_PROFILE_TYPE2 bits: a rule for the private and public profiles has 0x2 |
    // 0x4 = 6.
    virtual HRESULT STDMETHODCALLTYPE get_Profiles(long* profileTypesBitmask) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Profiles(long profileTypesBitmask) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_EdgeTraversal(VARIANT_BOOL* enabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_EdgeTraversal(VARIANT_BOOL enabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Action(NET_FW_ACTION* action) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Action(NET_FW_ACTION action) = 0;

protected:
    ~INetFwRule() = default;
};

// The rules of the whole policy in one collection; the profiles a rule applies to are a property
// of the rule, not of the collection as in the older interface.
struct INetFwRules : IDispatch {
    virtual HRESULT STDMETHODCALLTYPE get_Count(long* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE Add(INetFwRule* rule) = 0;
    virtual HRESULT STDMETHODCALLTYPE Remove(BSTR name) = 0;
    virtual HRESULT STDMETHODCALLTYPE Item(BSTR name, INetFwRule** rule) = 0;
    // An IEnumVARIANT of the rules, each as an IDispatch.
    virtual HRESULT STDMETHODCALLTYPE get__NewEnum(IUnknown** newEnum) = 0;

protected:
    ~INetFwRules() = default;
};

struct INetFwServiceRestriction;

// The root of the newer interface. Settings that belong to a profile take it as an argument
// instead of going through a profile object.
struct INetFwPolicy2 : IDispatch {
    // A mask, because several profiles can be in force at once when the machine is on more than
    // one network: domain and public together give 0x1 | 0x4 = 5.
    virtual HRESULT STDMETHODCALLTYPE get_CurrentProfileTypes(long* profileTypesBitmask) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_FirewallEnabled(NET_FW_PROFILE_TYPE2 profileType,
                                                          VARIANT_BOOL* enabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_FirewallEnabled(NET_FW_PROFILE_TYPE2 profileType,
                                                          VARIANT_BOOL enabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ExcludedInterfaces(NET_FW_PROFILE_TYPE2 profileType,
                                                             VARIANT* interfaces) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ExcludedInterfaces(NET_FW_PROFILE_TYPE2 profileType,
                                                             VARIANT interfaces) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_BlockAllInboundTraffic(NET_FW_PROFILE_TYPE2 profileType,
                                                                 VARIANT_BOOL* block) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_BlockAllInboundTraffic(NET_FW_PROFILE_TYPE2 profileType,
                                                                 VARIANT_BOOL block) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_NotificationsDisabled(NET_FW_PROFILE_TYPE2 profileType,
                                                                VARIANT_BOOL* disabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_NotificationsDisabled(NET_FW_PROFILE_TYPE2 profileType,
                                                                VARIANT_BOOL disabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_UnicastResponsesToMulticastBroadcastDisabled(
        NET_FW_PROFILE_TYPE2 profileType, VARIANT_BOOL* disabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_UnicastResponsesToMulticastBroadcastDisabled(
        NET_FW_PROFILE_TYPE2 profileType, VARIANT_BOOL disabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Rules(INetFwRules** rules) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    get_ServiceRestriction(INetFwServiceRestriction** serviceRestriction) = 0;
    // A group is the set of rules sharing one Grouping text, so a single call switches them
    // together in the profiles of the mask.
    virtual HRESULT STDMETHODCALLTYPE EnableRuleGroup(long profileTypesBitmask, BSTR group,
                                                      VARIANT_BOOL enable) = 0;
    virtual HRESULT STDMETHODCALLTYPE IsRuleGroupEnabled(long profileTypesBitmask, BSTR group,
                                                         VARIANT_BOOL* enabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE RestoreLocalFirewallDefaults() = 0;
    // What happens to a connection that no rule matches; the outbound pair below does the same for
    // the other direction.
    virtual HRESULT STDMETHODCALLTYPE get_DefaultInboundAction(NET_FW_PROFILE_TYPE2 profileType,
                                                               NET_FW_ACTION* action) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_DefaultInboundAction(NET_FW_PROFILE_TYPE2 profileType,
                                                               NET_FW_ACTION action) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_DefaultOutboundAction(NET_FW_PROFILE_TYPE2 profileType,
                                                                NET_FW_ACTION* action) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_DefaultOutboundAction(NET_FW_PROFILE_TYPE2 profileType,
                                                                NET_FW_ACTION action) = 0;
    // Takes no mask, unlike IsRuleGroupEnabled: it asks about the profiles now in force.
    virtual HRESULT STDMETHODCALLTYPE get_IsRuleGroupCurrentlyEnabled(BSTR group,
                                                                      VARIANT_BOOL* enabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    get_LocalPolicyModifyState(NET_FW_MODIFY_STATE* modifyState) = 0;

protected:
    ~INetFwPolicy2() = default;
};

// The class and interface identifiers that both builds use (the managers', the authorized
// application's, the rule policy's and the rule's) are in missing_windows_declarations.h.
inline constexpr IID IID_INetFwPolicy = {
    0xD46D2478, 0x9AC9, 0x4008, {0x9D, 0xC7, 0x55, 0x63, 0xCE, 0x55, 0x36, 0xCC}};
// Inline, so that the translation units including this header share one definition. QueryInterface
// compares these bytes, so a changed digit makes the interface unobtainable.
inline constexpr IID IID_INetFwProfile = {
    0x174A0DDA, 0xE9F9, 0x449D, {0x99, 0x3B, 0x21, 0xAB, 0x66, 0x7C, 0xA4, 0x56}};
inline constexpr IID IID_INetFwAuthorizedApplications = {
    0x644EFD52, 0xCCF9, 0x486C, {0x97, 0xA2, 0x39, 0xF3, 0x52, 0x57, 0x0B, 0x30}};
