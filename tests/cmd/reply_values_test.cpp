// Replies that answer with success but leave out the value the command exists to show: each is
// a failure with a clear message, never an empty value printed as the result.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cmd/support/cmd_fixture.h"

namespace {

using cmdtest::CmdTest;

// Every reply here has status 200, so the failure must come from looking at the body. Scripts
// depend on that: a wrap that printed an empty ciphertext with status 0 could lose the key it was
// meant to protect.
TEST_F(CmdTest, AReplyWithoutTheValueTheCommandShowsIsAFailure) {
  struct Case {
    const char* name;
    std::vector<std::string> words;
    std::string reply;
    int status;
    std::string out;
  };
  // An empty string counts as missing, as the second case shows. Wrap and unwrap end with status
  // 1, import-token get with status 5. With -o json the progress line is left out but the failure
  // stays plain text. Unwrap must not take the ciphertext for its result when the plaintext is
  // absent.
  const std::vector<Case> cases = {
      {"wrap with a plaintext, no ciphertext",
       {"vy", "wrap", "root-1", "-p", "Zm9yLWRvY3Mtb25seS0x"},
       "{}",
       1,
       "Wrapping key...\n\nFAILED\n\nthe service returned no ciphertext\n\n"},
      {"wrap generating the key, an empty ciphertext",
       {"vy", "wrap", "root-1"},
       R"({"plaintext":"R0VORVJBVEVE","ciphertext":""})",
       1,
       "Wrapping key...\n\nFAILED\n\nthe service returned no ciphertext\n\n"},
      {"wrap as JSON, no ciphertext",
       {"vy", "wrap", "root-1", "-o", "json"},
       R"({"plaintext":"R0VORVJBVEVE"})",
       1,
       "FAILED\n\nthe service returned no ciphertext\n\n"},
      {"unwrap, only a rewrapped ciphertext",
       {"vy", "unwrap", "root-1", "V1JBUFBFRA=="},
       R"({"ciphertext":"UkVXUkFQUEVE"})",
       1,
       "Unwrapping key...\n\nFAILED\n\nthe service returned no plaintext\n\n"},
      {"import-token get, no payload",
       {"vy", "import-token", "get"},
       R"({"id":"tok-1","nonce":"Tk9OQ0U="})",
       5,
       "FAILED\n\nthe service returned no transport key\n\n"},
      {"import-token get, no nonce",
       {"vy", "import-token", "get"},
       R"({"id":"tok-1","payload":"UEVNPD4m"})",
       5,
       "FAILED\n\nthe service returned no nonce\n\n"},
  };
  for (const Case& c : cases) {
    // Names the case in any failure inside the loop, since the checks below print only values.
    SCOPED_TRACE(c.name);
    server_.SetDefault(cmdtest::JSONReply(200, c.reply));
    auto r = Run(c.words);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
}

}  // namespace
