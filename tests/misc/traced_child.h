/// Runs code in a child process that its parent traces, as a debugger would: the child sees a debugger attached,
/// and each breakpoint it executes stops it once in the parent, which counts the stop and lets it go on.
#pragma once

#include <functional>
#include <string>
#include <thread>

#include <csignal>
#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

namespace KVTEST
{

struct CTracedRun
{
	/// False when this system does not let a process be traced: nothing else then holds.
	bool Traced = false;
	/// What the child wrote on its standard output and error streams.
	std::string Output;
	/// How often the child stopped on a breakpoint trap (an exec counts once too).
	int Traps = 0;
	int ExitCode = -1;
};

/// The child runs body with both streams on the pipe that the parent reads, then ends with code 0 unless body
/// ends the process itself (by an exec, for example).
inline CTracedRun runTraced(const std::function<void()> &body)
{
	CTracedRun run;
	int pipeEnds[2];
	if (pipe(pipeEnds) != 0)
		return run;
	const pid_t child = fork();
	if (child == 0)
	{
		close(pipeEnds[0]);
		if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
			_exit(125);
		dup2(pipeEnds[1], STDOUT_FILENO);
		dup2(pipeEnds[1], STDERR_FILENO);
		body();
		_exit(0);
	}
	close(pipeEnds[1]);
	std::thread reader(
	    [&]
	    {
		    char buffer[4096];
		    ssize_t n;
		    while ((n = read(pipeEnds[0], buffer, sizeof(buffer))) > 0)
			    run.Output.append(buffer, std::size_t(n));
	    });
	int status = 0;
	while (waitpid(child, &status, 0) == child && WIFSTOPPED(status))
	{
		const int signal = WSTOPSIG(status);
		run.Traps += signal == SIGTRAP;
		ptrace(PTRACE_CONT, child, nullptr, signal == SIGTRAP ? 0 : signal);
	}
	reader.join();
	close(pipeEnds[0]);
	run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
	run.Traced = run.ExitCode != 125;
	return run;
}

} // namespace KVTEST
