/*
 * Holds the usage and help texts as template strings and hands them to the commands. The line
 * breaks of an optional section sit inside its {{if}} block, so a section that is left out leaves
 * no gap. The strings are built during static initialisation, so commands must be created after
 * it, not during it.
 */
#include "cmd/templates.h"

namespace cmd {

// The COMMANDS list sits inside the .Runnable block, so a root that is not runnable shows neither
// its usage line nor its commands.
const std::string kRootUsageTemplate =
    "NAME:\n"
    "  zorcloud vy - {{with (or .Long .Short)}}{{. | trimTrailingWhitespaces}}{{end}}\n"
    "\n"
    "USAGE:{{if .Runnable}}\n"
    "  zorcloud {{.Use}}\n"
    "\n"
    "COMMANDS:{{range .Commands}}{{if (or .IsAvailableCommand)}}\n"
    "  {{rpad .Name .NamePadding }} {{.Long}}{{end}}{{end}}{{end}}"
    "{{if .HasAvailableLocalFlags}}\n"
    "\n"
    "Use \"zorcloud {{.CommandPath}} [command] --help\" for more information about a command.\n"
    "\n"
    "OPTIONS:\n"
    "{{.LocalFlags.FlagUsages | trimTrailingWhitespaces}}{{end}}"
    "{{if .HasAvailableInheritedFlags}}\n"
    "\n"
    "GLOBAL OPTIONS:\n"
    "{{.InheritedFlags.FlagUsages | trimTrailingWhitespaces}}{{end}}{{if .HasHelpSubCommands}}\n"
    "\n"
    "Additional help topics:{{range .Commands}}{{if .IsAdditionalHelpTopicCommand}}\n"
    "  {{rpad .CommandPath .CommandPathPadding}} {{.Short}}{{end}}{{end}}{{end}}"
    "{{if .HasAvailableSubCommands}}\n"
    "\n"
    "ENVIRONMENT VARIABLES:\n"
    "  VY_INSTANCE_ID=vy_instance_id\t\t\tThe Veyra instance ID to target for operations.{{end}}\n"
    "\n";

// .Short stands where the command's word belongs, so it must be that bare word: with "unwrap" the
// NAME line reads "zorcloud vy unwrap - Unwrap a data encryption key." The -i line is literal text
// outside every condition, so a change to that flag must be made here too.
const std::string kSubCommandUsageTemplate =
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
    "  {{rpad .Name .NamePadding }} {{.Short}}{{end}}{{end}}{{end}}"
    "{{if .HasAvailableLocalFlags}}\n"
    "\n"
    "OPTIONS:\n"
    "{{.LocalFlags.FlagUsages | trimTrailingWhitespaces}}{{end}}\n"
    "\n"
    "GLOBAL OPTIONS:\n"
    "  -i, --instance-id string   Target a Veyra service instance. You can use this flag instead "
    "of an environment variable.{{if .HasAvailableSubCommands}}\n"
    "\n"
    "Use \"{{.CommandPath}} [command] --help\" for more information about a command.{{end}}\n"
    "\n";

// A command that is not runnable and has no subcommands gets empty help.
const std::string kHelpTemplate = "{{if or .Runnable .HasSubCommands}}{{.UsageString}}{{end}}";

void SetSubCommandTemplates(commandline::Command& command) {
  command.SetUsageTemplate(kSubCommandUsageTemplate);
  command.SetHelpTemplate(kHelpTemplate);
}

}  // namespace cmd
