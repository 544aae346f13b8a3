/// Commands: named operations with a help text and an argument usage, registered in one process-wide registry when
/// their object is built and removed when it dies. The base library defines seventeen (help, the memory-log dump,
/// the filter commands of the log channels, assert and stop); a console that reads a command line would split it
/// and call execute with the arguments and the channel to answer on.
#pragma once

#include "kiv/misc/types.h"

#include <string>
#include <vector>

namespace KVMISC
{

class CLogger;

class ICommand
{
public:
	/// Registers the command. A name already taken raises a stop, and this object stays out of the registry.
	ICommand(const char *commandName, const char *commandHelp, const char *commandArgs);
	virtual ~ICommand();
	ICommand(const ICommand &) = delete;
	ICommand &operator=(const ICommand &) = delete;

	/// False when the arguments do not fit the command; true when it ran or had nothing to do.
	virtual bool execute(const std::vector<std::string> &args, CLogger &log) = 0;

	/// The registered command of that name, or null.
	static ICommand *findCommand(const std::string &name);
	/// The registered commands in name order.
	static std::vector<ICommand *> registeredCommands();

	std::string Help;
	std::string ArgumentUsage;
	/// 1 once the command is registered.
	sint32 Kind = 0;
	std::string Name;
};

} // namespace KVMISC
