// Parser behaviour outside the shape of the `vy` tree: option clusters, aliases, option
// inheritance, hidden commands, the built-in templates and stream inheritance.
#include "framework/commandline/command.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "framework/ondrela/terminal/output.h"

namespace {

using commandline::Command;
using Words = std::vector<std::string>;

// Builds a three-level tree, app, child (alias kid) and grand, whose options and runs land in the
// members below. The options and the Run lambdas hold addresses inside this object, so a Tree must
// stay where it was built. The child and grandchild pointers own nothing; the commands belong to
// root.
struct Tree {
  std::unique_ptr<Command> root = std::make_unique<Command>();
  Command* child = nullptr;
  Command* grandchild = nullptr;
  std::ostringstream out, err;
  bool a = false, b = false;
  std::string o, global, shadow;
  Words ran;  // "name:args"

  Tree() {
    root->Use = "app";
    root->Short = "The app.";
    root->SetOut(&out);
    root->SetErr(&err);
    root->PersistentFlags().StringVarP(&global, "global", "g", "", "Everywhere.");
    root->PersistentFlags().StringVarP(&shadow, "shadow", "", "",
                                       "Hidden below by a local option.");
    child = &root->AddCommand(Make("child ARG", "The child."));
    child->Aliases = {"kid"};
    child->Flags().BoolVarP(&a, "all", "a", false, "A.");
    child->Flags().BoolVarP(&b, "brief", "b", false, "B.");
    child->Flags().StringVarP(&o, "out", "o", "", "O.");
    // This option shares o with --out, so a value in o while the member shadow stays empty shows
    // that the local option took it.
    child->Flags().StringVarP(&o, "shadow", "s", "", "Local shadow.");
    grandchild = &child->AddCommand(Make("grand", "The grandchild."));
  }

  std::unique_ptr<Command> Make(std::string use, std::string short_text) {
    auto c = std::make_unique<Command>();
    c->Use = std::move(use);
    c->Short = std::move(short_text);
    // Brackets keep word borders and empty words visible: the words "-" and "" are recorded as
    // child:[-][].
    c->Run = [this](Command& self, const Words& args) {
      std::string call = self.Name() + ":";
      for (const std::string& arg : args) call += "[" + arg + "]";
      ran.push_back(call);
      return 0;
    };
    return c;
  }
};

TEST(Command, ShortOptionClusters) {
  // Once a cluster reaches an option that takes a value, the rest of the word is that value, less
  // one leading "=": -abov and -abo=v both give v. With nothing left in the word the next word is
  // taken even if it looks like an option, as in --out --all.
  const struct {
    Words args;
    bool a, b;
    std::string o;
  } cases[] = {
      {{"-ab"}, true, true, ""},
      {{"-abo", "v"}, true, true, "v"},
      {{"-abov"}, true, true, "v"},
      {{"-abo=v"}, true, true, "v"},
      {{"-o-x"}, false, false, "-x"},
      {{"-o", "-x"}, false, false, "-x"},
      {{"--out", "--all"}, false, false, "--all"},
      {{"-b", "-a=false"}, false, true, ""},
  };
  for (const auto& c : cases) {
    // Option values stay in the bound members after a run, so each row needs a new tree.
    Tree t;
    Words args = {"child"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ASSERT_EQ(t.root->Execute(args), 0) << c.args[0] << t.err.str();
    EXPECT_EQ(t.a, c.a) << c.args[0];
    EXPECT_EQ(t.b, c.b) << c.args[0];
    EXPECT_EQ(t.o, c.o) << c.args[0];
    EXPECT_EQ(t.ran, Words{"child:"}) << c.args[0];
  }
}

TEST(Command, PositionalWordsAliasesAndNesting) {
  Tree t;
  // The alias finds the command, but the record shows its own name. A lone "-" is a plain word and
  // ends the search for commands, so the later "grand" is just an argument.
  EXPECT_EQ(t.root->Execute({"kid", "-", "", "x", "grand"}), 0);
  EXPECT_EQ(t.ran, Words{"child:[-][][x][grand]"}) << "only the first word can name a sub-command";

  Tree u;
  EXPECT_EQ(u.root->Execute({"-g", "child", "kid", "x"}), 0)
      << "an option's value is never a command word";
  EXPECT_EQ(u.ran, Words{"child:[x]"});
  EXPECT_EQ(u.global, "child");

  Tree v;
  EXPECT_EQ(v.root->Execute({"child", "grand", "--global=G", "w"}), 0);
  EXPECT_EQ(v.ran, Words{"grand:[w]"});
  EXPECT_EQ(v.global, "G");
}

TEST(Command, UnknownOptionBeforeTheCommandWordDoesNotTakeTheNextWord) {
  // At the root --all is unknown, so "child" is still found as the command word.
  Tree t;
  // The option is parsed after the command has been found, by child, which knows --all; that is
  // why a is set although the word came first.
  EXPECT_EQ(t.root->Execute({"--all", "child", "x"}), 0);
  EXPECT_TRUE(t.a);
  EXPECT_EQ(t.ran, Words{"child:[x]"});

  // Options of the child are unknown to the grandchild.
  Tree u;
  EXPECT_EQ(u.root->Execute({"child", "grand", "-a"}), 1);
  EXPECT_TRUE(u.err.str().starts_with("Error: unknown shorthand flag: 'a' in -a\n"));
}

TEST(Command, LocalOptionHidesAnInheritedOneOfTheSameName) {
  Tree t;
  EXPECT_EQ(t.root->Execute({"child", "--shadow", "S"}), 0);
  EXPECT_EQ(t.o, "S");
  EXPECT_EQ(t.shadow, "");
  Words inherited;
  // The root has two persistent options, but the child's own --shadow removes the root's from this
  // list, leaving global.
  for (const auto* flag : t.child->InheritedFlags()) inherited.push_back(flag->name);
  EXPECT_EQ(inherited, Words{"global"});
  EXPECT_TRUE(t.child->Changed("shadow"));
  EXPECT_FALSE(t.child->Changed("global"));
  EXPECT_FALSE(t.child->MarkFlagRequired("global")) << "only own options can be marked";
  EXPECT_FALSE(t.child->MarkFlagRequired("nope"));
}

TEST(Command, BuiltInTemplatesWhenNoneIsSet) {
  Tree t;
  EXPECT_EQ(t.root->Execute({"child", "--help"}), 0);
  // The second usage line and the Commands section are there because child has a sub-command.
  // --shadow is listed once, with the child's text, and not again under the global options.
  EXPECT_EQ(t.out.str(),
            "The child.\n"
            "\n"
            "Usage:\n"
            "  app child\n"
            "  app child [command]\n"
            "\n"
            "Commands:\n"
            "  grand       The grandchild.\n"
            "\n"
            "Options:\n"
            "  -a, --all             A.\n"
            "  -b, --brief           B.\n"
            "  -h, --help            help for child\n"
            "  -o, --out string      O.\n"
            "  -s, --shadow string   Local shadow.\n"
            "\n"
            "Global options:\n"
            "  -g, --global string   Everywhere.\n");
}

TEST(Command, HiddenCommandsRunButAreNeitherListedNorSuggested) {
  Tree t;
  t.child->Hidden = true;
  EXPECT_FALSE(t.child->IsAvailableCommand());
  // "chil" is one letter short of child, close enough for a suggestion if the command were not
  // hidden.
  EXPECT_EQ(t.root->Execute({"chil"}), 1);
  EXPECT_EQ(t.err.str(),
            "Error: unknown command \"chil\" for \"app\"\nRun 'app --help' for usage.\n");

  Tree u;
  u.child->Hidden = true;
  EXPECT_EQ(u.root->Execute({"child", "x"}), 0);
  EXPECT_EQ(u.ran, Words{"child:[x]"});
  EXPECT_EQ(u.root->UsageString().find("child"), std::string::npos);
}

TEST(Command, ExecuteOnAnyCommandStartsAtTheRootAndStreamsAreInherited) {
  Tree t;
  // The words name the full path from the root although the call is made on the grandchild, and
  // the error reaches the stream that was set on the root.
  EXPECT_EQ(t.grandchild->Execute({"child", "grand", "--bogus"}), 1);
  EXPECT_TRUE(t.err.str().starts_with("Error: unknown flag: --bogus\n"));
  EXPECT_TRUE(t.err.str().ends_with("\n\n")) << "usage and one more line feed";
  EXPECT_EQ(&t.grandchild->OutOrStdout(), &t.out);

  std::ostringstream own;
  t.grandchild->SetErr(&own);
  t.grandchild->Usage();
  EXPECT_EQ(own.str(), t.grandchild->UsageString());
}

TEST(Command, DefaultStreamsAreTheTerminals) {
  std::ostringstream out, err;
  terminal::SetOutput(&out);
  terminal::SetErrOutput(&err);
  Command lone;
  lone.Use = "lone";
  lone.Short = "Alone.";
  lone.Usage();
  lone.Help();
  // The local streams die with this test, so the terminal must let go of them before any later
  // test writes.
  terminal::SetOutput(nullptr);
  terminal::SetErrOutput(nullptr);
  // With neither a Run function nor sub-commands there is no usage line to print, so the heading
  // stands alone. Usage goes to the error stream and Help to the output stream.
  EXPECT_EQ(err.str(), "Usage:\n");
  EXPECT_EQ(out.str(), "Alone.\n\n");
}

TEST(Command, RootWithoutSubCommandsTakesAnyWords) {
  Command root;
  root.Use = "solo";
  Words seen;
  root.Run = [&](Command&, const Words& args) {
    seen = args;
    return 0;
  };
  EXPECT_EQ(root.Execute({"help", "x"}), 0);
  EXPECT_EQ(seen, (Words{"help", "x"}));
  EXPECT_TRUE(root.Children().empty()) << "no help command without sub-commands";
}

TEST(Command, HelpTopicsAreQuotedAsWordsOrTexts) {
  Tree t;
  // Backquotes are the normal quoting; a topic that itself contains a backquote falls back to
  // double quotes.
  EXPECT_EQ(t.root->Execute({"help", "a`b", "c"}), 1);
  EXPECT_TRUE(t.err.str().starts_with("Unknown help topic [\"a`b\" `c`]\n")) << t.err.str();
}

}  // namespace
