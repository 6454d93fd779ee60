/*
 * Renders template texts against small command trees and compares the result or the error.
 * RenderTemplate takes the text and the command that the dot stands for, and returns the rendered
 * string or an error whose message starts with "template: ". The tests cover the constructs and
 * functions, the way a help template pulls in the usage template, the fallback to a parent's
 * template, and texts that must fail.
 */
#include "framework/commandline/template.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "framework/commandline/command.h"

namespace {

using commandline::Command;
using commandline::RenderTemplate;

// The tree is shaped for the cases below: Long is empty so that "or" falls through to Short, Short
// ends in white space to be trimmed, the parent has no Run function, and the children are attached
// out of alphabetical order.
std::unique_ptr<Command> Parent() {
  auto parent = std::make_unique<Command>();
  parent->Use = "cmd thing";
  parent->Short = "short  \n";
  parent->Example = "ex";
  for (const char* use : {"zeta", "alpha-beta", "mid"}) {
    auto child = std::make_unique<Command>();
    child->Use = use;
    child->Run = [](Command&, const std::vector<std::string>&) { return 0; };
    parent->AddCommand(std::move(child));
  }
  return parent;
}

TEST(RenderTemplate, ConstructsAndFunctions) {
  const auto parent = Parent();
  // The first attached child is zeta, while .Commands in a template lists the children by name,
  // starting with alpha-beta.
  const Command& child = *parent->Children()[0];
  // rpad counts characters, not bytes, so the two-byte \xC3\xA9 gets two blanks for width 3, and
  // it never cuts: "toolong" survives width 2. eq is true if any later argument matches the first.
  // The {{- and -}} markers eat the white space of the surrounding text but not the blanks inside
  // the quoted " b ".
  const struct {
    const Command& dot;
    const char* text;
    const char* expected;
  } cases[] = {
      {*parent, "{{with (or .Long .Short)}}[{{. | trimTrailingWhitespaces}}]{{end}}", "[short]"},
      {*parent, "{{with .Long}}x{{else}}none{{end}}", "none"},
      {*parent, "{{rpad .Name 6}}|{{rpad \"\xC3\xA9\" 3}}|{{rpad \"toolong\" 2}}|",
       "cmd   |\xC3\xA9  |toolong|"},
      {*parent, "[{{trim \" \\t a b \\n\"}}][{{trimRightSpace \"\\u00a0a \"}}]", ""},
      {*parent, "{{appendIfNotPresent \"a b\" \"b\"}}|{{appendIfNotPresent \"a\" \"b\"}}",
       "a b|a b"},
      {*parent, "{{if eq .Name \"x\" \"cmd\"}}yes{{else}}no{{end}}", "yes"},
      {*parent, "{{if (or .IsAvailableCommand (eq .Name \"help\"))}}a{{else}}b{{end}}", "a"},
      {*parent, "{{if gt .NamePadding 20}}b{{else if not .Runnable}}c{{else}}d{{end}}", "c"},
      {*parent,
       "{{if and .HasSubCommands .Runnable}}x{{end}}{{if ne 1 2}}y{{end}}{{if lt \"a\" "
       "\"b\"}}z{{end}}",
       "yz"},
      {*parent, "{{range .Commands}}{{.Name}}({{.NamePadding}}),{{end}}",
       "alpha-beta(11),mid(11),zeta(11),"},
      {child, "{{range .Commands}}{{.Name}}{{else}}none{{end}} {{.CommandPath}} {{.HasParent}}",
       "none cmd zeta true"},
      {*parent, "a {{- \" b \" -}} \n c{{/* a comment */}}", "a b c"},
      {*parent, "{{`raw \\n`}}{{42}}{{true}}{{-3}}", "raw \\n42true-3"},
  };
  for (const auto& c : cases) {
    auto rendered = RenderTemplate(c.text, c.dot);
    ASSERT_TRUE(rendered) << c.text << ": " << rendered.error().message;
    if (std::string(c.text).starts_with("[{{trim")) {
      // The literal is split because a hexadecimal escape takes as many hex digits as follow, and
      // the letter a is one.
      EXPECT_EQ(*rendered,
                "[a b][\xC2\xA0"
                "a]")
          << "U+00A0 is trailing space, not leading";
      continue;
    }
    EXPECT_EQ(*rendered, c.expected) << c.text;
  }
}

TEST(RenderTemplate, UsageStringRendersTheUsageTemplate) {
  auto parent = Parent();
  parent->SetUsageTemplate("usage of {{.Name}}\n");
  parent->SetHelpTemplate("help: {{.UsageString}}");
  auto rendered = RenderTemplate(parent->HelpTemplate(), *parent);
  ASSERT_TRUE(rendered);
  EXPECT_EQ(*rendered, "help: usage of cmd\n");
  // A command without templates uses its parent's.
  EXPECT_EQ(parent->Children()[0]->UsageString(), "usage of zeta\n");
}

TEST(RenderTemplate, MalformedTemplatesAndBadValuesFail) {
  const auto parent = Parent();
  for (const char* text : {
           "{{if .Runnable}}x",       // no end
           "{{end}}",                 // end without a block
           "{{.Name",                 // unclosed action
           "{{.Bogus}}",              // unknown field
           "{{.Name.Other}}",         // field of a text
           "{{nosuch 1}}",            // unknown function
           "{{rpad 1 2}}",            // wrong argument type
           "{{eq 1 \"a\"}}",          // incompatible comparison
           "{{.Commands}}",           // nothing printable
           "{{range .Name}}{{end}}",  // range over text
           "{{(or .Name}}",           // unclosed paren
           "{{.Name 1}}",             // argument to a non-function
           "{{\"a\" | .Name}}",       // pipe into a non-function
       }) {
    auto rendered = RenderTemplate(text, *parent);
    // The message after the assertion is evaluated only when the assertion fails, which means
    // there is a value to print.
    ASSERT_FALSE(rendered) << text << " rendered as " << *rendered;
    EXPECT_TRUE(rendered.error().message.starts_with("template: ")) << rendered.error().message;
  }
}

}  // namespace
