/*
 * Checks what the emulator keeps in its state file and how it starts from one. One test fills an
 * emulator with state, starts a second on the same file and repeats its requests with the old
 * tokens and ciphertext. The other gives the start broken files and expects an error with the file
 * untouched.
 */
#include "emulator/state.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "framework/common/base64.h"
#include "tests/emulator/emulator_fixture.h"

namespace emulator::testing {
namespace {

using Json = nlohmann::json;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class EmulatorStateFileTest : public EmulatorTest {
 protected:
  // Left empty so that each test starts the emulator itself, with the state file in its options.
  void SetUp() override {}
  Options WithState() {
    Options options = DefaultOptions();
    options.state_file = dir_.at("state.json");
    return options;
  }
};

TEST_F(EmulatorStateFileTest, StateSurvivesARestart) {
  StartEmulator(WithState());
  Json grant = ApiKeyGrant();
  // This token is not renewed after the restart, so the later list request also shows that tokens
  // issued earlier are still accepted.
  token_ = grant["access_token"];
  std::string refresh = grant["refresh_token"];
  std::string id = CreateKey("kept", false);
  std::string plaintext = b64::EncodeStd("dek");
  std::string ciphertext = Json::parse(
      Post("/api/v2/keys/" + id + "?action=wrap", {{"plaintext", plaintext}})->body)["ciphertext"];
  // Rotating after the wrap leaves the ciphertext under an older key version, which the restart
  // must therefore keep as well.
  ASSERT_EQ(Post("/api/v2/keys/" + id + "?action=rotate", Json::object())->status, 204);
  // Of the two fetches allowed, one is spent before the restart and one after it, so the third
  // gets 422.
  ASSERT_EQ(Post("/api/v2/import_token", {{"maxAllowedRetrievals", 2}})->status, 200);
  ASSERT_EQ(Get("/api/v2/import_token")->status, 200);

  // The first emulator has not been replaced yet, so the file must be written while it runs, not
  // only when it stops.
  std::string saved = ReadFile(dir_.at("state.json"));
  EXPECT_EQ(saved.find(refresh), std::string::npos) << "refresh tokens are kept only as digests";
  struct stat st {};
  ASSERT_EQ(::stat(dir_.at("state.json").c_str(), &st), 0);
  // The mask drops the file type bits; what remains must be read and write for the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  StartEmulator(WithState());
  // The same access token, key, key versions, import token count and refresh token.
  auto list = Get("/api/v2/keys");
  ASSERT_EQ(list->status, 200) << list->body;
  EXPECT_EQ(Json::parse(list->body)["resources"][0]["id"], id);
  Json unwrapped = Json::parse(
      Post("/api/v2/keys/" + id + "?action=unwrap", {{"ciphertext", ciphertext}})->body);
  EXPECT_EQ(unwrapped["plaintext"], plaintext);
  EXPECT_TRUE(unwrapped.contains("ciphertext"));
  EXPECT_EQ(Get("/api/v2/import_token")->status, 200);
  EXPECT_EQ(Get("/api/v2/import_token")->status, 422);
  auto refreshed = TokenRequest("grant_type=refresh_token&refresh_token=" + refresh);
  EXPECT_EQ(refreshed->status, 200) << refreshed->body;
}

TEST_F(EmulatorStateFileTest, AFileThatCannotBeParsedStopsTheStartAndIsLeftAlone) {
  // The inputs fail at different depths: text that is not JSON, a member of the wrong type, and a
  // key entry with nothing but an id.
  for (const char* broken :
       {"{broken", R"({"signingKey": 5})", R"({"instances": {"x": {"keys": [{"id": "k"}]}}})"}) {
    SCOPED_TRACE(broken);
    { std::ofstream(dir_.at("state.json")) << broken; }
    auto started = Emulator::Start(WithState());
    ASSERT_FALSE(started.has_value());
    EXPECT_NE(started.error().message.find("state.json"), std::string::npos)
        << started.error().message;
    EXPECT_EQ(ReadFile(dir_.at("state.json")), broken);
  }
}

}  // namespace
}  // namespace emulator::testing
