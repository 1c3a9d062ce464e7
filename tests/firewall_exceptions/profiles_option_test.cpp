// The -profiles: option's list: the profiles it names, and the lists that are a wrong command
// line.

#include <gtest/gtest.h>

#include <string>

#include "platform.h"
#include "profiles_option.h"

namespace {

struct OptionCase {
    const wchar_t* entry;
    bool read;
    long profiles;
};

TEST(ProfilesOptionTest, ReadsAllOrAListOfProfilesEachOnce) {
    const long domain = NET_FW_PROFILE2_DOMAIN;
    const long privateProfile = NET_FW_PROFILE2_PRIVATE;
    const long publicProfile = NET_FW_PROFILE2_PUBLIC;
    const OptionCase cases[] = {
        {L"-profiles:all", true, NET_FW_PROFILE2_ALL},
        {L"-PROFILES:ALL", true, NET_FW_PROFILE2_ALL},
        {L"-profiles:public", true, publicProfile},
        {L"-Profiles:Domain,PRIVATE", true, domain | privateProfile},
        {L"-profiles:public,private,domain", true, domain | privateProfile | publicProfile},
        // Wrong lists: empty, an empty word, a word that is no profile, a word twice, all
        // beside another word, blanks.
        {L"-profiles:", false, 0},
        {L"-profiles:,", false, 0},
        {L"-profiles:public,", false, 0},
        {L"-profiles:,public", false, 0},
        {L"-profiles:home", false, 0},
        {L"-profiles:standard", false, 0},
        {L"-profiles:public,public", false, 0},
        {L"-profiles:Private,private", false, 0},
        {L"-profiles:all,public", false, 0},
        {L"-profiles:all,all", false, 0},
        {L"-profiles: public", false, 0},
        {L"-profiles:publicx", false, 0},
        // Not the option at all.
        {L"-profiles", false, 0},
        {L"-profile:all", false, 0},
        {L"profiles:all", false, 0},
    };
    for (const OptionCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.entry)));
        long profiles = 0;
        EXPECT_EQ(ReadProfilesOption(c.entry, profiles), c.read);
        if (c.read) {
            EXPECT_EQ(profiles, c.profiles);
        }
    }
    EXPECT_TRUE(IsProfilesOption(L"-profiles:home"));
    EXPECT_TRUE(IsProfilesOption(L"-PROFILES:"));
    EXPECT_FALSE(IsProfilesOption(L"-profiles"));
    EXPECT_FALSE(IsProfilesOption(L"-strict"));
}

} // namespace
