/*
 * Drives rotation policies through the emulator's HTTP interface. Each test creates a key with the
 * fixture, sends bodies built by RotationBody to that key's policies path, and compares the
 * replies with what a later read returns. Together they cover storing and replacing a policy,
 * refusing unusable intervals, and refusing keys that cannot have a policy.
 */
#include "emulator/policies.h"

#include "framework/common/base64.h"
#include "tests/emulator/emulator_fixture.h"

namespace emulator::testing {
namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

constexpr char kPolicyType[] = "application/vnd.zor.kms.policy+json";

// The replacement body exactly as the plugin sends it.
OrderedJson RotationBody(int interval) {
  // The metadata names the key type although the resource is a policy; replies name the policy
  // type in the same place.
  return {{"metadata", {{"collectionType", kKeyType}, {"collectionTotal", 1}}},
          {"resources", OrderedJson::array({{{"type", kPolicyType},
                                             {"rotation", {{"interval_month", interval}}}}})}};
}

using EmulatorPoliciesTest = EmulatorTest;

TEST_F(EmulatorPoliciesTest, SetAndReadTheRotationPolicy) {
  std::string id = CreateKey("root", false);
  std::string path = "/api/v2/keys/" + id + "/policies";

  // A root key without a policy answers 200 with an empty collection, not 404.
  auto none = Get(path);
  ASSERT_EQ(none->status, 200);
  EXPECT_EQ(Json::parse(none->body),
            Json({{"metadata", {{"collectionType", kPolicyType}, {"collectionTotal", 0}}},
                  {"resources", Json::array()}}));

  // The plugin asks for the minimal return and still shows the policy from the reply.
  auto set = Put(path, RotationBody(3), {{"Prefer", "return=minimal"}});
  ASSERT_EQ(set->status, 200) << set->body;
  Json policy = Json::parse(set->body)["resources"][0];
  EXPECT_EQ(policy["type"], kPolicyType);
  EXPECT_EQ(policy["rotation"], Json({{"interval_month", 3}}));
  EXPECT_EQ(policy["createdBy"], "iam-EmulatorUser");
  EXPECT_EQ(policy["updatedBy"], "iam-EmulatorUser");
  EXPECT_TRUE(policy["creationDate"].is_string());
  EXPECT_TRUE(policy["lastIpdateDate"].is_string());

  // The second put replaces the policy instead of adding one: the total stays 1, the interval goes
  // from 3 to 12, and the creation date is still the first one's.
  ASSERT_EQ(Put(path, RotationBody(12))->status, 200);
  Json read = Json::parse(Get(path)->body);
  EXPECT_EQ(read["metadata"]["collectionTotal"], 1);
  EXPECT_EQ(read["resources"][0]["rotation"]["interval_month"], 12);
  EXPECT_EQ(read["resources"][0]["creationDate"], policy["creationDate"]);
}

TEST_F(EmulatorPoliciesTest, IntervalOutsideOneToTwelveMonthsIsRefused) {
  std::string path = "/api/v2/keys/" + CreateKey("root", false) + "/policies";
  // 0 and 13 are the nearest whole numbers outside the range.
  for (int interval : {0, 13, -1}) {
    SCOPED_TRACE(interval);
    EXPECT_REPLY(Put(path, RotationBody(interval)), 400,
                 ErrorBody("Bad Request: The rotation interval must be from 1 to 12 months, not " +
                           std::to_string(interval)));
  }
  // This body and the next start out valid, so the one changed member is what gets them refused.
  OrderedJson no_rotation = RotationBody(1);
  no_rotation["resources"][0].erase("rotation");
  EXPECT_REPLY(
      Put(path, no_rotation), 400,
      ErrorBody(
          R"(Bad Request: The policy needs \"rotation\" with a whole number \"interval_month\")"));
  OrderedJson fraction = RotationBody(1);
  fraction["resources"][0]["rotation"]["interval_month"] = 1.5;
  EXPECT_EQ(Put(path, fraction)->status, 400);
  // Nothing was stored by the refusals.
  EXPECT_EQ(Json::parse(Get(path)->body)["resources"], Json::array());
}

TEST_F(EmulatorPoliciesTest, PoliciesBelongToExistingRootKeys) {
  // A key of the wrong kind gives 422; an unknown id gives 404, even for a read.
  std::string standard = CreateKey("standard", true, b64::EncodeStd("material"));
  EXPECT_REPLY(Put("/api/v2/keys/" + standard + "/policies", RotationBody(2)), 422,
               ErrorBody("Unprocessable Entity: Rotation policies are only for root keys"));
  EXPECT_REPLY(Get("/api/v2/keys/5b8e2a51-0000-4000-8000-000000000000/policies"), 404,
               ErrorBody("Not Found: Key could not be found"));
}

}  // namespace
}  // namespace emulator::testing
