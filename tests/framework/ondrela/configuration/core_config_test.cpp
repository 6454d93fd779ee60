/*
 * Checks a configuration that lives in two JSON files, one for the host and one for CF, by
 * comparing file bytes, modes, reported errors and values read back. Tests of the files build a
 * Session, place file contents in its temporary home and then call getters or setters. Loading is
 * lazy, so a file has to be in place before the first call that reads it, or the session has to be
 * opened again. Two kinds of host write are told apart throughout: token setters edit the keys
 * found in the file, while other setters write the whole record. The token tests feed hand-built
 * tokens to the claim decoders, and in part go through a Session as well.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "framework/common/base64.h"
#include "framework/ondrela/configuration/core_config/repository.h"
#include "framework/ondrela/configuration/core_config/token_info.h"
#include "tests/framework/ondrela/configuration/temp_home.h"

namespace {

using core_config::ReadWriter;
using testing_home::TempHome;

// Compared byte for byte with the file, so the two-space indent, the field order, the null for an
// empty repository list and the missing final newline are all part of the expected format.
const char kEmptyHostRecord[] = R"({
  "APIEndpoint": "",
  "ConsoleEndpoint": "",
  "CloudType": "",
  "CloudName": "",
  "Region": "",
  "RegionID": "",
  "IAMEndpoint": "",
  "IAMToken": "",
  "IAMRefreshToken": "",
  "Account": {
    "GUID": "",
    "Name": "",
    "Owner": ""
  },
  "ResourceGroup": {
    "GUID": "",
    "Name": "",
    "State": "",
    "Default": false,
    "QuotaID": ""
  },
  "TarvoTargeted": false,
  "TarvoEnvID": "",
  "PluginRepos": null,
  "SSLDisabled": false,
  "Locale": "",
  "Trace": "",
  "ColorEnabled": "",
  "HTTPTimeout": 0,
  "CLIInfoEndpoint": "",
  "CheckCLIVersionDisabled": false,
  "UsageStatsDisabled": false,
  "SDKVersion": "",
  "UpdateCheckInterval": 0,
  "UpdateRetryCheckInterval": 0,
  "UpdateNotificationInterval": 0
})";

// A host session over the files of a temporary home, recording what reaches the error handler.
struct Session {
  // Declared first so that the home exists before the constructor body opens the configuration,
  // and outlives it on destruction, since members are destroyed in reverse order.
  TempHome home;
  std::vector<std::string> errors;
  std::unique_ptr<ReadWriter> config;

  Session() { Open(); }
  // Replaces the configuration with one that has loaded nothing, as a new process would start. The
  // files and the errors collected so far stay. The handler captures this, so a Session must not
  // change its address while config is alive.
  void Open() {
    config =
        core_config::NewCoreConfig([this](const veyra::Error& e) { errors.push_back(e.message); });
  }
  std::string HostFile() const { return home.at(".ondrela/config.json"); }
  std::string CFFile() const { return home.at(".ondrela/.cf/config.json"); }
};

// Builds a three-segment token in which just the middle part varies: the claims in URL-safe base64
// without padding. The signature is a fixed filler, so these tests rely on decoding without
// verification. The leading "Bearer " is 7 characters long, which a case below cuts off with
// substr(7).
std::string Token(const std::string& claims) {
  return "Bearer eyJhbGciOiJIUzI1NiJ9." + b64::EncodeRawURL(claims) + ".c2ln";
}

TEST(HostRecordTest, FirstLoadWritesTheEmptyRecordThenTokenWriteKeepsOnlyTheToken) {
  Session s;
  EXPECT_FALSE(std::filesystem::exists(s.home.at(".ondrela"))) << "construction reads nothing";
  // The first getter triggers the load, and loading a missing file creates the directory and
  // writes the empty record.
  EXPECT_EQ(s.config->Locale(), "");
  EXPECT_EQ(TempHome::Read(s.HostFile()), kEmptyHostRecord);
  EXPECT_EQ(TempHome::Mode(s.home.at(".ondrela")), 0700);
  EXPECT_EQ(TempHome::Mode(s.HostFile()), 0600);

  // The token write starts from the keys read from disk, and there were none, so the file shrinks
  // from the full record to a single key.
  s.config->SetIAMToken("Bearer abc");
  EXPECT_EQ(TempHome::Read(s.HostFile()), "{\n  \"IAMToken\": \"Bearer abc\"\n}");

  // Reopening forces a read of the one-key file: absent keys load as empty values and cause no
  // error.
  s.Open();
  EXPECT_EQ(s.config->IAMToken(), "Bearer abc");
  EXPECT_EQ(s.config->APIEndpoint(), "");
  EXPECT_EQ(s.config->SDKVersion(), "");
  EXPECT_TRUE(s.errors.empty());
}

TEST(HostRecordTest, TokenWritesKeepUnknownKeysRecordWritesDropThem) {
  Session s;
  // The keys are unsorted on purpose, and z is 2^53 + 1, which a double cannot hold: passing it
  // through one would give 9007199254740992.
  TempHome::Write(s.HostFile(), R"({
  "SDKVersion": "0.1.0",
  "Region": "us-south",
  "IAMRefreshToken": "old-refresh",
  "IAMToken": "Bearer old",
  "FutureKey": {"z": 9007199254740993, "a": [1.5, true, null, "x<y"]},
  "Account": {"Owner": "me", "GUID": "g"}
})");
  EXPECT_EQ(s.config->IAMRefreshToken(), "old-refresh");
  s.config->SetIAMToken("Bearer new");
  s.config->SetIAMRefreshToken("new-refresh");
  EXPECT_EQ(TempHome::Read(s.HostFile()), R"({
  "Account": {
    "GUID": "g",
    "Owner": "me"
  },
  "FutureKey": {
    "a": [
      1.5,
      true,
      null,
      "x\u003cy"
    ],
    "z": 9007199254740993
  },
  "IAMRefreshToken": "new-refresh",
  "IAMToken": "Bearer new",
  "Region": "us-south",
  "SDKVersion": "0.1.0"
})");

  // This setter writes the record, which has no field for FutureKey, so the key is lost. The first
  // member of the region is its ID and the second its name, hence RegionID "plexa-1" and Region
  // "eu-de".
  s.config->SetRegion({"plexa-1", "eu-de"});
  std::string after_record_write = TempHome::Read(s.HostFile());
  EXPECT_EQ(after_record_write.find("FutureKey"), std::string::npos);
  EXPECT_NE(after_record_write.find("\"Region\": \"eu-de\",\n  \"RegionID\": \"plexa-1\","),
            std::string::npos);
  // The file said 0.1.0: a record write stamps the current version, which the token writes above
  // left alone.
  EXPECT_NE(after_record_write.find("\"SDKVersion\": \"0.3.0\""), std::string::npos);
  // rfind with position 0 can match at the start alone, so this is a prefix test.
  EXPECT_EQ(after_record_write.rfind("{\n  \"APIEndpoint\": \"\",\n  \"ConsoleEndpoint\"", 0), 0u)
      << "record writes keep the record's field order";

  // From now on the key map holds exactly the record's keys, sorted by a token write.
  s.config->SetIAMToken("Bearer newer");
  std::string after_token_write = TempHome::Read(s.HostFile());
  // Sorting is by byte value: "APIEndpoint" comes before "Account" because "P" is less than "c".
  // In record order ConsoleEndpoint would come second.
  EXPECT_EQ(after_token_write.rfind("{\n  \"APIEndpoint\": \"\",\n  \"Account\": {", 0), 0u);
  EXPECT_EQ(after_token_write.find("FutureKey"), std::string::npos);
  EXPECT_NE(after_token_write.find("\"IAMToken\": \"Bearer newer\""), std::string::npos);
  EXPECT_EQ(s.config->CurrentRegion(), (models::Region{"plexa-1", "eu-de"}));
  EXPECT_TRUE(s.errors.empty());
}

TEST(HostRecordTest, NullFileLoadsEmptyAndTokenWriteWritesOnlyTheToken) {
  Session s;
  // A JSON null is a valid document that stands for an empty record. The following token write
  // must cope with having no key map to add to.
  TempHome::Write(s.HostFile(), "null");
  EXPECT_FALSE(s.config->HasTargetedRegion());
  s.config->SetIAMRefreshToken("r");
  EXPECT_EQ(TempHome::Read(s.HostFile()), "{\n  \"IAMRefreshToken\": \"r\"\n}");
}

TEST(HostRecordTest, KeysMatchIgnoringCaseAndDecodeNestedRecords) {
  Session s;
  // The interval is stored in nanoseconds: 3600000000000 / 10^9 = 3600 seconds, the one hour
  // expected below.
  TempHome::Write(s.HostFile(), R"({"region": "us-east", "regionid": "r1", "httptimeout": 30,
    "ResourceGroup": {"guid": "rg", "Default": true}, "PluginRepos": [{"name": "A", "url": "u"}],
    "UpdateCheckInterval": 3600000000000})");
  EXPECT_EQ(s.config->CurrentRegion(), (models::Region{"r1", "us-east"}));
  EXPECT_EQ(s.config->HTTPTimeout(), 30);
  EXPECT_EQ(s.config->CurrentResourceGroup().GUID, "rg");
  EXPECT_TRUE(s.config->CurrentResourceGroup().Default);
  EXPECT_EQ(s.config->UpdateCheckInterval(), std::chrono::hours(1));
  EXPECT_EQ(s.config->PluginRepos(), (std::vector<models::PluginRepo>{{"A", "u"}}));
}

TEST(HostRecordTest, UndecodableFileGoesToTheHandlerAndStaysUntouched) {
  // In order: cut off inside a string, text after the value, an array at the top level, a wrong
  // field type, and an empty file. The last is an error, whereas a missing file is created.
  const char* bad_files[] = {"{\"IAMToken\": \"Bearer secret", "{\"IAMToken\": \"Bearer secret\" x",
                             "[1, 2]", "{\"HTTPTimeout\": \"soon\"}", ""};
  for (const char* bad : bad_files) {
    SCOPED_TRACE(bad);
    Session s;
    TempHome::Write(s.HostFile(), bad);
    EXPECT_EQ(s.config->IAMToken(), "");
    // Fatal on a mismatch, because the next lines index errors[0].
    ASSERT_EQ(s.errors.size(), 1u);
    EXPECT_EQ(s.errors[0].rfind(TempHome::Named(s.HostFile()) + ": ", 0), 0u) << s.errors[0];
    EXPECT_EQ(s.errors[0].find("secret"), std::string::npos) << "the text never quotes a token";
    EXPECT_EQ(TempHome::Read(s.HostFile()), bad);
  }
}

TEST(HostRecordTest, SaveIntoRemovedDirectoryGoesToTheHandler) {
  Session s;
  EXPECT_EQ(s.config->Locale(), "");
  // Removed after the load, so the setter below goes straight to saving. Saving does not recreate
  // the directory; a load would.
  std::filesystem::remove_all(s.home.at(".ondrela"));
  s.config->SetCloudName("zc");
  ASSERT_EQ(s.errors.size(), 1u);
  EXPECT_EQ(s.errors[0], "open " + TempHome::Named(s.HostFile()) + ": no such file or directory");
  EXPECT_FALSE(std::filesystem::exists(s.home.at(".ondrela")));
  EXPECT_EQ(s.config->CloudName(), "zc") << "the change stays in memory";
}

TEST(HostRecordTest, TargetedTests) {
  Session s;
  // The three tests look at different fields: a region with an ID but no name is not targeted, an
  // account needs just its GUID, and a resource group with a GUID counts once it has a name too.
  s.config->SetRegion({"id-only", ""});
  EXPECT_FALSE(s.config->HasTargetedRegion());
  s.config->SetAccount({"guid", "", ""});
  EXPECT_TRUE(s.config->HasTargetedAccount());
  s.config->SetResourceGroup({"guid", "", "", false, ""});
  EXPECT_FALSE(s.config->HasTargetedResourceGroup());
  s.config->SetResourceGroup({"guid", "default", "", false, ""});
  EXPECT_TRUE(s.config->HasTargetedResourceGroup());
}

TEST(HostRecordTest, PluginRepositories) {
  Session s;
  s.config->SetPluginRepo({"Community", "https://a"});
  // Setting the same repository again adds no second entry, as the list of two below shows.
  s.config->SetPluginRepo({"Community", "https://a"});
  s.config->SetPluginRepo({"Other", "https://b"});
  auto [found, ok] = s.config->PluginRepo("COMMUNITY");
  EXPECT_TRUE(ok);
  EXPECT_EQ(found.URL, "https://a");
  EXPECT_FALSE(s.config->PluginRepo("missing").second);

  // Lookup ignores case but removal does not: "community" leaves "Community" in place.
  s.config->UnsetPluginRepo("community");
  EXPECT_EQ(s.config->PluginRepos(),
            (std::vector<models::PluginRepo>{{"Community", "https://a"}, {"Other", "https://b"}}));

  // A write happens even when nothing matched: the unknown key below disappears.
  TempHome::Write(s.HostFile(), "{\"Extra\": 1}");
  // Needed because the open configuration has already loaded and would not see the file just
  // written behind its back.
  s.Open();
  s.config->UnsetPluginRepo("nothing");
  EXPECT_EQ(TempHome::Read(s.HostFile()).find("Extra"), std::string::npos);
}

TEST(HostRecordTest, ClearSessionAndUnsetAPI) {
  Session s;
  s.config->SetAPIEndpoint("https://api");
  s.config->SetRegion({"r", "us-south"});
  s.config->SetAccount({"g", "n", "o"});
  s.config->SetIAMToken("Bearer t");
  s.config->CFConfig().SetUAAToken("bearer cf");
  // Ending the session drops the tokens in both files and the account, but keeps where the user
  // was pointed: API endpoint and region.
  s.config->ClearSession();
  EXPECT_EQ(s.config->IAMToken(), "");
  EXPECT_EQ(s.config->CurrentAccount(), models::Account{});
  EXPECT_EQ(s.config->CFConfig().UAAToken(), "");
  EXPECT_EQ(s.config->APIEndpoint(), "https://api");
  EXPECT_TRUE(s.config->HasTargetedRegion());

  s.config->SetTarvoTargeted(true);
  s.config->SetTarvoEnvID("env");
  s.config->CFConfig().SetAPIEndpoint("https://cf");
  // Goes further than ClearSession: the endpoint, the region and the Tarvo target are cleared, and
  // the CF endpoint with them.
  s.config->UnsetAPI();
  EXPECT_EQ(s.config->APIEndpoint(), "");
  EXPECT_FALSE(s.config->HasTargetedRegion());
  EXPECT_EQ(s.config->TarvoEnvID(), "");
  EXPECT_EQ(s.config->CFConfig().APIEndpoint(), "");
}

TEST(HostRecordTest, JoinedSettersWriteBothFiles) {
  Session s;
  s.config->SetLocale("fr_FR");
  EXPECT_NE(TempHome::Read(s.HostFile()).find("\"Locale\": \"fr_FR\""), std::string::npos);
  EXPECT_NE(TempHome::Read(s.CFFile()).find("\"Locale\": \"fr_FR\""), std::string::npos);
}

TEST(CFRecordTest, LoginFallsBackToTheCFRecord) {
  struct Case {
    const char* name;
    const char* host_token;
    const char* cf_token;
    bool logged_in;
  };
  // The login test asks whether a token is present, not whether it can be decoded, so a malformed
  // host token still counts.
  const Case cases[] = {
      {"host token, even malformed", "Bearer not-a-jwt", "", true},
      {"CF token only", "", "bearer cf-token", true},
      {"neither", "", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    TempHome::Write(s.HostFile(), std::string("{\"IAMToken\": \"") + c.host_token + "\"}");
    // The version has to be 3 here, since a CF file of another version loads as empty and its
    // token would be ignored.
    TempHome::Write(s.CFFile(),
                    std::string("{\"ConfigVersion\": 3, \"AccessToken\": \"") + c.cf_token + "\"}");
    s.Open();
    EXPECT_EQ(s.config->IsLoggedIn(), c.logged_in);
  }
}

TEST(CFRecordTest, MissingCFFileIsCreatedByTheLoginTest) {
  Session s;
  // With no host token the test has to consult the CF record, and that load creates the CF file
  // with its defaults.
  EXPECT_FALSE(s.config->IsLoggedIn());
  std::string cf = TempHome::Read(s.CFFile());
  EXPECT_EQ(cf.rfind("{\n  \"ConfigVersion\": 3,\n  \"Target\": \"\",", 0), 0u) << cf;
  EXPECT_NE(cf.find("\"UAAOAuthClient\": \"cf\",\n  \"UAAOAuthClientSecret\": \"\","),
            std::string::npos);
  EXPECT_NE(cf.find(R"("PluginRepos": [
    {
      "Name": "CF-Community",
      "URL": "https://plugins.cloudfoundry.org"
    }
  ],)"),
            std::string::npos);
  EXPECT_NE(cf.find(R"("QuotaDefinition": {
      "name": "",
      "memory_limit": 0,)"),
            std::string::npos)
      << "an empty quota guid is left out";
  EXPECT_EQ(TempHome::Mode(s.home.at(".ondrela/.cf")), 0700);
}

TEST(CFRecordTest, HostTokenSparesTheCFFile) {
  Session s;
  TempHome::Write(s.HostFile(), "{\"IAMToken\": \"Bearer x\"}");
  // The host token settles the answer before the CF record is loaded, so its file is never
  // created.
  EXPECT_TRUE(s.config->IsLoggedIn());
  EXPECT_FALSE(std::filesystem::exists(s.CFFile()));
}

TEST(CFRecordTest, OtherVersionLoadsEmptyAndNextWriteStoresVersion3) {
  Session s;
  TempHome::Write(
      s.CFFile(),
      R"({"ConfigVersion": 2, "AccessToken": "bearer x", "Target": "https://cf", "UAAOAuthClient": "zz"})");
  s.Open();
  EXPECT_FALSE(s.config->IsLoggedIn());
  EXPECT_EQ(s.config->CFConfig().APIEndpoint(), "");
  // The write starts from the emptied record, so nothing of the version 2 file survives it.
  s.config->CFConfig().SetAPIVersion("2.0");
  std::string cf = TempHome::Read(s.CFFile());
  EXPECT_EQ(cf.rfind("{\n  \"ConfigVersion\": 3,\n  \"Target\": \"\",", 0), 0u) << cf;
  EXPECT_NE(cf.find("\"AccessToken\": \"\""), std::string::npos);
  // Neither the stored "zz" nor the "cf" that a newly created file gets: a version mismatch
  // empties the record, defaults included. The null repository list below follows the same rule.
  EXPECT_NE(cf.find("\"UAAOAuthClient\": \"\""), std::string::npos) << "defaults are reset too";
  EXPECT_NE(cf.find("\"PluginRepos\": null"), std::string::npos);
  EXPECT_TRUE(s.errors.empty());
}

TEST(TokenClaimsTest, DecodesThePayloadOrGivesEmptyClaims) {
  struct Case {
    const char* name;
    std::string token;
    const char* email;
  };
  // Decoding is all or nothing: a single claim of the wrong type, such as exp 1.5, also loses the
  // valid email beside it. Failures show up as empty claims, not as errors.
  const Case cases[] = {
      {"type word and JWT", Token(R"({"email":"a@b.c","exp":1700000000})"), "a@b.c"},
      {"bare JWT", Token(R"({"email":"a@b.c"})").substr(7), "a@b.c"},
      {"two segments", "Bearer eyJ." + b64::EncodeRawURL(R"({"email":"a@b.c"})"), ""},
      {"exp as a fraction", Token(R"({"email":"a@b.c","exp":1.5})"), ""},
      {"exp as text", Token(R"({"email":"a@b.c","exp":"1"})"), ""},
      {"email not text", Token(R"({"email":7})"), ""},
      {"payload not base64", "Bearer a.b*c.d", ""},
      {"payload not JSON", "Bearer a." + b64::EncodeRawURL("nope") + ".d", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(core_config::NewIAMTokenInfo(c.token).UserEmail, c.email);
  }
}

TEST(TokenClaimsTest, TimesBeyondTheClocksRangeAreItsFarthestInstants) {
  // Seconds whose nanoseconds do not fit in 64 bits once overflowed while being converted.
  using Clock = std::chrono::system_clock;
  // 17000100000 s is about 1.7 * 10^19 ns, above the 64-bit limit of about 9.22 * 10^18. Wrapped,
  // it would land some 1.45 * 10^9 s before the epoch, making a far-future expiry look long past.
  EXPECT_EQ(core_config::NewIAMTokenInfo(Token(R"({"exp":17000100000})")).Expiry,
            Clock::time_point::max());
  EXPECT_EQ(core_config::NewIAMTokenInfo(Token(R"({"iat":-17000100000})")).IssueAt,
            Clock::time_point::min());
  EXPECT_EQ(core_config::NewUAATokenInfo(Token(R"({"exp":9223372036854775807})")).Expiry,
            Clock::time_point::max());
  // The largest whole second that still fits, as 9223372036 * 10^9 is just below
  // 9223372036854775807, so it must come through exactly and not be clamped.
  EXPECT_EQ(core_config::NewIAMTokenInfo(Token(R"({"exp":9223372036})")).Expiry.time_since_epoch(),
            std::chrono::seconds(9223372036));
}

TEST(TokenClaimsTest, ReadsEveryClaimIncludingURLSafePayloads) {
  // "?>>" encodes to "Pz4-" in the URL-safe alphabet.
  std::string claims =
      R"({"iam_id":"IAM-1","sub":"svc","sub_type":"ServiceId","email":"?>>","account":{"bss":"b","uxs":"u","valid":true},"exp":1700000000,"iat":1600000000})";
  std::string token = Token(claims);
  // Guards the test data. The "?" is at offset 62 of the claims, the last byte of a three-byte
  // group, so its low six bits, 63, are written as "_". Reordering or resizing earlier claims
  // shifts the groups and could leave nothing specific to the URL-safe alphabet.
  ASSERT_NE(token.find_first_of("-_"), std::string::npos);
  core_config::IAMTokenInfo info = core_config::NewIAMTokenInfo(token);
  EXPECT_EQ(info.IAMID, "IAM-1");
  EXPECT_EQ(info.UserEmail, "?>>");
  EXPECT_EQ(info.Accounts.UXSAccountID, "u");
  EXPECT_TRUE(info.Accounts.Valid);
  EXPECT_EQ(info.Expiry.time_since_epoch(), std::chrono::seconds(1700000000));
  EXPECT_EQ(info.IssueAt.time_since_epoch(), std::chrono::seconds(1600000000));

  Session s;
  s.config->SetIAMToken(token);
  // Follows from the sub_type claim "ServiceId"; the token in the next test has no such claim and
  // gives false.
  EXPECT_TRUE(s.config->IsLoggedInWithServiceID());
  EXPECT_EQ(s.config->IAMID(), "IAM-1");
  EXPECT_EQ(s.config->UXSAccountID(), "u");
  EXPECT_EQ(s.config->UserDisplayText(), "?>>");
}

TEST(TokenClaimsTest, UserEmailFallsBackToTheCFToken) {
  Session s;
  s.config->SetIAMToken(Token(R"({"sub":"x"})"));
  s.config->CFConfig().SetUAAToken(Token(R"({"email":"cf@x","user_name":"u","user_id":"id"})"));
  EXPECT_EQ(s.config->UserEmail(), "cf@x");
  // The display text falls back to the host token's own sub claim, not to the CF email that
  // UserEmail returns.
  EXPECT_EQ(s.config->UserDisplayText(), "x");
  EXPECT_EQ(s.config->CFConfig().Username(), "u");
  EXPECT_FALSE(s.config->IsLoggedInWithServiceID());
}

}  // namespace
