// The parser driven by a tree shaped like the plugin's own `vy` tree: the same names, texts,
// options and templates, so the rendered bytes are the ones users see.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "framework/commandline/command.h"
#include "framework/commandline/streams.h"

namespace {

using commandline::Command;

// The block opened after USAGE: also encloses the COMMANDS section, so a root that cannot run
// would show neither. Line feeds stand inside the blocks, so a skipped command or section leaves
// no blank line. The option lists are trimmed because they end in a line feed of their own, and
// the template sets the spacing.
const char* const kRootUsage =
    "NAME:\n"
    "  zorcloud vy - {{with (or .Long .Short)}}{{. | trimTrailingWhitespaces}}{{end}}\n"
    "\n"
    "USAGE:{{if .Runnable}}\n"
    "  zorcloud {{.Use}}\n"
    "\n"
    "COMMANDS:{{range .Commands}}{{if (or .IsAvailableCommand)}}\n"
    "  {{rpad .Name .NamePadding }} {{.Long}}{{end}}{{end}}{{end}}{{if .HasAvailableLocalFlags}}\n"
    "\n"
    "Use \"zorcloud {{.CommandPath}} [command] --help\" for more information about a command.\n"
    "\n"
    "OPTIONS:\n"
    "{{.LocalFlags.FlagUsages | trimTrailingWhitespaces}}{{end}}{{if "
    ".HasAvailableInheritedFlags}}\n"
    "\n"
    "GLOBAL OPTIONS:\n"
    "{{.InheritedFlags.FlagUsages | trimTrailingWhitespaces}}{{end}}{{if .HasHelpSubCommands}}\n"
    "\n"
    "Additional help topics:{{range .Commands}}{{if .IsAdditionalHelpTopicCommand}}\n"
    "  {{rpad .CommandPath .CommandPathPadding}} {{.Short}}{{end}}{{end}}{{end}}{{if "
    ".HasAvailableSubCommands}}\n"
    "\n"
    "ENVIRONMENT VARIABLES:\n"
    "  VY_INSTANCE_ID=vy_instance_id\t\t\tThe Veyra instance ID to target for operations.{{end}}\n"
    "\n";

// The NAME line shows Short where one might expect the command's name, so the set command appears
// as "set policy". GLOBAL OPTIONS is fixed text, not taken from the inherited options: it is
// printed even for a command without a parent, and a change to the root's --instance-id text does
// not reach it. EXAMPLE sits inside the runnable block and disappears with it.
const char* const kSubUsage =
    "NAME:\n"
    "  zorcloud vy {{.Short}} - {{with (or .Long .Short)}}{{. | trimTrailingWhitespaces}}{{end}}\n"
    "\n"
    "USAGE:{{if .Runnable}}\n"
    "  zorcloud vy {{.Use}}\n"
    "\n"
    "EXAMPLE:\n"
    "  {{.Example}}{{end}}{{if .HasAvailableSubCommands}}\n"
    "\n"
    "Available Commands:{{range .Commands}}{{if (or .IsAvailableCommand (eq .Name \"help\"))}}\n"
    "  {{rpad .Name .NamePadding }} {{.Short}}{{end}}{{end}}{{end}}{{if .HasAvailableLocalFlags}}\n"
    "\n"
    "OPTIONS:\n"
    "{{.LocalFlags.FlagUsages | trimTrailingWhitespaces}}{{end}}\n"
    "\n"
    "GLOBAL OPTIONS:\n"
    "  -i, --instance-id string   Target a Veyra service instance. You can use this flag instead "
    "of an "
    "environment variable.{{if .HasAvailableSubCommands}}\n"
    "\n"
    "Use \"{{.CommandPath}} [command] --help\" for more information about a command.{{end}}\n"
    "\n";

// Help is just the usage text, so the tests can compare help output with the usage constants. A
// command that neither runs nor has sub-commands would print nothing.
const char* const kHelp = "{{if or .Runnable .HasSubCommands}}{{.UsageString}}{{end}}";

// What the commands saw; shared by every command of one tree.
struct State {
  std::string instance_id;
  std::vector<std::string> calls;  // "name:arg,arg" per run, "pre:name" per pre-run
  // Several commands bind their --output to this one string. Each definition writes its default
  // here, so the shared variables work because those defaults agree; with different ones the last
  // definition would win.
  std::string output;
  bool crn = false;
  bool standard_key = false;
  std::string key_material, nonce, iv, plaintext, aad, set_type, key, pubkey;
  int interval = 0;
  std::int64_t expiration = 0, retrievals = 0;
  bool unset = false;
};

// The returned function keeps a reference to the state, so the State must outlive the commands
// that use it. Words are joined by commas: unwrap with -k, --x and list gives
// "unwrap:-k,--x,list", and a call without words gives just "list:".
Command::RunFunc Recorder(State& state, std::string name) {
  return [&state, name](Command&, const std::vector<std::string>& args) {
    std::string call = name + ":";
    for (std::size_t i = 0; i < args.size(); ++i) call += (i ? "," : "") + args[i];
    state.calls.push_back(call);
    return 0;
  };
}

// With templates set to false the command gets none of its own and renders with those of the
// parent it is later attached to.
std::unique_ptr<Command> Sub(State& state, std::string use, std::string short_text,
                             std::string long_text, std::string example, bool templates = true) {
  auto c = std::make_unique<Command>();
  c->Use = std::move(use);
  c->Short = std::move(short_text);
  c->Long = std::move(long_text);
  c->Example = std::move(example);
  // The name comes from the first word of Use, so Use has to be set before this line; "list
  // [command options]" records as list.
  c->Run = Recorder(state, c->Name());
  if (templates) {
    c->SetUsageTemplate(kSubUsage);
    c->SetHelpTemplate(kHelp);
  }
  return c;
}

std::unique_ptr<Command> VyList(State& s) {
  auto c = Sub(s, "list [command options]", "list",
               "List the keys that are available in your service instance.", "zorcloud vy list");
  c->PersistentFlags().StringVarP(&s.output, "output", "o", "",
                                  "Used to designate the output as JSON");
  c->PersistentFlags().BoolVarP(&s.crn, "crn", "c", false,
                                "Used to designate that the output include the CRN");
  return c;
}

std::unique_ptr<Command> VyGetPolicy(State& s) {
  auto c = Sub(s, "get KEY_ID [command options]", "get policy list",
               "Retrieve a list of policies that are associated with a specified key.",
               "zorcloud vy policy get $KEY_ID");
  c->PersistentFlags().StringVarP(&s.output, "output", "o", "", "Set the output to JSON.");
  return c;
}

std::unique_ptr<Command> VySetPolicy(State& s) {
  auto c = Sub(s, "set KEY_ID [command options]", "set policy",
               "Replace the policy that is associated with a specified key.",
               "zorcloud vy policy set $KEY_ID");
  c->PersistentFlags().StringVarP(&s.output, "output", "o", "", "Set the output to JSON.");
  // The option is required below and yet has a default. The default fills the variable and shows
  // in the help, but does not count as given.
  c->PersistentFlags().IntVarP(&s.interval, "policy", "p", 1,
                               "Specify the rotation time interval (in months) for a key.");
  c->PersistentFlags().StringVarP(
      &s.set_type, "set-type", "", "",
      "Specify the type of policy that you want to set. To set a rotation policy, use "
      "--set-type rotation");
  // An option can be marked only once it is defined on this command, hence the place after the
  // definitions. The expectation reports a failed mark without ending the construction.
  EXPECT_TRUE(c->MarkFlagRequired("policy"));
  EXPECT_TRUE(c->MarkFlagRequired("set-type"));
  return c;
}

// This command has both a Run function and sub-commands, so a word that names neither get nor set
// becomes its argument. The required-option test picks set by its position, so the order of the
// two AddCommand calls matters.
std::unique_ptr<Command> VyPolicy(State& s) {
  auto c =
      Sub(s, "policy KEY_ID [command options]", "policy",
          "Manage policies that are associated with a key.", "zorcloud vy policy get/set $KEY_ID");
  c->AddCommand(VyGetPolicy(s));
  c->AddCommand(VySetPolicy(s));
  return c;
}

std::unique_ptr<Command> VyImportToken(State& s) {
  auto c = Sub(s, "import-token COMMAND [options]", "import-token",
               "Prepare your root key for secure import.",
               "zorcloud vy import-token [create|get|encrypt]");
  // Dropping the recorder that Sub installed turns this into a pure group: calling it shows its
  // help and records nothing.
  c->Run = nullptr;
  // Both create and get receive a copy of this function. It records the name of the command it is
  // handed, so one function serves both.
  const auto pre = [&s](Command& cmd, const std::vector<std::string>&) {
    s.calls.push_back("pre:" + cmd.Name());
    return 0;
  };
  auto create = Sub(
      s, "create [options]", "Create an import token.",
      "Create an import token that you can use to encrypt and import a root key to the service. By "
      "default, the import token expires after 10 minutes.",
      "zorcloud vy import-token create --max-retrievals=3 --expiration=300", false);
  create->PersistentPreRun = pre;
  // The target is a 64-bit variable here, unlike the int behind --policy, so the accepted range is
  // wider.
  create->Flags().IntVarP(
      &s.expiration, "expiration", "e", 600,
      "The time in seconds from the creation of an import token that determines how long its "
      "associated public key remains valid.");
  create->Flags().IntVarP(
      &s.retrievals, "max-retrievals", "m", 1,
      "The number of times that an import token can be retrieved before it is no longer "
      "accessible.");
  auto get = Sub(s, "get", "Retrieve an import token.",
                 "Retrieve the import token that is associated with your service instance.",
                 "zorcloud vy import-token get", false);
  get->PersistentPreRun = pre;
  auto nonce = Sub(
      s, "encrypt-nonce -k KEY_MATERIAL -n NONCE", "encrypt-nonce",
      "Encrypt the nonce that is distributed by Veyra with the key that you want to import to the "
      "service.",
      "zorcloud vy import-token encrypt-nonce -k $KEY_MATERIAL -n $NONCE", false);
  // The option is bound to the same string in encrypt-key, which is harmless as one call runs one
  // command.
  nonce->Flags().StringVarP(
      &s.key, "key", "k", "",
      "The base64 encoded key material that you want to import to the service.");
  nonce->Flags().StringVarP(&s.nonce, "nonce", "n", "",
                            "The nonce that is used to verify a request to import a key.");
  auto key =
      Sub(s, "encrypt-key -k KEY_MATERIAL -p PUBLIC_KEY", "encrypt-key",
          "Encrypt the key that you want to import to the service by using the public key that was "
          "distributed by Veyra.",
          "zorcloud vy import-token encrypt-key -k $KEY_MATERIAL -p $PUBLIC_KEY", false);
  key->Flags().StringVarP(
      &s.key, "key", "k", "",
      "The base64 encoded key material that you want to import to the service.");
  key->Flags().StringVarP(&s.pubkey, "pubkey", "p", "",
                          "The base64 encoded public encryption key.");
  // Ownership passes to the group here and the local pointers become null, so all set-up of the
  // four commands has to come before these lines.
  c->AddCommand(std::move(create));
  c->AddCommand(std::move(get));
  c->AddCommand(std::move(nonce));
  c->AddCommand(std::move(key));
  return c;
}

std::unique_ptr<Command> VyRoot(State& s) {
  auto root = std::make_unique<Command>();
  root->Use = "vy command [arguments...] [command options]";
  root->Short = root->Long = "Plug-in for the Zor Veyra service";
  // Without words this prints the usage on the error stream and still succeeds. A misspelled
  // command word does not get this far, since the parser rejects it at the root first.
  root->Run = [](Command& cmd, const std::vector<std::string>& args) {
    if (args.empty()) cmd.Usage();
    return 0;
  };
  root->SetUsageTemplate(kRootUsage);
  root->SetHelpTemplate(kHelp);

  auto create =
      Sub(s, "create KEY_NAME [command options]", "create", "Create a key or import your own key.",
          "zorcloud vy create my-imported-root-key -k $KEY_MATERIAL");
  create->PersistentFlags().BoolVarP(
      &s.standard_key, "standard-key", "s", false,
      "Create a standard key. To create a root key, omit this option.");
  create->PersistentFlags().StringVarP(
      &s.key_material, "key-material", "k", "",
      "Import a base64 encoded key. To generate a new key, omit this option.");
  // Unlike the other commands, create gives --output no short letter, so -o is unknown there.
  create->PersistentFlags().StringVarP(&s.output, "output", "", "",
                                       "Used to designate the output as JSON");
  create->PersistentFlags().StringVarP(&s.nonce, "encrypted-nonce", "n", "",
                                       "Verify a request to import a key.");
  create->PersistentFlags().StringVarP(&s.iv, "iv", "v", "", "Provide the IV that is generated.");
  // Sub-commands are attached in an order of their own, with wrap ahead of unwrap and list. The
  // rendered COMMANDS section is sorted by name all the same.
  root->AddCommand(std::move(create));

  auto del = Sub(s, "delete KEY_ID [command options]", "delete",
                 "Delete a key. The key and its associated data are permanently deleted. This "
                 "action cannot be "
                 "undone.",
                 "zorcloud vy delete $KEY_ID");
  del->PersistentFlags().StringVarP(&s.output, "output", "o", "", "Set the output to JSON.");
  root->AddCommand(std::move(del));

  auto get = Sub(s, "get KEY_ID [command options]", "get",
                 "Get a key. The key and its associated data will be displayed.",
                 "zorcloud vy get $KEY_ID");
  get->PersistentFlags().StringVarP(&s.output, "output", "o", "", "Set the output to JSON.");
  root->AddCommand(std::move(get));

  auto wrap = Sub(s, "wrap ROOT_KEY_ID [command options]", "wrap", "Wrap a data encryption key.",
                  "zorcloud vy wrap $ROOT_KEY_ID -p Zm9yLWRvY3Mtb25seS0x -a \"AAD_1, AAD_2\"");
  wrap->PersistentFlags().StringVarP(&s.plaintext, "plaintext", "p", "", "The base64 encoded DEK.");
  wrap->PersistentFlags().StringVarP(&s.aad, "aad", "a", "",
                                     "The additional authentication data (AAD).");
  wrap->PersistentFlags().StringVarP(&s.output, "output", "o", "", "Set the output to JSON.");
  root->AddCommand(std::move(wrap));

  auto unwrap = Sub(s, "unwrap ROOT_KEY_ID CIPHERTEXT_FROM_WRAP [command options]", "unwrap",
                    "Unwrap a data encryption key.",
                    "zorcloud vy unwrap $ROOT_KEY_ID $CIPHERTEXT_FROM_WRAP -a \"AAD_1, AAD_2\"");
  unwrap->PersistentFlags().StringVarP(&s.aad, "aad", "a", "",
                                       "The additional authentication data (AAD).");
  unwrap->PersistentFlags().StringVarP(&s.output, "output", "o", "",
                                       "Used to designate the output as JSON");
  root->AddCommand(std::move(unwrap));

  root->AddCommand(VyList(s));

  auto rotate = Sub(s, "rotate ROOT_KEY_ID [command options]", "rotate", "Rotate a root key",
                    "zorcloud vy rotate $KEY_ID -k Zm9yLWRvY3Mtb25seS0x");
  rotate->PersistentFlags().StringVarP(&s.key_material, "key-material", "k", "",
                                       "Import a base64 key material.");
  root->AddCommand(std::move(rotate));

  root->AddCommand(VyImportToken(s));

  auto region =
      Sub(s, "region-set ZOR_CLOUD_REGION", "region-set",
          "Target a different Veyra regional endpoint.", "zorcloud vy region-set us-south");
  region->PersistentFlags().BoolVarP(&s.unset, "unset", "u", false,
                                     "Unset the current targeted Veyra region.");
  root->AddCommand(std::move(region));

  root->AddCommand(VyPolicy(s));

  // The sub-commands are already attached when this option is defined, and they still accept it,
  // so inheritance does not depend on the order of the two steps.
  root->PersistentFlags().StringVarP(
      &s.instance_id, "instance-id", "i", "",
      "Target a service instance for the Zor Veyra plug-in. You can use this flag "
      "instead of an environment variable.");
  return root;
}

// Names are padded to 12 characters, the length of import-token, and one blank follows. The help
// command that Execute provides is hidden and so has no line here, while the --help option it adds
// does.
const std::string kRootText =
    "NAME:\n"
    "  zorcloud vy - Plug-in for the Zor Veyra service\n"
    "\n"
    "USAGE:\n"
    "  zorcloud vy command [arguments...] [command options]\n"
    "\n"
    "COMMANDS:\n"
    "  create       Create a key or import your own key.\n"
    "  delete       Delete a key. The key and its associated data are permanently deleted. This "
    "action cannot be "
    "undone.\n"
    "  get          Get a key. The key and its associated data will be displayed.\n"
    "  import-token Prepare your root key for secure import.\n"
    "  list         List the keys that are available in your service instance.\n"
    "  policy       Manage policies that are associated with a key.\n"
    "  region-set   Target a different Veyra regional endpoint.\n"
    "  rotate       Rotate a root key\n"
    "  unwrap       Unwrap a data encryption key.\n"
    "  wrap         Wrap a data encryption key.\n"
    "\n"
    "Use \"zorcloud vy [command] --help\" for more information about a command.\n"
    "\n"
    "OPTIONS:\n"
    "  -h, --help                 help for vy\n"
    "  -i, --instance-id string   Target a service instance for the Zor Veyra plug-in. You can use "
    "this flag "
    "instead of an environment variable.\n"
    "\n"
    "ENVIRONMENT VARIABLES:\n"
    "  VY_INSTANCE_ID=vy_instance_id\t\t\tThe Veyra instance ID to target for operations.\n"
    "\n";

// This must stay above the constants that append it: namespace-level objects in one source file
// are initialised in the order of their definitions, and a later place would have them read a
// string that does not exist yet.
const std::string kGlobalOptions =
    "GLOBAL OPTIONS:\n"
    "  -i, --instance-id string   Target a Veyra service instance. You can use this flag instead "
    "of an "
    "environment variable.\n";

// Options are sorted by name, so the automatic --help falls between crn and output. There is no
// closing hint about sub-commands because list has none.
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
    kGlobalOptions + "\n";

// The usage line reads "vy set" without the word policy, because the template prints Use and not
// the command path. An option without a short letter, such as --set-type, is indented to line up
// with the others.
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
    kGlobalOptions + "\n";

class VyTree : public ::testing::Test {
 protected:
  // The tree binds its options to state_ while it is being built, so state_ has to be constructed
  // first. The streams are attached in the body, by which time all members exist.
  VyTree() : root_(VyRoot(state_)) {
    root_->SetOut(&out_);
    root_->SetErr(&err_);
  }

  // Output and recorded calls pile up over several calls in one test, so a test that runs twice
  // must clear them or build a second tree.
  int Run(std::vector<std::string> args) { return root_->Execute(args); }

  // The order of these members matters: they are constructed from top to bottom and destroyed in
  // reverse, so root_ is gone before the state that its commands refer to.
  State state_;
  std::unique_ptr<Command> root_;
  std::ostringstream out_, err_;
};

// The usage here comes from the root's own Run function, not from an error, hence the status 0
// together with text on the error stream.
TEST_F(VyTree, BareRootPrintsUsageOnStandardError) {
  EXPECT_EQ(Run({}), 0);
  EXPECT_EQ(err_.str(), kRootText);
  EXPECT_EQ(out_.str(), "");
}

TEST_F(VyTree, HelpRequestsPrintTheRootUsageOnStandardOutput) {
  // The first element spells out its type because a list of bare braces would give the loop
  // nothing to deduce from.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, {"-h"}, {"help"}}) {
    // A new tree for each spelling keeps the output and the --help value of one call out of the
    // next.
    State state;
    auto root = VyRoot(state);
    std::ostringstream out, err;
    root->SetOut(&out);
    root->SetErr(&err);
    EXPECT_EQ(root->Execute(args), 0) << args[0];
    EXPECT_EQ(out.str(), kRootText) << args[0];
    EXPECT_EQ(err.str(), "") << args[0];
  }
}

TEST_F(VyTree, SubCommandHelpAndTheHelpCommandAgree) {
  EXPECT_EQ(Run({"list", "--help"}), 0);
  EXPECT_EQ(out_.str(), kListHelp);

  State state;
  auto other = VyRoot(state);
  std::ostringstream out;
  other->SetOut(&out);
  EXPECT_EQ(other->Execute({"help", "list"}), 0);
  EXPECT_EQ(out.str(), kListHelp);
  // Showing help for list must not run it, whichever way the help was asked for.
  EXPECT_TRUE(state_.calls.empty());
  EXPECT_TRUE(state.calls.empty());
}

TEST_F(VyTree, HelpBeforeTheCommandWordShowsThatCommandsHelp) {
  // The word after --help is not taken as its value, so list is still found as the command and its
  // help is shown in place of the root's.
  EXPECT_EQ(Run({"--help", "list"}), 0);
  EXPECT_EQ(out_.str(), kListHelp);
}

TEST_F(VyTree, UnknownHelpTopicShowsRootUsageOnStandardError) {
  EXPECT_EQ(Run({"help", "foo"}), 1);
  // The usage follows the message directly and no further line feed is added, unlike the output
  // for parser errors.
  EXPECT_EQ(err_.str(), "Unknown help topic [`foo`]\n" + kRootText);
  EXPECT_EQ(out_.str(), "");
}

TEST_F(VyTree, GroupWithoutRunFunctionShowsItsHelp) {
  // Since the group cannot run, USAGE: stays empty and the EXAMPLE part is missing. The names are
  // padded to 13, the length of encrypt-nonce. The closing hint uses the command path, which
  // starts at vy and lacks the fixed prefix of the other lines.
  const std::string expected =
      "NAME:\n"
      "  zorcloud vy import-token - Prepare your root key for secure import.\n"
      "\n"
      "USAGE:\n"
      "\n"
      "Available Commands:\n"
      "  create        Create an import token.\n"
      "  encrypt-key   encrypt-key\n"
      "  encrypt-nonce encrypt-nonce\n"
      "  get           Retrieve an import token.\n"
      "\n"
      "OPTIONS:\n"
      "  -h, --help   help for import-token\n"
      "\n" +
      kGlobalOptions +
      "\n"
      "Use \"vy import-token [command] --help\" for more information about a command.\n"
      "\n";
  EXPECT_EQ(Run({"import-token"}), 0);
  EXPECT_EQ(out_.str(), expected);

  // A word under a group that names none of its commands is no error there.
  State state;
  auto other = VyRoot(state);
  std::ostringstream out, err;
  other->SetOut(&out);
  other->SetErr(&err);
  EXPECT_EQ(other->Execute({"import-token", "bogus"}), 0);
  EXPECT_EQ(out.str(), expected);
  EXPECT_EQ(err.str(), "");
  EXPECT_TRUE(state.calls.empty());
}

TEST_F(VyTree, UnknownCommandSuggestsInAttachmentOrder) {
  EXPECT_EQ(Run({"lst"}), 1);
  // list is one insertion away from lst, and get is two replacements away, so both are offered.
  // set is just as close, but it belongs to policy and the root suggests from its own commands.
  EXPECT_EQ(err_.str(),
            "Error: unknown command \"lst\" for \"vy\"\n"
            "\n"
            "Did you mean this?\n"
            "\tget\n"
            "\tlist\n"
            "\n"
            "Run 'vy --help' for usage.\n");
  EXPECT_EQ(out_.str(), "");
  EXPECT_TRUE(state_.calls.empty());
}

TEST_F(VyTree, UnknownCommandWithoutSuggestionsAndByPrefix) {
  EXPECT_EQ(Run({"zzzzzz"}), 1);
  EXPECT_EQ(err_.str(),
            "Error: unknown command \"zzzzzz\" for \"vy\"\nRun 'vy --help' for usage.\n");

  State state;
  auto other = VyRoot(state);
  std::ostringstream err;
  other->SetErr(&err);
  // "im" is a prefix of import-token and close to no other name; the hidden help command is
  // never suggested although "hel" is close to it.
  EXPECT_EQ(other->Execute({"IMPORT"}), 1);
  EXPECT_EQ(err.str(),
            "Error: unknown command \"IMPORT\" for \"vy\"\n\nDid you mean this?\n\timport-token\n\n"
            "Run 'vy --help' for usage.\n");
}

TEST_F(VyTree, MistypedWordUnderPolicyIsAnArgument) {
  // The same word is an error at the root; here policy can run and simply receives it.
  EXPECT_EQ(Run({"policy", "lst"}), 0);
  EXPECT_EQ(state_.calls, std::vector<std::string>{"policy:lst"});
  EXPECT_EQ(err_.str(), "");
}

TEST_F(VyTree, ParserErrorsPrintMessageUsageAndOneMoreLineFeed) {
  EXPECT_EQ(Run({"policy", "set", "KEY", "--set-type"}), 1);
  // The usage constant already ends in a blank line, and the parser adds one more line feed after
  // it.
  EXPECT_EQ(err_.str(), "Error: flag needs an argument: --set-type\n" + kPolicySetUsage + "\n");
  EXPECT_EQ(out_.str(), "");
  EXPECT_TRUE(state_.calls.empty());
}

TEST_F(VyTree, ParserErrorMessages) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // In a cluster the message shows what is left from the failing letter on: -cx reports 'x' in -x
  // because c was already accepted. An unknown long option is named without its value. 3000000000
  // is refused because --policy is bound to an int, whose largest value is 2147483647, and control
  // characters such as a tab are escaped in the quoted argument.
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
    State state;
    auto root = VyRoot(state);
    std::ostringstream out, err;
    root->SetOut(&out);
    root->SetErr(&err);
    EXPECT_EQ(root->Execute(c.args), 1) << c.message;
    const std::string text = err.str();
    // The comparison covers the first line with its line feed. If there were none, find would
    // return npos, npos + 1 wraps to 0, and the empty result would fail the check.
    EXPECT_EQ(text.substr(0, text.find('\n') + 1), "Error: " + c.message + "\n");
    // The first line feed ends the sentence of the global option, the second is the template's
    // blank line and the third is the one added after an error.
    EXPECT_TRUE(text.ends_with(".\n\n\n")) << text;
    EXPECT_TRUE(state.calls.empty()) << c.message;
    EXPECT_EQ(out.str(), "");
  }
}

TEST_F(VyTree, RequiredOptionsAreCheckedAfterPreRunAndBeforeRun) {
  Command* set = nullptr;
  for (const auto& child : root_->Children()) {
    // Children are held in the order they were attached, and set was the second under policy. The
    // plain pointer stays valid as long as root_ owns the tree.
    if (child->Name() == "policy") set = child->Children()[1].get();
  }
  ASSERT_NE(set, nullptr);
  // The recorder leaves a trace before the failure: "pre:set" without "set:KEY" afterwards proves
  // that the check lies between the two steps.
  set->PreRun = [this](Command&, const std::vector<std::string>&) {
    state_.calls.push_back("pre:set");
    return 0;
  };

  EXPECT_EQ(Run({"policy", "set", "KEY"}), 1);
  // All missing options are reported in one message, not just the first one.
  EXPECT_EQ(err_.str(),
            "Error: required flag(s) \"policy\", \"set-type\" not set\n" + kPolicySetUsage + "\n");
  EXPECT_EQ(state_.calls, std::vector<std::string>{"pre:set"});

  // An empty value counts as given.
  err_.str("");
  // Both the stream and the calls still hold what the first run left, so they are cleared before
  // the second.
  state_.calls.clear();
  EXPECT_EQ(Run({"policy", "set", "KEY", "--set-type="}), 1);
  EXPECT_EQ(err_.str().substr(0, err_.str().find('\n')),
            "Error: required flag(s) \"policy\" not set");
}

TEST_F(VyTree, HelpWinsOverRequiredOptionsAndPreRun) {
  EXPECT_EQ(Run({"policy", "set", "--help"}), 0);
  // The call gives neither required option and still succeeds, because help is handled before that
  // check.
  EXPECT_EQ(out_.str(), kPolicySetUsage);
  EXPECT_EQ(err_.str(), "");
  EXPECT_TRUE(state_.calls.empty());

  State state;
  auto other = VyRoot(state);
  std::ostringstream out;
  other->SetOut(&out);
  // create has a PersistentPreRun that would record "pre:create"; the empty list shows that help
  // skips it too.
  EXPECT_EQ(other->Execute({"import-token", "create", "-h"}), 0);
  EXPECT_TRUE(state.calls.empty());
}

TEST_F(VyTree, IntegerAndBooleanValueForms) {
  struct Case {
    std::vector<std::string> args;
    int interval;
  };
  // A value may start with a dash when it is the next word, so -p -1 yields -1. Base prefixes work
  // as in the integer parser: 0x10 is 16 and 010 is 8.
  const Case cases[] = {
      {{"-p", "-1"}, -1},         {{"-p3"}, 3},       {{"--policy=0"}, 0}, {{"-p=7"}, 7},
      {{"--policy", "0x10"}, 16}, {{"-p", "010"}, 8},
  };
  for (const Case& c : cases) {
    State state;
    auto root = VyRoot(state);
    // Both --set-type and --policy are required, so the former is given here and the latter by the
    // row; otherwise the run would stop with status 1.
    std::vector<std::string> args = {"policy", "set", "KEY", "--set-type", "rotation"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(root->Execute(args), 0);
    EXPECT_EQ(state.interval, c.interval);
    EXPECT_EQ(state.calls, std::vector<std::string>{"set:KEY"});
  }

  // A boolean option standing alone means true, and a value has to be attached with "=", for the
  // short form as well.
  for (const auto& [word, expected] :
       std::vector<std::pair<std::string, bool>>{{"--crn", true},
                                                 {"--crn=true", true},
                                                 {"--crn=F", false},
                                                 {"-c", true},
                                                 {"-c=0", false}}) {
    State state;
    state.crn = !expected;
    auto root = VyRoot(state);
    EXPECT_EQ(root->Execute({"list", word}), 0) << word;
    EXPECT_EQ(state.crn, expected) << word;
  }
}

TEST_F(VyTree, BooleanOptionDoesNotTakeTheNextWord) {
  // The word false is therefore an argument of list, and the option is true.
  EXPECT_EQ(Run({"list", "--crn", "false"}), 0);
  EXPECT_TRUE(state_.crn);
  EXPECT_EQ(state_.calls, std::vector<std::string>{"list:false"});
}

TEST_F(VyTree, InstanceIdBeforeOrAfterTheCommandWord) {
  // The option belongs to the root but is accepted on either side of the command word. In the
  // forms that use a separate word, X must be recognised as the value, or it would be taken for an
  // unknown command.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"-i", "X", "list"},
                                               {"list", "-i", "X"},
                                               {"--instance-id=X", "list"},
                                               {"--instance-id", "X", "list"},
                                               {"-iX", "list"}}) {
    State state;
    auto root = VyRoot(state);
    EXPECT_EQ(root->Execute(args), 0);
    EXPECT_EQ(state.instance_id, "X");
    EXPECT_EQ(state.calls, std::vector<std::string>{"list:"});
  }
}

TEST_F(VyTree, OptionsAnywhereAmongTheWordsOfNestedCommands) {
  // Finding the command comes before parsing the options, so the error names the word json and not
  // the option -o.
  EXPECT_EQ(Run({"-o", "json", "get", "K"}), 1)
      << "-o is not known at the root, so json is a command word";
  EXPECT_EQ(err_.str().substr(0, err_.str().find('\n')),
            "Error: unknown command \"json\" for \"vy\"");

  State state;
  auto root = VyRoot(state);
  EXPECT_EQ(root->Execute({"policy", "-i", "I", "set", "K", "-p", "2", "--set-type", "rotation",
                           "-o", "json"}),
            0);
  EXPECT_EQ(state.calls, std::vector<std::string>{"set:K"});
  EXPECT_EQ(state.instance_id, "I");
  EXPECT_EQ(state.interval, 2);
  EXPECT_EQ(state.output, "json");
}

TEST_F(VyTree, DoubleDashEndsOptions) {
  // The double dash itself is dropped, and what follows reaches the command unparsed, even a word
  // that looks like a cluster of options.
  EXPECT_EQ(Run({"get", "-o", "json", "--", "-abc"}), 0);
  EXPECT_EQ(state_.calls, std::vector<std::string>{"get:-abc"});
  EXPECT_EQ(state_.output, "json");

  State state;
  auto root = VyRoot(state);
  // After the double dash a word is not looked up as a command either, so list stays an argument
  // of unwrap.
  EXPECT_EQ(root->Execute({"unwrap", "--", "-k", "--x", "list"}), 0);
  EXPECT_EQ(state.calls, std::vector<std::string>{"unwrap:-k,--x,list"});
}

TEST_F(VyTree, PersistentPreRunOfTheNearestCommandRunsBeforeRun) {
  // The root's -i works two levels down, and the two integers replace the defaults 1 and 600 that
  // the definitions had written.
  EXPECT_EQ(Run({"import-token", "create", "-i", "X", "--max-retrievals=3", "--expiration=300"}),
            0);
  EXPECT_EQ(state_.calls, (std::vector<std::string>{"pre:create", "create:"}));
  EXPECT_EQ(state_.retrievals, 3);
  EXPECT_EQ(state_.expiration, 300);
  EXPECT_EQ(state_.instance_id, "X");

  State state;
  auto root = VyRoot(state);
  EXPECT_EQ(root->Execute({"import-token", "encrypt-nonce", "-k", "K", "-n", "N"}), 0);
  // Neither encrypt-nonce nor any command above it has a PersistentPreRun, so the run itself is
  // the single entry.
  EXPECT_EQ(state.calls, std::vector<std::string>{"encrypt-nonce:"});
}

TEST_F(VyTree, FreshCommandUsageHasNoParentAndNoHelpOption) {
  State state;
  std::ostringstream err;
  // This command is neither attached nor executed. The --help option is added by Execute, so it is
  // missing, and as policy defines no options of its own the whole OPTIONS section disappears. The
  // closing hint starts at policy because there is no parent to put in front.
  auto policy = VyPolicy(state);
  policy->SetErr(&err);
  policy->Usage();
  EXPECT_EQ(err.str(),
            "NAME:\n"
            "  zorcloud vy policy - Manage policies that are associated with a key.\n"
            "\n"
            "USAGE:\n"
            "  zorcloud vy policy KEY_ID [command options]\n"
            "\n"
            "EXAMPLE:\n"
            "  zorcloud vy policy get/set $KEY_ID\n"
            "\n"
            "Available Commands:\n"
            "  get         get policy list\n"
            "  set         set policy\n"
            "\n" +
                kGlobalOptions +
                "\n"
                "Use \"policy [command] --help\" for more information about a command.\n"
                "\n");

  // Without a stream of its own a fresh command writes to the default error stream.
  std::ostringstream default_err;
  // The stream is supplied by a function. Its return type is written out because a lambda would
  // otherwise return by value, and a string stream cannot be copied.
  commandline::SetDefaultStreams(nullptr, [&]() -> std::ostream& { return default_err; });
  // The temporary command lives until the end of this statement, long enough for the usage to be
  // written.
  VyList(state)->Usage();
  // The function above refers to a local stream, so it must be withdrawn before the test ends.
  commandline::SetDefaultStreams(nullptr, nullptr);
  EXPECT_EQ(default_err.str(),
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
                kGlobalOptions + "\n");
}

TEST_F(VyTree, ExitStatusOfTheRunFunctionIsReturned) {
  Command* list = nullptr;
  for (const auto& child : root_->Children()) {
    if (child->Name() == "list") list = child.get();
  }
  ASSERT_NE(list, nullptr);
  // The function is replaced in a tree that is already built, and the next Execute uses the new
  // one.
  list->Run = [](Command&, const std::vector<std::string>&) { return 7; };
  EXPECT_EQ(Run({"list"}), 7);

  // A status other than 0 from PreRun ends the call: it becomes the result, 3 here, and Run is not
  // reached, so "ran" is never recorded.
  list->PreRun = [](Command&, const std::vector<std::string>&) { return 3; };
  list->Run = [this](Command&, const std::vector<std::string>&) {
    state_.calls.push_back("ran");
    return 0;
  };
  EXPECT_EQ(Run({"list"}), 3);
  EXPECT_TRUE(state_.calls.empty());
}

}  // namespace
