// Code hashes and the cap on logins hashing at once.

#include "BrokerAuth.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace {

// One stored hash is checked against a table of code pairs. Hashing the same pair twice gives
// different strings, so a match can only be found through VerifyCodes, never by comparing hashes.
TEST(TBrokerAuth, CodesVerifyOnlyAgainstTheirOwnHash)
{
    ASSERT_TRUE(InitAuth());
    const std::string hash = HashCodes("ACC123", "VER456");
    ASSERT_EQ(hash.rfind("$argon2id$", 0), 0u) << hash;
    EXPECT_EQ(hash.find("ACC123"), std::string::npos);
    EXPECT_EQ(hash.find("VER456"), std::string::npos);
    EXPECT_NE(HashCodes("ACC123", "VER456"), hash) << "salted";

    struct TCase
    {
        std::string Hash, Access, Verify;
        bool Ok;
    };
    // "ACC12" + "3VER456" joins to the same text as the right pair, so the boundary between the
    // codes must count. The last hash needs its explicit length: 10 characters, a NUL and "x" make
    // 12, and without it the string would end at the NUL.
    const std::vector<TCase> cases{
        {hash, "ACC123", "VER456", true},
        {hash, "ACC123", "VER457", false},
        {hash, "ACC12", "3VER456", false}, // the same letters split elsewhere
        {hash, "", "", false},
        {"", "ACC123", "VER456", false},
        {"$argon2id$garbage", "ACC123", "VER456", false},
        {std::string("$argon2id$\0x", 12), "ACC123", "VER456", false},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(VerifyCodes(c.Hash, c.Access, c.Verify), c.Ok) << c.Access << "/" << c.Verify;
}

TEST(TBrokerAuth, HashSlotsAreSharedAndWaitedFor)
{
    char templ[] = "/tmp/whmr-slots.XXXXXX";
    // mkdtemp writes the final name into templ, which must therefore be a writable array.
    const std::string dir = ::mkdtemp(templ);
    {
        // The inner block bounds the slots' lifetimes: its end destroys them, which frees the
        // places that again relies on.
        THashSlot first(dir, 2, 0);
        THashSlot second(dir, 2, 0);
        ASSERT_TRUE(first.Held());
        ASSERT_TRUE(second.Held());
        THashSlot third(dir, 2, 100);
        EXPECT_FALSE(third.Held()) << "both slots are taken";
    }
    THashSlot again(dir, 2, 0);
    EXPECT_TRUE(again.Held()) << "slots are given back";
    EXPECT_FALSE(THashSlot(dir + "/missing", 2, 0).Held());
    std::filesystem::remove_all(dir);
}

} // namespace
