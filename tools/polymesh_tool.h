// Subcommands of the polymesh tool; each takes its own argument vector
// (argv[0] is the subcommand name) and returns the process exit status.
#pragma once

int tool_demo(int argc, char **argv);
int tool_bsp(int argc, char **argv);
int tool_grid(int argc, char **argv);
