/*
 * Exercises the policy calls of vy::API over the local server: the PUT that sets a rotation
 * interval, the GET that reads it back, and replies that hold no policy. Each reply is queued
 * before its call, and the recorded request is then checked along with the result. JSON is
 * compared as exact text.
 */
#include <gtest/gtest.h>

#include "framework/common/gojson/gojson.h"
#include "framework/common/timefmt/timefmt.h"
#include "tests/veyra-client/service_fixture.h"
#include "veyra-client/policy.h"

namespace {

using vytest::Answer;

using PolicyOperations = vytest::ServiceTest;

// The interval is 3 whatever a test sends, which shows that the returned policy comes from the
// reply and not from the arguments.
constexpr char kPolicyReply[] =
    R"({"metadata":{"collectionType":"application/vnd.zor.kms.policy+json","collectionTotal":1},)"
    R"("resources":[{"type":"application/vnd.zor.kms.policy+json","rotation":{"interval_month":3}}]})";

TEST_F(PolicyOperations, SetPolicyBodyAndPreference) {
  vy::API api = Client();
  struct Case {
    vy::PreferReturn prefer;
    int interval;
    const char* header;
  };
  // The second case sends 0 and still reads 3 from the reply. The 0 also has to appear in the
  // body, not be left out as an empty value.
  for (Case c : {Case{vy::ReturnMinimal, 3, "return=minimal"},
                 Case{vy::ReturnRepresentation, 0, "return=representation"}}) {
    server.Enqueue(Answer(200, kPolicyReply));
    auto policy = api.SetPolicy(ctx, "key-1", c.prefer, c.interval);
    ASSERT_TRUE(policy) << policy.error().message;
    EXPECT_EQ(policy->Rotation.Interval, 3);
    auto seen = server.LastRequest();
    EXPECT_EQ(seen.method, "PUT");
    EXPECT_EQ(seen.path, "/api/v2/keys/key-1/policies");
    EXPECT_EQ(seen.Header("Prefer"), c.header);
    // The envelope carries the key collection type while the resource inside carries the policy
    // type.
    EXPECT_EQ(
        seen.body,
        R"({"metadata":{"collectionType":"application/vnd.zor.kms.key+json","collectionTotal":1},)"
        R"("resources":[{"type":"application/vnd.zor.kms.policy+json","rotation":{"interval_month":)" +
            std::to_string(c.interval) + "}}]}");
  }
}

TEST_F(PolicyOperations, ReadsThePolicyUnderTheServicesKeys) {
  vy::API api = Client();
  // The update time is read and written under "lastIpdateDate", letter for letter. Under another
  // spelling the time is lost without an error, as the second reply shows.
  server.Enqueue(Answer(
      200, R"({"resources":[{"type":"t","createdBy":"a","creationDate":"2020-01-01T00:00:00Z",
      "crn":"crn:p","lastIpdateDate":"2020-02-01T00:00:00Z","updatedBy":"b","rotation":{"interval_month":6}}]})"));
  auto policy = api.GetPolicy(ctx, "key-1");
  ASSERT_TRUE(policy) << policy.error().message;
  auto seen = server.LastRequest();
  EXPECT_EQ(seen.method, "GET");
  EXPECT_EQ(seen.path, "/api/v2/keys/key-1/policies");
  EXPECT_EQ(seen.body, "");
  ASSERT_TRUE(policy->UpdatedAt);
  EXPECT_EQ(timefmt::FormatRFC3339Nano(*policy->UpdatedAt), "2020-02-01T00:00:00Z");
  EXPECT_EQ(policy->Rotation.Interval, 6);
  EXPECT_EQ(
      gojson::Marshal(*vy::ToJSON(*policy)),
      R"({"type":"t","createdBy":"a","creationDate":"2020-01-01T00:00:00Z","crn":"crn:p",)"
      R"("lastIpdateDate":"2020-02-01T00:00:00Z","updatedBy":"b","rotation":{"interval_month":6}})");

  // The update time under any other key is not taken; no rotation reads as interval 0.
  server.Enqueue(
      Answer(200, R"({"resources":[{"type":"t","lastUpdateDate":"2020-02-01T00:00:00Z"}]})"));
  policy = api.GetPolicy(ctx, "key-1");
  ASSERT_TRUE(policy) << policy.error().message;
  EXPECT_FALSE(policy->UpdatedAt);
  EXPECT_EQ(policy->Rotation.Interval, 0);
  // Absent dates and names are left out when writing, but rotation is written even at 0.
  EXPECT_EQ(gojson::Marshal(*vy::ToJSON(*policy)),
            R"({"type":"t","rotation":{"interval_month":0}})");
}

TEST_F(PolicyOperations, SuccessWithoutAPolicyIsAnError) {
  vy::API api = Client();
  server.Enqueue(Answer(204, ""));
  auto set = api.SetPolicy(ctx, "key-1", vy::ReturnMinimal, 1);
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error().message, "the service returned no policy");
  server.Enqueue(Answer(200, R"({"resources":[]})"));
  auto got = api.GetPolicy(ctx, "key-1");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message, "the service returned no policy");
  // A failure status keeps the service's own message, so a caller can tell a refused request from
  // a success that brought no policy.
  server.Enqueue(
      Answer(400, R"({"resources":[{"errorMsg":"Bad Request: interval must be 1 to 12"}]})"));
  got = api.GetPolicy(ctx, "key-1");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message, "Bad Request: interval must be 1 to 12");
}

}  // namespace
