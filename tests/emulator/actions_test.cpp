/*
 * Posts wrap, unwrap and rotate actions to the emulator's HTTP interface and checks the status and
 * body of each reply. Action sends a request and hands back the raw result; Ok turns a successful
 * one into JSON, while refusals are mostly compared whole with EXPECT_REPLY. Ciphertexts from one
 * reply feed later requests, so wrapping before or after a rotation decides what an unwrap must
 * return.
 */
#include "emulator/actions.h"

#include "framework/common/base64.h"
#include "tests/emulator/emulator_fixture.h"

namespace emulator::testing {
namespace {

using Json = nlohmann::json;

// One message serves for wrong AAD, bad base64, damaged data and the wrong root key, so the reply
// does not reveal which of them it was.
constexpr char kCorrupt[] = "Unprocessable Entity: The provided ciphertext is invalid or corrupted";

class EmulatorActionsTest : public EmulatorTest {
 protected:
  // The result is returned unchecked, so that tests can also examine refusals.
  httplib::Result Action(const std::string& id, const std::string& action, const Json& body) {
    return Post("/api/v2/keys/" + id + "?action=" + action, body);
  }
  // The reply of a successful action.
  Json Ok(const httplib::Result& res) {
    // A request that got no response has no body to read, hence the early null. A rotation must
    // not go through here: it answers 204 with an empty body, which is neither status 200 nor
    // parseable JSON.
    EXPECT_TRUE(res);
    if (!res) return Json();
    EXPECT_EQ(res->status, 200) << res->body;
    return Json::parse(res->body);
  }
};

TEST_F(EmulatorActionsTest, WrapAndUnwrapWithAndWithoutAad) {
  std::string id = CreateKey("root", false);
  std::string plaintext = b64::EncodeStd("a data encryption key");

  Json wrapped = Ok(Action(id, "wrap", {{"plaintext", plaintext}}));
  // Plaintext that the caller supplied is not echoed; only a generated one comes back.
  EXPECT_FALSE(wrapped.contains("plaintext"));
  std::string ciphertext = wrapped["ciphertext"];
  EXPECT_TRUE(b64::DecodeStd(ciphertext).has_value());
  Json unwrapped = Ok(Action(id, "unwrap", {{"ciphertext", ciphertext}}));
  EXPECT_EQ(unwrapped["plaintext"], plaintext);
  EXPECT_FALSE(unwrapped.contains("ciphertext"));

  Json aad = Json::array({"tenant-1", "db"});
  std::string bound =
      Ok(Action(id, "wrap", {{"plaintext", plaintext}, {"aad", aad}}))["ciphertext"];
  EXPECT_EQ(Ok(Action(id, "unwrap", {{"ciphertext", bound}, {"aad", aad}}))["plaintext"],
            plaintext);
  // Each body departs from a valid unwrap in one way. In the case joined differently, tenant-1
  // with db and tenant-1d with b both run together as tenant-1db, so the binding has to keep the
  // borders between the items. The truncated case keeps 12 characters, which are still valid
  // base64 for 9 bytes.
  struct Case {
    const char* what;
    Json body;
  } refused[] = {
      {"AAD left out", {{"ciphertext", bound}}},
      {"AAD reordered", {{"ciphertext", bound}, {"aad", {"db", "tenant-1"}}}},
      {"AAD joined differently", {{"ciphertext", bound}, {"aad", {"tenant-1d", "b"}}}},
      {"AAD added", {{"ciphertext", ciphertext}, {"aad", aad}}},
      {"not base64", {{"ciphertext", "%%%"}}},
      {"truncated", {{"ciphertext", ciphertext.substr(0, 12)}}},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    EXPECT_REPLY(Action(id, "unwrap", c.body), 422, ErrorBody(kCorrupt));
  }

  // A flipped bit anywhere in the wrapped form is refused.
  std::string raw = *b64::DecodeStd(ciphertext);
  // The positions are an early byte, a later one and the last. The explicit std::size_t gives the
  // list a single element type, which the loop needs.
  for (std::size_t at : {std::size_t{5}, std::size_t{10}, raw.size() - 1}) {
    std::string tampered = raw;
    tampered[at] ^= 0x01;
    // Encoding again keeps the base64 valid, so the refusal comes from the changed content.
    EXPECT_EQ(Action(id, "unwrap", {{"ciphertext", b64::EncodeStd(tampered)}})->status, 422) << at;
  }
  // Another root key cannot open it.
  std::string other = CreateKey("other", false);
  EXPECT_REPLY(Action(other, "unwrap", {{"ciphertext", ciphertext}}), 422, ErrorBody(kCorrupt));
}

TEST_F(EmulatorActionsTest, WrapWithoutPlaintextGeneratesTheDataKey) {
  std::string id = CreateKey("root", false);
  Json wrapped = Ok(Action(id, "wrap", Json::object()));
  std::string plaintext = wrapped["plaintext"];
  // This reply is where the caller gets the generated key, here 32 bytes long. The second wrap
  // below must produce a different one.
  EXPECT_EQ(b64::DecodeStd(plaintext)->size(), 32u);
  EXPECT_EQ(Ok(Action(id, "unwrap", {{"ciphertext", wrapped["ciphertext"]}}))["plaintext"],
            plaintext);
  EXPECT_NE(Ok(Action(id, "wrap", Json::object()))["plaintext"], plaintext);
}

TEST_F(EmulatorActionsTest, UnwrapAfterRotationRewrapsUnderTheNewestVersion) {
  std::string id = CreateKey("root", false);
  std::string plaintext = b64::EncodeStd("dek");
  Json aad = Json::array({"ctx"});
  std::string old_ciphertext =
      Ok(Action(id, "wrap", {{"plaintext", plaintext}, {"aad", aad}}))["ciphertext"];

  EXPECT_REPLY(Action(id, "rotate", Json::object()), 204, "");
  Json first = Ok(Action(id, "unwrap", {{"ciphertext", old_ciphertext}, {"aad", aad}}));
  EXPECT_EQ(first["plaintext"], plaintext);
  // Fatal, because reading a missing member as a string on the next line would throw.
  ASSERT_TRUE(first.contains("ciphertext"));
  std::string rewrapped = first["ciphertext"];
  EXPECT_NE(rewrapped, old_ciphertext);

  // The rewrapped form is current: it opens (with the same AAD) and asks for no rewrap.
  Json second = Ok(Action(id, "unwrap", {{"ciphertext", rewrapped}, {"aad", aad}}));
  EXPECT_EQ(second["plaintext"], plaintext);
  EXPECT_FALSE(second.contains("ciphertext"));
  // Rewrapping keeps the AAD binding: without the AAD the new form is refused as well.
  EXPECT_EQ(Action(id, "unwrap", {{"ciphertext", rewrapped}})->status, 422);
  // New wraps use the new version.
  std::string fresh = Ok(Action(id, "wrap", {{"plaintext", plaintext}}))["ciphertext"];
  EXPECT_FALSE(Ok(Action(id, "unwrap", {{"ciphertext", fresh}})).contains("ciphertext"));

  // Key reads show the rotation.
  Json key = Json::parse(Get("/api/v2/keys/" + id)->body)["resources"][0];
  EXPECT_TRUE(key.contains("lastRotateDate"));
}

TEST_F(EmulatorActionsTest, RotationMaterialFollowsHowTheKeyWasMade) {
  std::string generated = CreateKey("generated", false);
  std::string imported = CreateKey("imported", false, b64::EncodeStd(std::string(32, 'a')));
  std::string new_material = b64::EncodeStd(std::string(32, 'b'));

  EXPECT_REPLY(
      Action(generated, "rotate", {{"payload", new_material}}), 400,
      ErrorBody("Bad Request: Key material cannot be given for a key that the service generated"));
  // The backslashes belong to the expected text, since a quote inside a JSON string is escaped.
  EXPECT_REPLY(
      Action(imported, "rotate", Json::object()), 400,
      ErrorBody(R"(Bad Request: Rotating an imported key needs new key material in \"payload\")"));
  // Valid base64, but only five bytes of material, so it is refused.
  EXPECT_EQ(Action(imported, "rotate", {{"payload", b64::EncodeStd("short")}})->status, 400);

  std::string plaintext = b64::EncodeStd("dek");
  // Wrapped after the refused rotations and before the accepted one, so the unwrap below has to
  // reach back to the material of 32 'a' bytes and return a rewrapped form.
  std::string before = Ok(Action(imported, "wrap", {{"plaintext", plaintext}}))["ciphertext"];
  EXPECT_REPLY(Action(imported, "rotate", {{"payload", new_material}}), 204, "");
  Json after = Ok(Action(imported, "unwrap", {{"ciphertext", before}}));
  EXPECT_EQ(after["plaintext"], plaintext);
  EXPECT_TRUE(after.contains("ciphertext"));
}

TEST_F(EmulatorActionsTest, ActionsNeedALiveRootKeyAndAKnownAction) {
  std::string standard = CreateKey("standard", true, b64::EncodeStd("material"));
  for (const char* action : {"wrap", "unwrap", "rotate"}) {
    SCOPED_TRACE(action);
    // A bad ciphertext also gives 422, so it is the message that shows the refusal is about the
    // kind of key.
    EXPECT_REPLY(Action(standard, action, {{"ciphertext", "AAAA"}}), 422,
                 ErrorBody("Unprocessable Entity: Key actions are only for root keys"));
  }
  std::string root = CreateKey("root", false);
  EXPECT_REPLY(Action(root, "destroy", Json::object()), 400,
               ErrorBody(R"(Bad Request: Unsupported key action \"destroy\")"));
  EXPECT_REPLY(Action(root, "unwrap", Json::object()), 400,
               ErrorBody(R"(Bad Request: \"ciphertext\" is required)"));
  // A single character can never be complete base64.
  EXPECT_REPLY(Action(root, "wrap", {{"plaintext", "a"}}), 400,
               ErrorBody(R"(Bad Request: \"plaintext\" must be standard base64)"));
  EXPECT_REPLY(Action(root, "wrap", {{"aad", "ctx"}}), 400,
               ErrorBody(R"(Bad Request: \"aad\" must be a list of strings)"));
  // The ID is well formed but belongs to no key, hence 404 and not 400.
  EXPECT_EQ(Action("5b8e2a51-0000-4000-8000-000000000000", "wrap", Json::object())->status, 404);

  // The key expires five minutes from now. It wraps at first; moving the clock six minutes on puts
  // it one minute past its end, without the test having to wait.
  auto expiring =
      Post("/api/v2/keys",
           KeyBody({{"name", "soon"},
                    {"extractable", false},
                    {"expirationDate", FormatTime(Clock::now() + std::chrono::minutes(5))}}));
  std::string soon = Json::parse(expiring->body)["resources"][0]["id"];
  EXPECT_EQ(Action(soon, "wrap", Json::object())->status, 200);
  Advance(std::chrono::minutes(6));
  EXPECT_REPLY(Action(soon, "wrap", Json::object()), 422,
               ErrorBody("Unprocessable Entity: The key has expired"));
}

}  // namespace
}  // namespace emulator::testing
