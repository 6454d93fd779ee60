// Every service command's failure paths in one table: the words, the step where the run stops
// and what makes it stop there, against the exit status and the exact bytes on standard output
// and standard error. The steps before the sign-in refresh never call it, and nothing reaches
// the service before the call itself.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "framework/common/system/seams.h"
#include "framework/ondrela/configuration/session_lock.h"
#include "tests/cmd/support/cmd_fixture.h"

namespace failure_paths {
namespace {

using cmdtest::CmdTest;
using cmdtest::kGlobalOptions;

// Where a run stops, in the order the commands take the steps.
enum class Step {
  // The order of the enumerators carries meaning: the table test compares steps with >= to decide
  // whether the refresh must have run, and kStepNames is indexed by their values. A new step has
  // to go where the commands take it, with its name at the same place in that array.
  Arguments,  // the argument count
  // Arrange has to remove the private address for this step, because a run with that address finds
  // its endpoint whatever the region is.
  Endpoint,   // no endpoint for the region
  Instance,   // the instance ID is missing or not a UUID
  // For base64 values the length alone can be the fault: unwrap's "V1JBU" has five characters
  // where base64 comes in groups of four, while "V1JB" passes and that run gets on to the refresh.
  // Conflicting options count as this step too, such as create's -s with -n, which ends with
  // status 2 and no usage text.
  Value,      // a value the command would send is refused
  // The first step at which one refresh call is expected; for the steps above it the expected
  // count is zero.
  Refresh,    // the sign-in refresh fails
  // Lies between the two counters the test checks: the refresh has been called once, but no
  // request has reached the server.
  AAD,        // the AAD limits, checked once the client is ready
  // The one step for which a request is expected at the server, and exactly one.
  Service,    // the service answers with an error
};

// Indexed by the numeric value of Step, so it needs one entry per enumerator in the same order. A
// missing entry would label the traces wrongly or read past the end.
const char* const kStepNames[] = {"arguments", "endpoint", "instance", "value",
                                  "refresh",   "AAD",      "service"};

// What makes the run stop at `step`; the fields left empty keep the working session.
struct Cause {
  // Selects which of the fields below Arrange looks at: refreshError counts for Refresh alone,
  // replyStatus and errorMsg for Service alone. The region and the instance ID are applied at
  // whatever step, which lets the import-token rows carry two faults and show which one is
  // reported.
  Step step = Step::Arguments;
  // Optional because the empty string is a case of its own: a session with no region, as in the
  // list row with NoEndpoint(""). No value means the working region and the private address stay.
  std::optional<std::string> region = {};      // the session's region, with no private address
  // Three states: no value keeps the fixture's valid ID, an empty string removes the variable, and
  // other text replaces it.
  std::optional<std::string> instanceID = {};  // VY_INSTANCE_ID; empty: unset
  std::string refreshError = {};               // the refresh's error text (Step::Refresh)
  // Has to be set for Step::Service, since Arrange passes it on as it is and the default 0 is no
  // HTTP status.
  int replyStatus = 0;                         // the service's status (Step::Service)
  // Pasted into a JSON string without escaping, so it must not contain a quote, a backslash or a
  // line break.
  std::string errorMsg = {};                   // the errorMsg of the service's reply
};

// The words alone carry the fault.
Cause Words(Step step) { return {.step = step}; }
// The argument makes the optional hold a value even when it is empty, so NoEndpoint("") still
// takes the private address away.
Cause NoEndpoint(std::string region) { return {.step = Step::Endpoint, .region = region}; }
Cause InstanceID(std::string id) { return {.step = Step::Instance, .instanceID = id}; }
// The text matters even where it is not shown: rotate and unwrap print it, while the rows of get,
// delete, list, wrap, create and policy expect "Internal Error, try again." in its place, so a
// leaked error text would fail them.
Cause RefreshFails(std::string error) { return {.step = Step::Refresh, .refreshError = error}; }
// The reply carries the message in resources[0].errorMsg, and the rows expect that text after
// "FAILED" without the numeric status.
Cause ServiceSays(int status, std::string errorMsg) {
  return {.step = Step::Service, .replyStatus = status, .errorMsg = errorMsg};
}

// One row of the table, filled by position, so reordering these fields means reordering each row.
struct Case {
  // The full command line, beginning with the plugin's command word "vy"; options are part of it.
  std::vector<std::string> words;
  Cause cause;
  // The exit status is not the same for each step across commands: a failed refresh ends list with
  // 1 but import-token with 3, and a service error ends import-token create with 4 and get with 5.
  int status;
  // Compared byte for byte, trailing blank lines included. The "FAILED" reports and the progress
  // lines belong here, not on standard error.
  std::string out;
  // In this table either a command's usage text or empty: a usage error puts its one-line message
  // on standard output and the usage here.
  std::string err;
};

// Ends without a line break because the commands close it differently: the rows add two line
// breaks, those of import-token just one.
const std::string kHint =
    "To retrieve your instance ID, run 'zorcloud resource service-instances' to get the name of "
    "your Veyra service instance.\n"
    "Then run 'zorcloud resource service-instance <instance_name> --id' to retrieve your "
    "instance ID.";
// For an ID that is absent; one that is present but malformed gets the "is not a valid uuid"
// message, which quotes it. Both are followed by kHint.
const std::string kNoInstance =
    "You must specify an instance ID by using an environment variable or the '-i, "
    "--instance-id' flag.";
// Printed bare with one blank line after it by list, create and policy, but under a "FAILED"
// heading by import-token, which also ends with status 2.
const std::string kNoRegion = "Veyra is not yet available in the region that you are logged in to.";

// kCases copies the usage strings while the program starts, and objects in one source file are
// initialized from top to bottom. They must therefore stay above the table, or its rows would copy
// strings not yet built.
const std::string kGetUsage =
    "NAME:\n"
    "  zorcloud vy get - Get a key. The key and its associated data will be displayed.\n"
    "\n"
    "USAGE:\n"
    "  zorcloud vy get KEY_ID [command options]\n"
    "\n"
    "EXAMPLE:\n"
    "  zorcloud vy get $KEY_ID\n"
    "\n"
    "OPTIONS:\n"
    "  -o, --output string   Set the output to JSON.\n"
    "\n" +
    kGlobalOptions;

// Expected for a wrong argument count; delete's refresh and service failures leave standard error
// empty.
const std::string kDeleteUsage =
    "NAME:\n"
    "  zorcloud vy delete - Delete a key. The key and its associated data are permanently "
    "deleted. This action cannot be undone.\n"
    "\n"
    "USAGE:\n"
    "  zorcloud vy delete KEY_ID [command options]\n"
    "\n"
    "EXAMPLE:\n"
    "  zorcloud vy delete $KEY_ID\n"
    "\n"
    "OPTIONS:\n"
    "  -o, --output string   Set the output to JSON.\n"
    "\n" +
    kGlobalOptions;

// Descriptions line up three spaces after the longest option, here "-o, --output string", so the
// shorter "-c, --crn" is padded. A longer option would shift each line of the block.
const std::string kListUsage =
    "NAME:\n"
    "  zorcloud vy list - List the keys that are available in your service instance.\n"
    "\n"
    "USAGE:\n"
    "  zorcloud vy list [command options]\n"
    "\n"
    "EXAMPLE:\n"
    "  zorcloud vy list\n"
    "\n"
    "OPTIONS:\n"
    "  -c, --crn             Used to designate that the output include the CRN\n"
    "  -o, --output string   Used to designate the output as JSON\n"
    "\n" +
    kGlobalOptions;

// Expected for two different faults, a wrong argument count and key material that is not base64;
// the line on standard output tells them apart.
const std::string kRotateUsage =
    "NAME:\n"
    "  zorcloud vy rotate - Rotate a root key\n"
    "\n"
    "USAGE:\n"
    "  zorcloud vy rotate ROOT_KEY_ID [command options]\n"
    "\n"
    "EXAMPLE:\n"
    "  zorcloud vy rotate $KEY_ID -k Zm9yLWRvY3Mtb25seS0x\n"
    "\n"
    "OPTIONS:\n"
    "  -k, --key-material string   Import a base64 encoded key material. To rotate a root key "
    "that was generated in Veyra, omit this option.\n"
    "\n" +
    kGlobalOptions;

// Options are listed by their long names (aad, output, plaintext), not by their letters, so a new
// one has to be inserted by that order.
const std::string kWrapUsage =
    "NAME:\n"
    "  zorcloud vy wrap - Wrap a data encryption key.\n"
    "\n"
    "USAGE:\n"
    "  zorcloud vy wrap ROOT_KEY_ID [command options]\n"
    "\n"
    "EXAMPLE:\n"
    "  zorcloud vy wrap $ROOT_KEY_ID -p Zm9yLWRvY3Mtb25seS0x -a \"AAD_1, AAD_2\"\n"
    "\n"
    "OPTIONS:\n"
    "  -a, --aad string         The additional authentication data (AAD) used to further secure "
    "the key. If you specify AAD on wrap, you must provide the same AAD on unwrap.\n"
    "  -o, --output string      Set the output to JSON.\n"
    "  -p, --plaintext string   The base64 encoded data encryption key (DEK) to be used in wrap "
    "operations. To import an existing DEK, provide a 256-bit key. To generate and wrap a new "
    "DEK, omit this option.\n"
    "\n" +
    kGlobalOptions;

// Follows the argument count message but not the ciphertext message, although both begin with
// "Incorrect usage."
const std::string kUnwrapUsage =
    "NAME:\n"
    "  zorcloud vy unwrap - Unwrap a data encryption key.\n"
    "\n"
    "USAGE:\n"
    "  zorcloud vy unwrap ROOT_KEY_ID CIPHERTEXT_FROM_WRAP [command options]\n"
    "\n"
    "EXAMPLE:\n"
    "  zorcloud vy unwrap $ROOT_KEY_ID $CIPHERTEXT_FROM_WRAP -a \"AAD_1, AAD_2\"\n"
    "\n"
    "OPTIONS:\n"
    "  -a, --aad string      The additional authentication data (AAD) used to further secure "
    "the key. If you specify AAD on wrap, you must provide the same AAD on unwrap.\n"
    "  -o, --output string   Used to designate the output as JSON\n"
    "\n" +
    kGlobalOptions;

// The output option has no short form here, so its line is indented to the column of the long
// names, and the rows for create spell out --output.
const std::string kCreateUsage =
    "NAME:\n"
    "  zorcloud vy create - Create a key or import your own key.\n"
    "\n"
    "USAGE:\n"
    "  zorcloud vy create KEY_NAME [command options]\n"
    "\n"
    "EXAMPLE:\n"
    "  zorcloud vy create my-imported-root-key -k $KEY_MATERIAL\n"
    "\n"
    "OPTIONS:\n"
    "  -n, --encrypted-nonce string   Verify a request to import a key by providing an "
    "encrypted nonce. See 'zorcloud vy import-token --help'.\n"
    "  -v, --iv string                Provide the IV that is generated after you encrypt a "
    "nonce. See 'zorcloud vy import-token --help'\n"
    "  -k, --key-material string      Import a base64 encoded key. To generate a new key, omit "
    "this option.\n"
    "      --output string            Used to designate the output as JSON\n"
    "  -s, --standard-key             Create a standard key. To create a root key, omit this "
    "option.\n"
    "\n" +
    kGlobalOptions;

const std::string kPolicyGetUsage =
    "NAME:\n"
    "  zorcloud vy get policy list - Retrieve a list of policies that are associated with a "
    "specified key.\n"
    "\n"
    "USAGE:\n"
    "  zorcloud vy get KEY_ID [command options]\n"
    "\n"
    "EXAMPLE:\n"
    "  zorcloud vy policy get $KEY_ID\n"
    "\n"
    "OPTIONS:\n"
    "  -o, --output string   Set the output to JSON.\n"
    "\n" +
    kGlobalOptions;

// The "(default 1)" belongs to the option's description. The rows that set a policy pass -p
// explicitly, so the default itself is not exercised here.
const std::string kPolicySetUsage =
    "NAME:\n"
    "  zorcloud vy set policy - Replace the policy that is associated with a specified key.\n"
    "\n"
    "USAGE:\n"
    "  zorcloud vy set KEY_ID [command options]\n"
    "\n"
    "EXAMPLE:\n"
    "  zorcloud vy policy set $KEY_ID\n"
    "\n"
    "OPTIONS:\n"
    "  -o, --output string     Set the output to JSON.\n"
    "  -p, --policy int        Specify the rotation time interval (in months) for a key. "
    "(default 1)\n"
    "      --set-type string   Specify the type of policy that you want to set. To set a "
    "rotation policy, use --set-type rotation\n"
    "\n" +
    kGlobalOptions;

// A well-formed command, shared by the rows in which the session, the refresh or the service is at
// fault rather than the words.
const std::vector<std::string> kPolicyGet = {"vy", "policy", "get", "k"};
// The type "r" gets past the command's own checks: the row with a failing refresh expects one
// refresh call. The service error row does the same with an interval of 99, so that limit is left
// to the service.
const std::vector<std::string> kPolicySet = {"vy", "policy", "set",        "k",
                                             "-p", "2",      "--set-type", "r"};

// Besides the three expected results, each row implies two counts through its step. Unwrap with
// 256 times 'a' as AAD, one over the limit of 255, has Step::AAD: one refresh, no request. The
// same command with "V1JBU" has Step::Value: neither. A row with the wrong step therefore fails
// even if its output is right. Where a row has two faults, such as create with a bad instance ID
// and bad key material, the expected message pins which check comes first.
const std::vector<Case> kCases = {
    // get
    {{"vy", "get"},
     Words(Step::Arguments),
     1,
     "Incorrect usage. To get a key, provide KEY_ID as an argument.\n",
     kGetUsage},
    {{"vy", "get", "a", "b"},
     Words(Step::Arguments),
     1,
     "Incorrect usage. To get a key, provide KEY_ID as an argument.\n",
     kGetUsage},
    // A braced ID one digit short.
    {{"vy", "get", "key-1"},
     InstanceID("{d7c4d6a0-3b1e-4d4e-9b8a-2f0c6b2a1e1}"),
     1,
     "\nFAILED\n\nInstance ID: '{d7c4d6a0-3b1e-4d4e-9b8a-2f0c6b2a1e1}' is not a valid uuid.\n\n" +
         kHint + "\n\n",
     ""},
    {{"vy", "get", "key-1"},
     RefreshFails("token service said no"),
     1,
     "FAILED\n\nInternal Error, try again.\n\n",
     ""},
    {{"vy", "get", "key-9"},
     ServiceSays(404, "Not Found: Key with id key-9 does not exist"),
     1,
     "Grabbing info for key id: key-9...\n\nFAILED\n\nNot Found: Key with id key-9 does not "
     "exist\n\n",
     ""},

    // delete
    {{"vy", "delete", "a", "b"},
     Words(Step::Arguments),
     1,
     "Incorrect usage. To delete a key, provide KEY_ID as an argument.\n",
     kDeleteUsage},
    {{"vy", "delete", "key-1"},
     RefreshFails("refresh token expired"),
     1,
     "FAILED\n\nInternal Error, try again.\n\n",
     ""},
    {{"vy", "delete", "key-1", "-o", "json"},
     ServiceSays(409, "Conflict: Key is protecting registered resources"),
     1,
     "FAILED\n\nConflict: Key is protecting registered resources\n\n",
     ""},

    // list
    {{"vy", "list", "extra"},
     Words(Step::Arguments),
     1,
     "Incorrect usage. No arguments are required to list keys.\n",
     kListUsage},
    {{"vy", "list"}, NoEndpoint(""), 1, kNoRegion + "\n\n", ""},
    {{"vy", "list"},
     RefreshFails("refresh token expired"),
     1,
     "FAILED\n\nInternal Error, try again.\n\n",
     ""},
    {{"vy", "list", "-o", "json"},
     ServiceSays(401, "Unauthorized: The user does not have access"),
     1,
     "FAILED\n\nUnauthorized: The user does not have access\n\n",
     ""},

    // rotate: the refresh error's own text is shown.
    {{"vy", "rotate", "a", "b"},
     Words(Step::Arguments),
     1,
     "Incorrect usage. To rotate a key, provide ROOT_KEY_ID as an argument.\n",
     kRotateUsage},
    {{"vy", "rotate", "root-1", "-k", "Zm9vY"},
     Words(Step::Value),
     1,
     "Incorrect usage. Imported key material must be base64 encoded.\n",
     kRotateUsage},
    {{"vy", "rotate", "root-1"},
     RefreshFails("invalid_grant:The refresh token is expired"),
     1,
     "FAILED\n\ninvalid_grant:The refresh token is expired\n\n",
     ""},
    // The progress line stands even when the call then fails.
    {{"vy", "rotate", "root-1"},
     ServiceSays(409, "Conflict: Key rotation is not allowed"),
     1,
     "Rotating root key...\n\nFAILED\n\nConflict: Key rotation is not allowed\n\n",
     ""},

    // wrap
    {{"vy", "wrap"},
     Words(Step::Arguments),
     1,
     "Incorrect usage. To wrap a key, provide ROOT_KEY_ID as an argument.\n",
     kWrapUsage},
    {{"vy", "wrap", "root-1", "-p", "not base64!"},
     Words(Step::Value),
     1,
     "Incorrect usage. Provided plaintext must be base64 encoded.\n",
     kWrapUsage},
    {{"vy", "wrap", "root-1"},
     RefreshFails("refresh token expired"),
     1,
     "FAILED\n\nInternal Error, try again.\n\n",
     ""},
    {{"vy", "wrap", "std-1"},
     ServiceSays(422, "Unprocessable Entity: Key is not a root key"),
     1,
     "Wrapping key...\n\nFAILED\n\nUnprocessable Entity: Key is not a root key\n\n",
     ""},

    // unwrap: the refresh error's own text is shown; no usage after the ciphertext message.
    {{"vy", "unwrap", "root-1"},
     Words(Step::Arguments),
     1,
     "Incorrect usage. To unwrap a key, provide ROOT_KEY_ID and CIPHERTEXT_FROM_WRAP as "
     "arguments.\n",
     kUnwrapUsage},
    {{"vy", "unwrap", "root-1", "V1JB", "extra"},
     Words(Step::Arguments),
     1,
     "Incorrect usage. To unwrap a key, provide ROOT_KEY_ID and CIPHERTEXT_FROM_WRAP as "
     "arguments.\n",
     kUnwrapUsage},
    {{"vy", "unwrap", "root-1", "V1JBU"},
     Words(Step::Value),
     1,
     "Incorrect usage. Provided ciphertext must be base64 encoded.\n",
     ""},
    {{"vy", "unwrap", "root-1", "V1JB"},
     RefreshFails("invalid_grant:The refresh token is expired"),
     1,
     "FAILED\n\ninvalid_grant:The refresh token is expired\n\n",
     ""},
    {{"vy", "unwrap", "root-1", "V1JB", "-a", std::string(256, 'a')},
     Words(Step::AAD),
     1,
     "Unwrapping key...\n\nFAILED\n\nSupplied AAD cannot be longer than 255 characters per "
     "string.\n\n\n\n",
     ""},
    {{"vy", "unwrap", "root-1", "V1JB", "-o", "json"},
     ServiceSays(400, "Bad Request: The ciphertext is invalid"),
     1,
     "FAILED\n\nBad Request: The ciphertext is invalid\n\n",
     ""},

    // create
    {{"vy", "create"},
     Words(Step::Arguments),
     1,
     "Incorrect usage. To create a key, provide KEY_NAME as an argument.\n",
     kCreateUsage},
    {{"vy", "create", "k"}, NoEndpoint("xx-none"), 1, kNoRegion + "\n\n", ""},
    {{"vy", "create", "k"},
     InstanceID(""),
     1,
     "\nFAILED\n\n" + kNoInstance + "\n\n" + kHint + "\n\n",
     ""},
    // The option's ID wins over the environment's; the instance is checked before the key
    // material.
    {{"vy", "create", "k", "-i", "not-a-uuid", "-k", "%%%"},
     Words(Step::Instance),
     1,
     "\nFAILED\n\nInstance ID: 'not-a-uuid' is not a valid uuid.\n\n" + kHint + "\n\n",
     ""},
    // The key material is checked before the standard-key conflict.
    {{"vy", "create", "k", "-k", "Zm9", "-s", "-n", "Tk9OQ0U="},
     Words(Step::Value),
     1,
     "Incorrect usage. Imported key material must be base64 encoded.\n",
     kCreateUsage},
    {{"vy", "create", "k", "-s", "-n", "Tk9OQ0U="},
     Words(Step::Value),
     2,
     "Import tokens are not supported with standard keys.\n",
     ""},
    {{"vy", "create", "k", "-s", "-k", "RU5D", "-v", "SVY="},
     Words(Step::Value),
     2,
     "Import tokens are not supported with standard keys.\n",
     ""},
    {{"vy", "create", "k"},
     RefreshFails("refresh token expired"),
     1,
     "FAILED\n\nInternal Error, try again.\n\n",
     ""},
    {{"vy", "create", "k", "-k", "Zm9vYmFy", "--output", "json"},
     ServiceSays(400, "Bad Request: Key material is invalid"),
     1,
     "FAILED\n\nBad Request: Key material is invalid\n\n",
     ""},

    // policy get and set
    {{"vy", "policy", "get"},
     Words(Step::Arguments),
     1,
     "Incorrect usage. To get a list of policies, provide KEY_ID as an argument.\n",
     kPolicyGetUsage},
    {{"vy", "policy", "set", "a", "b", "-p", "2", "--set-type", "rotation"},
     Words(Step::Arguments),
     1,
     "Incorrect usage. To set a policy, provide KEY_ID as an argument.\n",
     kPolicySetUsage},
    {kPolicyGet, NoEndpoint("moon-1"), 1, kNoRegion + "\n\n", ""},
    {kPolicySet, NoEndpoint("moon-1"), 1, kNoRegion + "\n\n", ""},
    {kPolicyGet, InstanceID(""), 1, "\nFAILED\n\n" + kNoInstance + "\n\n" + kHint + "\n\n", ""},
    {kPolicySet, InstanceID(""), 1, "\nFAILED\n\n" + kNoInstance + "\n\n" + kHint + "\n\n", ""},
    {kPolicyGet, InstanceID("abc"), 1,
     "\nFAILED\n\nInstance ID: 'abc' is not a valid uuid.\n\n" + kHint + "\n\n", ""},
    {kPolicySet, InstanceID("abc"), 1,
     "\nFAILED\n\nInstance ID: 'abc' is not a valid uuid.\n\n" + kHint + "\n\n", ""},
    {kPolicyGet, RefreshFails("expired"), 1, "FAILED\n\nInternal Error, try again.\n\n", ""},
    {kPolicySet, RefreshFails("expired"), 1, "FAILED\n\nInternal Error, try again.\n\n", ""},
    {kPolicyGet, ServiceSays(404, "Not Found: key does not exist"), 1,
     "Retrieving policy details for key ID: k...\n\nFAILED\n\nNot Found: key does not "
     "exist\n\n",
     ""},
    {{"vy", "policy", "set", "k", "-p", "99", "--set-type", "r", "-o", "json"},
     ServiceSays(400, "Bad Request: interval"),
     1,
     "FAILED\n\nBad Request: interval\n\n",
     ""},

    // import-token create and get: each step has its own status. The instance is checked
    // first, before the endpoint.
    {{"vy", "import-token", "create"},
     {.step = Step::Instance, .region = "", .instanceID = "1234"},
     1,
     "\nFAILED\n\nInstance ID: '1234' is not a valid uuid.\n\n" + kHint + "\n",
     ""},
    {{"vy", "import-token", "get"},
     {.step = Step::Instance, .region = "", .instanceID = "1234"},
     1,
     "\nFAILED\n\nInstance ID: '1234' is not a valid uuid.\n\n" + kHint + "\n",
     ""},
    {{"vy", "import-token", "get"},
     InstanceID(""),
     1,
     "\nFAILED\n\n" + kNoInstance + "\n\n" + kHint + "\n",
     ""},
    {{"vy", "import-token", "create"},
     NoEndpoint("mars-1"),
     2,
     "FAILED\n\n" + kNoRegion + "\n\n\n",
     ""},
    {{"vy", "import-token", "get"},
     NoEndpoint("mars-1"),
     2,
     "FAILED\n\n" + kNoRegion + "\n\n\n",
     ""},
    {{"vy", "import-token", "create"},
     RefreshFails("refresh token expired"),
     3,
     "FAILED\n\nInternal Error, try again later.\n\n\n",
     ""},
    {{"vy", "import-token", "get"},
     RefreshFails("refresh token expired"),
     3,
     "FAILED\n\nInternal Error, try again later.\n\n\n",
     ""},
    {{"vy", "import-token", "create"},
     ServiceSays(403, "Forbidden: No import token"),
     4,
     "FAILED\n\nForbidden: No import token\n\n",
     ""},
    {{"vy", "import-token", "get"},
     ServiceSays(403, "Forbidden: No import token"),
     5,
     "FAILED\n\nForbidden: No import token\n\n",
     ""},
};

// One fixture object serves the whole table, so whatever one case changes would reach the next.
// Arrange therefore puts back everything a case can alter before it applies the new cause.
class FailurePathsTest : public CmdTest {
 protected:
  // A session that reaches the service, then the case's cause.
  void Arrange(const Cause& cause) {
    // Leads the commands to the local test server; without it the endpoint would depend on the
    // region.
    env_.Set("VY_PRIVATE_ADDR", ServiceURL());
    env_.Set("VY_INSTANCE_ID", kInstanceID);
    context_->region = {"us-south", "us-south"};
    // Drops the failing callback an earlier case may have left. The service error rows run with
    // none set and still get past the refresh.
    context_->refresh = nullptr;
    // The counter adds up over runs, and the test expects exactly 0 or 1 for each case.
    context_->refreshCalls = 0;
    server_.ClearRequests();
    // A success by default: a run that wrongly went on to the service would not fail there by
    // accident, and the request count would show it.
    server_.SetDefault(cmdtest::JSONReply(200, "{}"));

    // The causes come after the reset, since they undo parts of it.
    if (cause.region) {
      env_.Unset("VY_PRIVATE_ADDR");
      context_->region = {*cause.region, *cause.region};
    }
    // Unset rather than set to an empty value, so the case is that of a user who never defined the
    // variable.
    if (cause.instanceID && cause.instanceID->empty()) env_.Unset("VY_INSTANCE_ID");
    if (cause.instanceID && !cause.instanceID->empty()) {
      env_.Set("VY_INSTANCE_ID", *cause.instanceID);
    }
    // Tested by step, not by whether the text is empty, so Words(Step::Refresh) installs a failing
    // refresh as well.
    if (cause.step == Step::Refresh) {
      // The callback outlives this call, so it holds its own copy of the text; the cause may be a
      // temporary, as in the locked session test.
      context_->refresh = [error = cause.refreshError] {
        return veyra::Result<std::string>(veyra::Fail(error));
      };
    }
    if (cause.step == Step::Service) {
      // ServiceSays(403, "Forbidden: No import token") becomes status 403 with the body
      // {"resources":[{"errorMsg":"Forbidden: No import token"}]}.
      server_.SetDefault(cmdtest::JSONReply(
          cause.replyStatus, R"({"resources":[{"errorMsg":")" + cause.errorMsg + R"("}]})"));
    }
  }
};

// The checks are EXPECTs, which do not end the test, so one broken row does not hide the results
// of those after it.
TEST_F(FailurePathsTest, EachFailureEndsWithItsStatusAndExactOutput) {
  for (const Case& c : kCases) {
    std::string name;
    // Starts at 1 to leave out the "vy" common to all rows, and cuts each word to 40 characters so
    // that the 256-character AAD does not flood the message.
    for (std::size_t i = 1; i < c.words.size(); ++i) name += c.words[i].substr(0, 40) + " ";
    // For the short ciphertext the trace reads "unwrap root-1 V1JBU / value". It lasts until the
    // end of this iteration, so each failure below names its row.
    SCOPED_TRACE(name + "/ " + kStepNames[static_cast<int>(c.cause.step)]);
    Arrange(c.cause);
    auto r = Run(c.words);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    // Exactly one request also means that the error replies in the table, such as 401 or 409, are
    // not tried again.
    EXPECT_EQ(server_.Requests().size(), c.cause.step == Step::Service ? 1u : 0u);
    // Relies on the order of Step: Refresh, AAD and Service expect one call, the four steps before
    // them none.
    EXPECT_EQ(context_->refreshCalls, c.cause.step >= Step::Refresh ? 1 : 0);
  }
}

// A session another command holds locked for the whole wait: the commands say so, and for how
// long they waited, instead of reporting an internal error.
TEST_F(FailurePathsTest, ASessionLockedForTheWholeWaitIsToldAsSuch) {
  const std::string host = tempDir_ + "/session/config.json";
  // Must stay alive to the end of the test: if it were released, the lock taken in the callback
  // would succeed and the commands would go on to the service.
  auto held = configuration::LockSession(host);
  ASSERT_TRUE(held.has_value()) << held.error().message;
  // The minute of waiting passes at once.
  sys::SetSleep([](std::chrono::nanoseconds, const std::atomic<bool>*) { return true; });
  // Names the lock file, which is the session's path with ".lock" added, and the length of the
  // wait, which has to agree with the limit in LockSession.
  const std::string locked =
      "The session is locked by another zorcloud command: waited 60 seconds "
      "for " +
      host + ".lock. Try again when it has finished.";
  // The commands differ in how they treat a failed refresh: in the table above, list and wrap hide
  // its text, unwrap shows it, and import-token ends with 3. Here all of them have to show the
  // lock message.
  struct {
    std::vector<std::string> words;
    int status;
    std::string out;
  } cases[] = {
      {{"vy", "list"}, 1, "FAILED\n\n" + locked + "\n\n"},
      {{"vy", "wrap", "k", "-p", "aGk="}, 1, "FAILED\n\n" + locked + "\n\n"},
      {{"vy", "unwrap", "k", "Y2lwaGVy"}, 1, "FAILED\n\n" + locked + "\n\n"},
      {{"vy", "import-token", "get"}, 3, "FAILED\n\n" + locked + "\n\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words[1]);
    // Resets the session and the server; the failing refresh it installs is replaced just below,
    // so the order of the two matters.
    Arrange(Words(Step::Refresh));
    // Runs the real locking code in place of a prepared error, so the message is the one
    // LockSession itself produces. It refers to host, which has to outlive the runs.
    context_->refresh = [&] {
      auto lock = configuration::LockSession(host);
      // The error object is passed on whole instead of being rebuilt from its text, so whatever
      // marks it as a lock failure reaches the command. Both branches name the Result type because
      // the conditional needs a common one.
      return lock ? veyra::Result<std::string>("Bearer unused")
                  : veyra::Result<std::string>(std::unexpected(lock.error()));
    };
    auto r = Run(c.words);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    // No token was obtained, so nothing may be sent.
    EXPECT_EQ(server_.Requests().size(), 0u);
  }
  // The replacement holds for the whole process and would otherwise stay for later tests. The
  // checks since it was set are EXPECTs, which do not return early; an ASSERT among them could
  // skip this line.
  sys::SetSleep(nullptr);
}

}  // namespace
}  // namespace failure_paths
