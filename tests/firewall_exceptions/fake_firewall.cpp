/*
 * Links the five fakes into a chain and registers the two creatable classes. Each constructor
 * tells FakeObject which interface to answer for, and all but the entry's keep a reference to the
 * fake handed out next, from manager to policy, profile, list and entry.
 */
#include "fake_firewall.h"

#include <gtest/gtest.h>

#include "firewall_operations.h"

namespace {

// The platform's identifiers of the interfaces that are only handed out, never asked for.
constexpr IID kIidPolicy = {
    0xD46D2478, 0x9AC9, 0x4008, {0x9D, 0xC7, 0x55, 0x63, 0xCE, 0x55, 0x36, 0xCC}};
constexpr IID kIidProfile = {
    0x174A0DDA, 0xE9F9, 0x449D, {0x99, 0x3B, 0x21, 0xAB, 0x66, 0x7C, 0xA4, 0x56}};
constexpr IID kIidList = {
    0x644EFD52, 0xCCF9, 0x486C, {0x97, 0xA2, 0x39, 0xF3, 0x52, 0x57, 0x0B, 0x30}};

} // namespace

FakeEntry::FakeEntry() : FakeObject(kIidINetFwAuthorizedApplication) {}
FakeList::FakeList(FakeEntry& entry) : FakeObject(kIidList), entry_(entry) {}
FakeProfile::FakeProfile(FakeList& list) : FakeObject(kIidProfile), list_(list) {}
FakePolicy::FakePolicy(FakeProfile& profile) : FakeObject(kIidPolicy), profile_(profile) {}
FakeManager::FakeManager(FakePolicy& policy) : FakeObject(kIidINetFwMgr), policy_(policy) {}

FakeFirewall::FakeFirewall()
    : managerRegistration_(kClsidNetFwMgr, managerFactory),
      entryRegistration_(kClsidNetFwAuthorizedApplication, entryFactory) {
    EXPECT_EQ(managerRegistration_.Result(), S_OK);
    EXPECT_EQ(entryRegistration_.Result(), S_OK);
}

// The test's own reference is the 1 in each count, so 2 means a missed Release and 0 a Release too
// many.
bool FakeFirewall::NothingHeld() const {
    return entry.references == 1 && list.references == 1 && profile.references == 1 &&
           policy.references == 1 && manager.references == 1;
}
