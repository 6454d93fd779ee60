// The value forms file://PATH, fileb://PATH and "-" of every base64 option and argument: each
// form sends exactly what the typed value sends, and a source that cannot be used stops the
// command before anything is sent, with a text that names the path and never the content.
#include "cmd/value_forms.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "framework/common/base64.h"
#include "tests/cmd/support/cmd_fixture.h"

namespace {

using cmdtest::CmdTest;

// The base64 text of "for-docs-only-1", so that the text and the raw-bytes forms name the
// same value.
const std::string kValue = "Zm9yLWRvY3Mtb25seS0x";
const std::string kRawValue = "for-docs-only-1";
// Stands in a command's words for the value under test.
const std::string kSlot = "<value>";

struct ValueSlot {
  std::string name;
  std::vector<std::string> words;
};

// Every base64 value that a service command sends.
const std::vector<ValueSlot> kServiceSlots = {
    {"create -k", {"vy", "create", "k1", "-k", kSlot}},
    {"create -n", {"vy", "create", "k1", "-k", "Zm9v", "-n", kSlot, "-v", "SVY="}},
    {"create -v", {"vy", "create", "k1", "-k", "Zm9v", "-n", "Tk9OQ0U=", "-v", kSlot}},
    {"wrap -p", {"vy", "wrap", "root-1", "-p", kSlot}},
    {"unwrap CIPHERTEXT", {"vy", "unwrap", "root-1", kSlot}},
    {"rotate -k", {"vy", "rotate", "root-1", "-k", kSlot}},
};

// The values of the local encryption steps, which send nothing.
const std::vector<ValueSlot> kLocalSlots = {
    {"encrypt-nonce -k", {"vy", "import-token", "encrypt-nonce", "-k", kSlot, "-n", "Tk9OQ0U="}},
    {"encrypt-nonce -n", {"vy", "import-token", "encrypt-nonce", "-k", "Zm9v", "-n", kSlot}},
    {"encrypt-key -k", {"vy", "import-token", "encrypt-key", "-k", kSlot, "-p", "UEVN"}},
    {"encrypt-key -p", {"vy", "import-token", "encrypt-key", "-k", "Zm9v", "-p", kSlot}},
};

std::vector<std::string> WithValue(std::vector<std::string> words, const std::string& value) {
  for (std::string& word : words) {
    if (word == kSlot) word = value;
  }
  return words;
}

class ValueFormsTest : public CmdTest {
 protected:
  void SetUp() override {
    CmdTest::SetUp();
    server_.SetHandler([](const testsupport::RecordedRequest& request) {
      if (request.query == "action=wrap") {
        return cmdtest::JSONReply(200, R"({"ciphertext":"V1JBUFBFRA=="})");
      }
      if (request.query == "action=unwrap") {
        return cmdtest::JSONReply(200, R"({"plaintext":"UExBSU4=","ciphertext":"UkVXUkFQ"})");
      }
      if (request.query == "action=rotate") {
        testsupport::Reply noContent;
        noContent.status = 204;
        return noContent;
      }
      return cmdtest::JSONReply(
          201, R"({"metadata":{"collectionType":"application/vnd.zor.kms.key+json",)"
               R"("collectionTotal":1},"resources":[{"id":"key-1","name":"k1"}]})");
    });
  }

  // Writes `content` to a file of the test's directory and returns its path.
  std::string File(const std::string& name, const std::string& content) {
    const std::string path = tempDir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
};

TEST_F(ValueFormsTest, EveryFormSendsWhatTheTypedValueSends) {
  struct Form {
    std::string name;
    std::string value;  // the word typed
    std::string input;  // standard input
  };
  const std::vector<Form> forms = {
      {"file:// with LF", "file://" + File("lf.txt", kValue + "\n"), ""},
      {"file:// with CR LF", "file://" + File("crlf.txt", kValue + "\r\n"), ""},
      {"file:// without line feed", "file://" + File("bare.txt", kValue), ""},
      {"fileb://", "fileb://" + File("raw.bin", kRawValue), ""},
      {"- with LF", "-", kValue + "\n"},
      {"- without line feed", "-", kValue},
  };
  for (const ValueSlot& slot : kServiceSlots) {
    server_.ClearRequests();
    SetInput("");
    const auto typed = Run(WithValue(slot.words, kValue));
    ASSERT_EQ(typed.status, 0) << slot.name << "\n" << typed.out;
    auto sent = server_.Requests();
    ASSERT_FALSE(sent.empty()) << slot.name;
    for (const Form& form : forms) {
      SCOPED_TRACE(slot.name + " / " + form.name);
      server_.ClearRequests();
      SetInput(form.input);
      const auto r = Run(WithValue(slot.words, form.value));
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.out, typed.out);
      EXPECT_EQ(r.err, "");
      auto requests = server_.Requests();
      ASSERT_EQ(requests.size(), sent.size());
      for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(requests[i].method, sent[i].method);
        EXPECT_EQ(requests[i].path, sent[i].path);
        EXPECT_EQ(requests[i].query, sent[i].query);
        EXPECT_EQ(requests[i].body, sent[i].body);
      }
    }
  }
}

TEST_F(ValueFormsTest, RawBytesAreEncodedWholeAndTextKeepsAllButOneLineFeed) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(255 - i);
  bytes += "\r\n";  // raw bytes keep their end
  struct Case {
    std::string value;
    std::string input;
    std::string plaintext;
  };
  const std::vector<Case> cases = {
      {"fileb://" + File("key.bin", bytes), "", b64::EncodeStd(bytes)},
      // Go's decoder skips line feeds, so a second one passes the check and is sent as it is.
      {"file://" + File("two.txt", "Zm9v\n\n"), "", "Zm9v\\n"},
      {"-", "Zm9v\n\n", "Zm9v\\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    server_.ClearRequests();
    SetInput(c.input);
    const auto r = Run({"vy", "wrap", "root-1", "-p", c.value});
    EXPECT_EQ(r.status, 0) << r.out;
    auto requests = server_.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].body, R"({"plaintext":")" + c.plaintext + R"(","aad":[""]})");
  }
}

// A source that cannot be used ends the command with status 1 before any check, any sign-in
// refresh or any request, whatever else is wrong with the command line.
TEST_F(ValueFormsTest, UnusableSourcesStopEveryCommandBeforeAnythingIsSent) {
  const std::string big(1024 * 1024 + 1, 'Q');
  File("empty", "");
  File("newline", "\n");
  File("big", big);
  struct Case {
    std::string value;
    std::string input;
    std::string message;
  };
  const std::string dir = tempDir_;
  const std::vector<Case> cases = {
      {"file://" + dir + "/missing", "",
       "Cannot read the file '" + dir + "/missing': no such file or directory."},
      {"fileb://" + dir + "/missing", "",
       "Cannot read the file '" + dir + "/missing': no such file or directory."},
      {"fileb://relative/missing", "",
       "Cannot read the file 'relative/missing': no such file or directory."},
      {"file://", "", "Cannot read the file '': no such file or directory."},
      {"file://" + dir, "", "Cannot read the file '" + dir + "': is a directory."},
      {"fileb://" + dir + "/empty/x", "",
       "Cannot read the file '" + dir + "/empty/x': not a directory."},
      {"file://" + dir + "/empty", "", "The file '" + dir + "/empty' holds no value."},
      {"fileb://" + dir + "/empty", "", "The file '" + dir + "/empty' holds no value."},
      {"file://" + dir + "/newline", "", "The file '" + dir + "/newline' holds no value."},
      {"fileb://" + dir + "/big", "", "The file '" + dir + "/big' is larger than 1 MiB."},
      {"-", "", "Standard input holds no value."},
      {"-", "\r\n", "Standard input holds no value."},
      {"-", big, "Standard input is larger than 1 MiB."},
  };
  std::vector<ValueSlot> slots = kServiceSlots;
  slots.insert(slots.end(), kLocalSlots.begin(), kLocalSlots.end());
  env_.Unset("VY_INSTANCE_ID");  // the source is read before the instance is checked
  for (const ValueSlot& slot : slots) {
    for (const Case& c : cases) {
      SCOPED_TRACE(slot.name + " / " + c.value);
      SetInput(c.input);
      const auto r = Run(WithValue(slot.words, c.value));
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "FAILED\n\n" + c.message + "\n\n");
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.out.find("QQQQ"), std::string::npos);
    }
  }
  // Even a command without its arguments reports the source first.
  const auto r = Run({"vy", "unwrap", "root-1", "file://" + dir + "/missing", "extra"});
  EXPECT_EQ(r.out,
            "FAILED\n\nCannot read the file '" + dir + "/missing': no such file or directory.\n\n");
  EXPECT_TRUE(server_.Requests().empty());
  EXPECT_EQ(context_->refreshCalls, 0);
}

TEST_F(ValueFormsTest, OnlyOneValuePerCommandComesFromStandardInput) {
  const std::vector<std::vector<std::string>> commands = {
      {"vy", "create", "k1", "-k", "-", "-n", "-", "-v", "SVY="},
      {"vy", "create", "k1", "-k", "Zm9v", "-n", "-", "-v", "-"},
      {"vy", "import-token", "encrypt-nonce", "-k", "-", "-n", "-"},
      {"vy", "import-token", "encrypt-key", "-k", "-", "-p", "-"},
  };
  for (const auto& words : commands) {
    SCOPED_TRACE(words[1] + " " + words[2]);
    SetInput(kValue + "\n");
    const auto r = Run(words);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "FAILED\n\nOnly one value can be read from standard input ('-').\n\n");
    EXPECT_EQ(r.err, "");
  }
  EXPECT_TRUE(server_.Requests().empty());
  EXPECT_EQ(context_->refreshCalls, 0);
}

// What was read goes through the same checks as a typed value, whose texts hold no content.
TEST_F(ValueFormsTest, ReadValuesAreCheckedLikeTypedOnesWithoutShowingThem) {
  const std::string secret = "not-base64-secret!";
  const std::string path = File("bad.txt", secret + "\n");
  struct Case {
    std::vector<std::string> words;
    std::string outStart;
  };
  const std::vector<Case> cases = {
      {{"vy", "create", "k1", "-k", "file://" + path},
       "Incorrect usage. Imported key material must be base64 encoded.\n"},
      {{"vy", "wrap", "root-1", "-p", "-"},
       "Incorrect usage. Provided plaintext must be base64 encoded.\n"},
      {{"vy", "unwrap", "root-1", "file://" + path},
       "Incorrect usage. Provided ciphertext must be base64 encoded.\n"},
      {{"vy", "rotate", "root-1", "-k", "-"},
       "Incorrect usage. Imported key material must be base64 encoded.\n"},
      {{"vy", "import-token", "encrypt-nonce", "-k", "file://" + path, "-n", "Tk9OQ0U="},
       "FAILED\n\nFailed to decode key material: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words[1] + " " + c.words.back());
    SetInput(secret);
    const auto r = Run(c.words);
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(r.out.starts_with(c.outStart)) << r.out;
    EXPECT_EQ((r.out + r.err).find(secret), std::string::npos);
  }
  EXPECT_TRUE(server_.Requests().empty());
}

// The values read are the command's to use until it ends; then they are wiped. Typed values
// are left alone.
TEST_F(ValueFormsTest, ReadValuesAreWipedWhenTheCommandIsDone) {
  std::string fromFile = "fileb://" + File("raw.bin", kRawValue);
  std::string fromInput = "-";
  std::string typed = kValue;
  SetInput(kValue + "\n");
  {
    auto read = cmd::ReadValueForms({&fromFile, nullptr, &fromInput, &typed});
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(fromFile, kValue);
    EXPECT_EQ(fromInput, kValue);
  }
  EXPECT_EQ(fromFile, "");
  EXPECT_EQ(fromInput, "");
  EXPECT_EQ(typed, kValue);

  // A failure part-way wipes what was read before it.
  std::string first = "file://" + File("first.txt", kValue);
  std::string second = "file://" + tempDir_ + "/missing";
  EXPECT_FALSE(cmd::ReadValueForms({&first, &second}));
  EXPECT_EQ(first, "");
  EXPECT_EQ(second, "file://" + tempDir_ + "/missing");
}

}  // namespace
