// The parser driven by the plugin's own `vy` tree (cmd::VyRoot): which command runs with which
// words, what reaches the options, help, parser errors and their exact bytes. The tree's run
// and pre-run functions are replaced by recorders, so nothing here calls the key service; what
// the commands do with the words is tested through the real run functions: beside each command
// (the group help, the policy group's single word) and in failure_paths_test.cpp (the fresh
// usage texts after a wrong argument count).
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cmd/commands.h"
#include "cmd/run_steps.h"
#include "framework/commandline/command.h"
#include "tests/cmd/support/cmd_fixture.h"

namespace {

using cmdtest::kGlobalOptions;
using commandline::Command;
using commandline::Flag;

// What the commands of one tree saw.
struct Record {
  // Runs and pre-runs share one list, so comparing it whole also checks their order, as in
  // "pre:create" before "create:".
  std::vector<std::string> calls;             // "name:arg,arg" per run, "pre:name" per pre-run
  std::map<std::string, std::string> values;  // option long name -> the text the parser gave it
};

// Puts a recorder in front of the option's own set function. The text is stored before that
// function judges it, so a rejected value is recorded too, and parse errors still come from the
// real code. The recorder refers to `record`, which must outlive the flag.
void RecordOption(Flag& flag, Record& record) {
  flag.set = [&record, name = flag.name, set = flag.set](std::string_view value) {
    record.values[name] = std::string(value);
    return set(value);
  };
}

// Replaces the run and pre-run functions below the root by recorders and records every option
// value; the root keeps its own run function (it prints the usage). The recorders hold on to the
// functions they replace, unused: those own the variables the command's options write to.
void Instrument(Command& command, Record& record, bool root) {
  // A command without a run function gets no recorder, so the instrumented tree keeps the same
  // runnable commands. The old function is moved into the lambda before the lambda is assigned
  // over it.
  if (!root && command.Run) {
    command.Run = [&record, replaced = std::move(command.Run)](
                      Command& self, const std::vector<std::string>& args) {
      std::string call = self.Name() + ":";
      // Words are joined by commas with none in front: {"-k", "--x", "list"} for unwrap gives
      // "unwrap:-k,--x,list", and no words give "list:". A word that itself holds a comma would
      // look like two.
      for (std::size_t i = 0; i < args.size(); ++i) call += (i ? "," : "") + args[i];
      record.calls.push_back(call);
      return 0;
    };
  }
  if (!root && command.PersistentPreRun) {
    command.PersistentPreRun = [&record, replaced = std::move(command.PersistentPreRun)](
                                   Command& self, const std::vector<std::string>&) {
      record.calls.push_back("pre:" + self.Name());
      return 0;
    };
  }
  // These two loops run for the root as well, which is how an option typed before the command word
  // is recorded. Entries are keyed by long name alone, so options of different commands that share
  // a name also share an entry.
  for (Flag* flag : command.Flags().All()) RecordOption(*flag, record);
  for (Flag* flag : command.PersistentFlags().All()) RecordOption(*flag, record);
  for (const auto& child : command.Children()) Instrument(*child, record, false);
}

// Built during static initialisation. kGlobalOptions is defined earlier, through the included
// header, and is therefore ready when it is appended here.
const std::string kListHelp =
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
    "  -h, --help            help for list\n"
    "  -o, --output string   Used to designate the output as JSON\n"
    "\n" +
    kGlobalOptions;

// Expected on standard output when help is asked for, and on standard error after a parser error,
// where one more line feed follows it. Changing an option's description or the column widths
// affects both uses.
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
    "  -h, --help              help for set\n"
    "  -o, --output string     Set the output to JSON.\n"
    "  -p, --policy int        Specify the rotation time interval (in months) for a key. (default "
    "1)\n"
    "      --set-type string   Specify the type of policy that you want to set. To set a rotation "
    "policy, use "
    "--set-type rotation\n"
    "\n" +
    kGlobalOptions;

// The sub-command of `parent` named `name`, or nullptr.
Command* Child(const Command& parent, std::string_view name) {
  for (const auto& child : parent.Children()) {
    // Only direct children are searched, so `policy set` takes two calls. The pointer is borrowed
    // from the parent and dies with the tree.
    if (child->Name() == name) return child.get();
  }
  return nullptr;
}

// One invocation's tree: the real one, instrumented, with its own streams.
struct Tree {
  explicit Tree(std::shared_ptr<plugin::PluginContext> context) {
    root = cmd::VyRoot(std::move(context));
    // Instrumenting comes before any Execute, so no real run function below the root is reached. A
    // test that wants its own function on a command must assign it after this point, or it would
    // be replaced here.
    Instrument(*root, record, true);
    root->SetOut(&out);
    root->SetErr(&err);
  }
  // The recorders refer to `record` and the root holds the addresses of `out` and `err`, so a copy
  // would leave them pointing into the old object. Declaring these also suppresses the implicit
  // moves.
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;
  // The words start after "vy", unlike those given to CmdTest::Run.
  int Execute(const std::vector<std::string>& args) { return root->Execute(args); }

  // Declared before `root`, so it is destroyed after the recorders that refer to it.
  Record record;
  std::unique_ptr<Command> root;
  std::ostringstream out, err;
};

class VyTree : public cmdtest::CmdTest {
 protected:
  // Returns a Tree although it can be neither copied nor moved: the temporary is built directly in
  // the caller's variable. Trees of one test share the context but not records or streams.
  Tree NewTree() { return Tree(context_); }
};

TEST_F(VyTree, SubCommandHelpAndTheHelpCommandAgree) {
  Tree tree = NewTree();
  EXPECT_EQ(tree.Execute({"list", "--help"}), 0);
  EXPECT_EQ(tree.out.str(), kListHelp);

  // A second tree keeps the two outputs apart, since text adds up in a tree's stream.
  Tree other = NewTree();
  EXPECT_EQ(other.Execute({"help", "list"}), 0);
  EXPECT_EQ(other.out.str(), kListHelp);
  EXPECT_TRUE(tree.record.calls.empty());
  EXPECT_TRUE(other.record.calls.empty());
}

TEST_F(VyTree, HelpBeforeTheCommandWordShowsThatCommandsHelp) {
  Tree tree = NewTree();
  EXPECT_EQ(tree.Execute({"--help", "list"}), 0);
  EXPECT_EQ(tree.out.str(), kListHelp);
}

TEST_F(VyTree, UnknownCommandWithoutSuggestionsAndByPrefix) {
  Tree tree = NewTree();
  EXPECT_EQ(tree.Execute({"zzzzzz"}), 1);
  EXPECT_EQ(tree.err.str(),
            "Error: unknown command \"zzzzzz\" for \"vy\"\nRun 'vy --help' for usage.\n");

  // "im" is a prefix of import-token and close to no other name; the hidden help command is
  // never suggested although "hel" is close to it.
  Tree other = NewTree();
  // The capitals show that the prefix match ignores case, while the message repeats the word as it
  // was typed.
  EXPECT_EQ(other.Execute({"IMPORT"}), 1);
  EXPECT_EQ(other.err.str(),
            "Error: unknown command \"IMPORT\" for \"vy\"\n\nDid you mean this?\n\timport-token\n\n"
            "Run 'vy --help' for usage.\n");
  EXPECT_TRUE(tree.record.calls.empty());
  EXPECT_TRUE(other.record.calls.empty());
}

TEST_F(VyTree, ParserErrorsPrintMessageUsageAndOneMoreLineFeed) {
  Tree tree = NewTree();
  // --set-type is the last word, so nothing is left to be its value.
  EXPECT_EQ(tree.Execute({"policy", "set", "KEY", "--set-type"}), 1);
  EXPECT_EQ(tree.err.str(), "Error: flag needs an argument: --set-type\n" + kPolicySetUsage + "\n");
  EXPECT_EQ(tree.out.str(), "");
  EXPECT_TRUE(tree.record.calls.empty());
}

TEST_F(VyTree, ParserErrorMessages) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // In "-cx" the boolean c takes no value, so x is looked up as a shorthand of its own and
  // reported as "-x"; in "-co" it is o that then lacks a value. 3000000000 is above 2147483647,
  // the largest 32-bit signed integer, hence "out of range" and not "invalid syntax". The tab in
  // "1\t" is shown escaped.
  const Case cases[] = {
      {{"list", "--bogus"}, "unknown flag: --bogus"},
      {{"list", "--bogus=1"}, "unknown flag: --bogus"},
      {{"list", "-x"}, "unknown shorthand flag: 'x' in -x"},
      {{"list", "-cx"}, "unknown shorthand flag: 'x' in -x"},
      {{"get", "K", "-o"}, "flag needs an argument: 'o' in -o"},
      {{"list", "-co"}, "flag needs an argument: 'o' in -o"},
      {{"policy", "set", "K", "--set-type", "r", "-p", "abc"},
       "invalid argument \"abc\" for \"-p, --policy\" flag: parsing \"abc\": invalid syntax"},
      {{"policy", "set", "K", "--set-type", "r", "--policy=3000000000"},
       "invalid argument \"3000000000\" for \"-p, --policy\" flag: parsing \"3000000000\": value "
       "out of range"},
      {{"policy", "set", "K", "--set-type", "r", "-p", "1\t"},
       "invalid argument \"1\\t\" for \"-p, --policy\" flag: parsing \"1\\t\": invalid syntax"},
      {{"list", "--crn=maybe"},
       "invalid argument \"maybe\" for \"-c, --crn\" flag: parsing \"maybe\": invalid syntax"},
      {{"import-token", "create", "-e", "1.5"},
       "invalid argument \"1.5\" for \"-e, --expiration\" flag: parsing \"1.5\": invalid syntax"},
      {{"list", "---x"}, "bad flag syntax: ---x"},
      {{"list", "-o", "json", "--help=maybe"},
       "invalid argument \"maybe\" for \"-h, --help\" flag: parsing \"maybe\": invalid syntax"},
  };
  for (const Case& c : cases) {
    Tree tree = NewTree();
    EXPECT_EQ(tree.Execute(c.args), 1) << c.message;
    const std::string text = tree.err.str();
    // Compares the first line with its line feed. Without any line feed, npos + 1 wraps to 0 and
    // the empty text fails the comparison.
    EXPECT_EQ(text.substr(0, text.find('\n') + 1), "Error: " + c.message + "\n");
    // The usage ends with the global options, "variable." and two line feeds; the third is the one
    // added after an error.
    EXPECT_TRUE(text.ends_with(".\n\n\n")) << text;
    EXPECT_TRUE(tree.record.calls.empty()) << c.message;
    EXPECT_EQ(tree.out.str(), "");
  }
}

TEST_F(VyTree, RequiredOptionsAreCheckedAfterPreRunAndBeforeRun) {
  Tree tree = NewTree();
  Command* policy = Child(*tree.root, "policy");
  ASSERT_NE(policy, nullptr);
  Command* set = Child(*policy, "set");
  ASSERT_NE(set, nullptr);
  // Instrument leaves PreRun alone, so this test records it itself. It returns 0, so the failure
  // below comes from the check of required options.
  set->PreRun = [&tree](Command&, const std::vector<std::string>&) {
    tree.record.calls.push_back("pre:set");
    return 0;
  };

  EXPECT_EQ(tree.Execute({"policy", "set", "KEY"}), 1);
  EXPECT_EQ(tree.err.str(),
            "Error: required flag(s) \"policy\", \"set-type\" not set\n" + kPolicySetUsage + "\n");
  EXPECT_EQ(tree.record.calls, std::vector<std::string>{"pre:set"});

  // An empty value counts as given.
  Tree other = NewTree();
  EXPECT_EQ(other.Execute({"policy", "set", "KEY", "--set-type="}), 1);
  EXPECT_EQ(other.err.str().substr(0, other.err.str().find('\n')),
            "Error: required flag(s) \"policy\" not set");
}

TEST_F(VyTree, HelpWinsOverRequiredOptionsAndPreRun) {
  Tree tree = NewTree();
  EXPECT_EQ(tree.Execute({"policy", "set", "--help"}), 0);
  EXPECT_EQ(tree.out.str(), kPolicySetUsage);
  EXPECT_EQ(tree.err.str(), "");
  EXPECT_TRUE(tree.record.calls.empty());

  Tree other = NewTree();
  // create has a persistent pre-run function, so an empty record shows that help skips that kind
  // as well.
  EXPECT_EQ(other.Execute({"import-token", "create", "-h"}), 0);
  EXPECT_TRUE(other.record.calls.empty());
}

// How each text becomes a number or a truth value is the parser's own (flag_test); here: which
// text the tree's options are given.
TEST_F(VyTree, IntegerAndBooleanValueForms) {
  struct Case {
    std::vector<std::string> args;
    std::string interval;
  };
  // The recorder keeps the text, not the number, so "0x10" and "010" stay as typed. "-p" takes the
  // next word even when it starts with a dash, and "-p=7" loses its equals sign.
  const Case cases[] = {
      {{"-p", "-1"}, "-1"},           {{"-p3"}, "3"},
      {{"--policy=0"}, "0"},          {{"-p=7"}, "7"},
      {{"--policy", "0x10"}, "0x10"}, {{"-p", "010"}, "010"},
  };
  for (const Case& c : cases) {
    Tree tree = NewTree();
    std::vector<std::string> args = {"policy", "set", "KEY", "--set-type", "rotation"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(tree.Execute(args), 0);
    // Indexing creates an empty entry for an option that was never set, so a missing value fails
    // the comparison.
    EXPECT_EQ(tree.record.values["policy"], c.interval);
    EXPECT_EQ(tree.record.calls, std::vector<std::string>{"set:KEY"});
  }

  // A bare --crn or -c has no text of its own; the parser supplies "true".
  for (const auto& [word, given] :
       std::vector<std::pair<std::string, std::string>>{{"--crn", "true"},
                                                        {"--crn=true", "true"},
                                                        {"--crn=F", "F"},
                                                        {"-c", "true"},
                                                        {"-c=0", "0"}}) {
    Tree tree = NewTree();
    EXPECT_EQ(tree.Execute({"list", word}), 0) << word;
    EXPECT_EQ(tree.record.values["crn"], given) << word;
  }
}

TEST_F(VyTree, BooleanOptionDoesNotTakeTheNextWord) {
  Tree tree = NewTree();
  EXPECT_EQ(tree.Execute({"list", "--crn", "false"}), 0);
  EXPECT_EQ(tree.record.values["crn"], "true");
  // The status is 0 because the recorder accepts any words; the real argument check is not run
  // here.
  EXPECT_EQ(tree.record.calls, std::vector<std::string>{"list:false"});
}

TEST_F(VyTree, InstanceIdBeforeOrAfterTheCommandWord) {
  // The first element names its type because the loop deduces the list's element type from it; the
  // bare braces after it have none.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"-i", "X", "list"},
                                               {"list", "-i", "X"},
                                               {"--instance-id=X", "list"},
                                               {"--instance-id", "X", "list"},
                                               {"-iX", "list"}}) {
    Tree tree = NewTree();
    EXPECT_EQ(tree.Execute(args), 0);
    EXPECT_EQ(tree.record.values["instance-id"], "X");
    // No word follows the colon, so X was consumed as the option's value in each form.
    EXPECT_EQ(tree.record.calls, std::vector<std::string>{"list:"});
  }
}

TEST_F(VyTree, OptionsAnywhereAmongTheWordsOfNestedCommands) {
  Tree tree = NewTree();
  EXPECT_EQ(tree.Execute({"-o", "json", "get", "K"}), 1)
      << "-o is not known at the root, so json is a command word";
  EXPECT_EQ(tree.err.str().substr(0, tree.err.str().find('\n')),
            "Error: unknown command \"json\" for \"vy\"");

  Tree other = NewTree();
  EXPECT_EQ(other.Execute({"policy", "-i", "I", "set", "K", "-p", "2", "--set-type", "rotation",
                           "-o", "json"}),
            0);
  EXPECT_EQ(other.record.calls, std::vector<std::string>{"set:K"});
  EXPECT_EQ(other.record.values["instance-id"], "I");
  EXPECT_EQ(other.record.values["policy"], "2");
  EXPECT_EQ(other.record.values["output"], "json");
}

TEST_F(VyTree, DoubleDashEndsOptions) {
  Tree tree = NewTree();
  EXPECT_EQ(tree.Execute({"get", "-o", "json", "--", "-abc"}), 0);
  EXPECT_EQ(tree.record.calls, std::vector<std::string>{"get:-abc"});
  EXPECT_EQ(tree.record.values["output"], "json");

  Tree other = NewTree();
  // After the double dash even "list", a command name, is a plain argument of unwrap.
  EXPECT_EQ(other.Execute({"unwrap", "--", "-k", "--x", "list"}), 0);
  EXPECT_EQ(other.record.calls, std::vector<std::string>{"unwrap:-k,--x,list"});
}

TEST_F(VyTree, PersistentPreRunOfTheNearestCommandRunsBeforeRun) {
  Tree tree = NewTree();
  EXPECT_EQ(
      tree.Execute({"import-token", "create", "-i", "X", "--max-retrievals=3", "--expiration=300"}),
      0);
  EXPECT_EQ(tree.record.calls, (std::vector<std::string>{"pre:create", "create:"}));
  EXPECT_EQ(tree.record.values["max-retrievals"], "3");
  EXPECT_EQ(tree.record.values["expiration"], "300");
  EXPECT_EQ(tree.record.values["instance-id"], "X");

  Tree other = NewTree();
  EXPECT_EQ(other.Execute({"import-token", "encrypt-nonce", "-k", "K", "-n", "N"}), 0);
  // There is no "pre:" entry, so create's persistent pre-run function does not reach its sibling.
  EXPECT_EQ(other.record.calls, std::vector<std::string>{"encrypt-nonce:"});
}

TEST_F(VyTree, ExitStatusOfTheRunFunctionIsReturned) {
  Tree tree = NewTree();
  Command* list = Child(*tree.root, "list");
  ASSERT_NE(list, nullptr);
  // This drops the recorder together with the function it held, which owns the variables behind
  // list's options; the runs below pass no options.
  list->Run = [](Command&, const std::vector<std::string>&) { return 7; };
  EXPECT_EQ(tree.Execute({"list"}), 7);

  list->PreRun = [](Command&, const std::vector<std::string>&) { return 3; };
  list->Run = [&tree](Command&, const std::vector<std::string>&) {
    tree.record.calls.push_back("ran");
    return 0;
  };
  // A non-zero status from PreRun ends the command: 3 is returned and "ran" is never recorded.
  EXPECT_EQ(tree.Execute({"list"}), 3);
  EXPECT_TRUE(tree.record.calls.empty());
}

}  // namespace
