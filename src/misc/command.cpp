/*
 * Keeps a table of named commands that fills itself: building an ICommand enters it under its
 * name, and destroying it takes it out. The table holds plain pointers and owns none of the
 * commands. A caller looks a command up by name and runs execute with the arguments and a log for
 * the output; false means that the arguments were refused or that the memory log does not exist.
 * The static commands defined here act on the debug channels, raise an assert or a stop, or print
 * help drawn from the same table.
 */
#include "kiv/misc/command.h"

#include "kiv/misc/debug.h"
#include "kiv/misc/displayer.h"

#include <map>
#include <memory>

namespace KVMISC
{

namespace
{

// Built by the first registration and deleted with the last command, so that static construction and destruction
// in any order find it in a sound state.
std::map<std::string, ICommand *> *CommandRegistry = nullptr;

} // namespace

ICommand::ICommand(const char *commandName, const char *commandHelp, const char *commandArgs)
{
	if (!CommandRegistry)
		CommandRegistry = new std::map<std::string, ICommand *>;
	// The first command to claim a name keeps it, so findCommand goes on returning that one.
	if (CommandRegistry->count(commandName))
	{
		kvstopMessage(
		    "There are 2 commands that have the same name in the project (command name '%s'), skip the second "
		    "definition",
		    commandName);
		return;
	}
	// Set past the duplicate check, so a skipped command leaves without these values and without
	// an entry.
	Help = commandHelp;
	ArgumentUsage = commandArgs;
	Kind = 1;
	Name = commandName;
	(*CommandRegistry)[Name] = this;
}

ICommand::~ICommand()
{
	if (CommandRegistry)
	{
		for (auto entry = CommandRegistry->begin(); entry != CommandRegistry->end(); ++entry)
		{
			// Matched by address and not by name: a skipped duplicate must not remove the entry of
			// the command that holds its name.
			if (entry->second == this)
			{
				CommandRegistry->erase(entry);
				if (CommandRegistry->empty())
				{
					delete CommandRegistry;
					// Back to null, so that lookups find nothing and a later registration builds a
					// new map.
					CommandRegistry = nullptr;
				}
				// The loop cannot go on: the erased iterator is invalid, and the map itself may be
				// gone.
				return;
			}
		}
	}
	// Reached when the command has no entry, as for a duplicate that was skipped.
	kvstop;
}

ICommand *ICommand::findCommand(const std::string &name)
{
	// Null before the first registration and again after the last command is destroyed.
	if (!CommandRegistry)
		return nullptr;
	auto found = CommandRegistry->find(name);
	return found == CommandRegistry->end() ? nullptr : found->second;
}

// The map's order makes the list sorted by name, not by registration. The pointers are good only
// while their commands live.
std::vector<ICommand *> ICommand::registeredCommands()
{
	std::vector<ICommand *> commands;
	if (CommandRegistry)
		for (const auto &[name, command] : *CommandRegistry)
			commands.push_back(command);
	return commands;
}

namespace
{

// The channels are created by the first log call, which may come after the commands are built: commands reach
// them through the channel variables and make sure they exist first.
CLogger &channel(CLogger *const &log)
{
	// The argument is a reference to the channel variable, so the pointer is read after this call
	// has had its chance to set it. Passed by value, it could be a null copied beforehand.
	createDebugLoggers(nullptr, true);
	return *log;
}

class displayMemlogClass : public ICommand
{
public:
	displayMemlogClass() : ICommand("displayMemlog", "displays the last N line of the log in memory", "[<NbLines>]") {}
	bool execute(const std::vector<std::string> &args, CLogger &log) override
	{
		if (args.size() > 1)
			return false;
		// A number of lines may be given; the whole ring is shown all the same.
		createDebugLoggers(nullptr, true);
		if (!DefaultMemDisplayer)
			return false;
		// The setting is off just for the write and then goes to true whatever it was before, so
		// no return may come between the two calls.
		DefaultMemDisplayer->setCanUseStrings(false);
		DefaultMemDisplayer->write(&log);
		DefaultMemDisplayer->setCanUseStrings(true);
		return true;
	}
};

class resetFiltersClass : public ICommand
{
public:
	resetFiltersClass()
	    : ICommand("resetFilters", "disable all filters on Kiv loggers", "[debug|info|warning|error|assert]")
	{
	}
	bool execute(const std::vector<std::string> &args, CLogger &) override
	{
		if (args.size() > 1)
			return false;
		createDebugLoggers(nullptr, true);
		if (args.empty())
		{
			for (CLogger *log : {DebugLog, InfoLog, WarningLog, ErrorLog, AssertLog})
				log->resetFilters();
			return true;
		}
		// Built after createDebugLoggers, because the table copies the channel pointers as they
		// stand at this moment.
		const struct
		{
			const char *name;
			CLogger *log;
		} channels[] = {{"debug", DebugLog},
		                {"info", InfoLog},
		                {"warning", WarningLog},
		                {"error", ErrorLog},
		                {"assert", AssertLog}};
		for (const auto &[name, log] : channels)
			if (args[0] == name)
				log->resetFilters();
		return true;
	}
};

// Chosen at compile time as a template argument, so each filter command class runs a single branch
// of the switch in execute.
enum TFilterAction
{
	AddPositive,
	AddNegative,
	Remove,
	Display,
};

// The filter commands of one channel differ only by the channel and the action: one template, one table below.
template <TFilterAction Action, CLogger **Channel>
class CFilterCommand : public ICommand
{
public:
	CFilterCommand(const char *name, const char *help, const char *usage) : ICommand(name, help, usage) {}
	bool execute(const std::vector<std::string> &args, CLogger &log) override
	{
		// Channel is the address of the channel variable, which is known at compile time; the
		// logger behind it is looked up again at each run.
		CLogger &target = channel(*Channel);
		switch (Action)
		{
		case AddPositive:
			if (args.size() != 1)
				return false;
			target.addPositiveFilter(args[0].c_str());
			return true;
		case AddNegative:
			if (args.size() != 1)
				return false;
			target.addNegativeFilter(args[0].c_str());
			return true;
		case Remove:
			if (args.size() > 1)
				return false;
			// With no argument removeFilter receives null, which keeps "no filter named" distinct
			// from an empty filter text.
			target.removeFilter(args.empty() ? nullptr : args[0].c_str());
			return true;
		case Display:
			if (!args.empty())
				return false;
			// Two loggers are at work: the filters are those of the target, the output goes to the
			// caller's log.
			target.displayFilter(log);
			return true;
		}
		return false;
	}
};

using addPositiveFilterDebugClass = CFilterCommand<AddPositive, &DebugLog>;
using addNegativeFilterDebugClass = CFilterCommand<AddNegative, &DebugLog>;
using removeFilterDebugClass = CFilterCommand<Remove, &DebugLog>;
using displayFilterDebugClass = CFilterCommand<Display, &DebugLog>;
using addPositiveFilterInfoClass = CFilterCommand<AddPositive, &InfoLog>;
using addNegativeFilterInfoClass = CFilterCommand<AddNegative, &InfoLog>;
using removeFilterInfoClass = CFilterCommand<Remove, &InfoLog>;
using addPositiveFilterWarningClass = CFilterCommand<AddPositive, &WarningLog>;
using addNegativeFilterWarningClass = CFilterCommand<AddNegative, &WarningLog>;
using removeFilterWarningClass = CFilterCommand<Remove, &WarningLog>;
using displayFilterWarningClass = CFilterCommand<Display, &WarningLog>;

// The info channel's filters may also be written on another channel, named by its first letter.
class displayFilterInfoClass : public ICommand
{
public:
	displayFilterInfoClass() : ICommand("displayFilterInfo", "display filter on InfoLog", "[d|i|w|e]") {}
	bool execute(const std::vector<std::string> &args, CLogger &log) override
	{
		CLogger &info = channel(InfoLog);
		if (args.empty())
		{
			info.displayFilter(log);
			return true;
		}
		if (args.size() > 1)
			return false;
		// Filled after channel() above has made sure that the loggers exist, since the pointers
		// are copied here.
		const struct
		{
			const char *letter;
			CLogger *log;
		} channels[] = {{"d", DebugLog}, {"i", InfoLog}, {"w", WarningLog}, {"e", ErrorLog}};
		for (const auto &[letter, out] : channels)
		{
			// The whole argument must equal the letter: "w" writes to WarningLog, while "warning"
			// matches nothing and ends in false.
			if (args[0] == letter)
			{
				info.displayFilter(*out);
				return true;
			}
		}
		return false;
	}
};

class assertClass : public ICommand
{
public:
	assertClass() : ICommand("assert", "generate a failed assert", "") {}
	bool execute(const std::vector<std::string> &args, CLogger &) override
	{
		if (!args.empty())
			return false;
		// The condition is constant, so the assert fails at each run; true is returned if control
		// comes back from it.
		kvassertMessage(false, "Assert generated by the assert command");
		return true;
	}
};

class stopClass : public ICommand
{
public:
	stopClass() : ICommand("stop", "generate a stop", "") {}
	bool execute(const std::vector<std::string> &args, CLogger &) override
	{
		if (!args.empty())
			return false;
		kvstopMessage("Stop generated by the stop command");
		return true;
	}
};

class helpClass : public ICommand
{
public:
	helpClass()
	    : ICommand("help", "display help on a specific variable/commands or on all variables and commands",
	               "[<variable>|<command>]")
	{
	}
	bool execute(const std::vector<std::string> &args, CLogger &log) override
	{
		if (args.empty())
		{
			// Names are padded to 15 columns: "stop" is followed by 11 spaces before the colon,
			// while the 24 characters of "addPositiveFilterWarning" are printed whole and push the
			// colon right.
			for (ICommand *command : registeredCommands())
				log.displayLine("%-15s: %s", command->Name.c_str(), command->Help.c_str());
			return true;
		}
		if (args.size() > 1)
			return false;
		// An unknown name is answered with a message and still returns true, since false is kept
		// for a wrong number of arguments.
		ICommand *command = findCommand(args[0]);
		if (!command)
			log.displayLine("command '%s' not found", args[0].c_str());
		else
		{
			log.displayLine("%s", command->Help.c_str());
			log.displayLine("usage: %s %s", command->Name.c_str(), command->ArgumentUsage.c_str());
		}
		return true;
	}
};

// The debug module's commands, in their order of registration, then help.
displayMemlogClass displayMemlogInstance;
resetFiltersClass resetFiltersInstance;
addPositiveFilterDebugClass addPositiveFilterDebugInstance("addPositiveFilterDebug",
                                                           "add a positive filter on DebugLog", "<filterstr>");
addNegativeFilterDebugClass addNegativeFilterDebugInstance("addNegativeFilterDebug",
                                                           "add a negative filter on DebugLog", "<filterstr>");
removeFilterDebugClass removeFilterDebugInstance("removeFilterDebug", "remove a filter on DebugLog", "[<filterstr>]");
displayFilterDebugClass displayFilterDebugInstance("displayFilterDebug", "display filter on DebugLog", "");
addPositiveFilterInfoClass addPositiveFilterInfoInstance("addPositiveFilterInfo", "add a positive filter on InfoLog",
                                                         "<filterstr>");
addNegativeFilterInfoClass addNegativeFilterInfoInstance("addNegativeFilterInfo", "add a negative filter on InfoLog",
                                                         "<filterstr>");
removeFilterInfoClass removeFilterInfoInstance("removeFilterInfo", "remove a filter on InfoLog", "[<filterstr>]");
// Has a class of its own because it accepts a destination argument, which the template's Display
// branch refuses.
displayFilterInfoClass displayFilterInfoInstance;
addPositiveFilterWarningClass addPositiveFilterWarningInstance("addPositiveFilterWarning",
                                                               "add a positive filter on WarningLog", "<filterstr>");
addNegativeFilterWarningClass addNegativeFilterWarningInstance("addNegativeFilterWarning",
                                                               "add a negative filter on WarningLog", "<filterstr>");
removeFilterWarningClass removeFilterWarningInstance("removeFilterWarning", "remove a filter on WarningLog",
                                                     "[<filterstr>]");
displayFilterWarningClass displayFilterWarningInstance("displayFilterWarning", "display filter on WarningLog", "");
assertClass assertInstance;
stopClass stopInstance;
// Being defined last hides nothing from help: it reads the table when it runs, so commands
// registered later are listed too.
helpClass helpInstance;

} // namespace

} // namespace KVMISC
