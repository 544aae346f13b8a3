/*
 * Keeps one process-wide list of registered procedures and calls those whose code matches a
 * broadcast. A registration is identified by procedure, parameter and code together, so removal
 * needs the same three values that were registered.
 */
#include "platform/max/notify.h"

#include <algorithm>
#include <vector>

namespace
{

struct CRegistration
{
	NOTIFYPROC Proc;
	void *Param;
	int Code;
	bool operator==(const CRegistration &) const = default;
};

// The list is built on first use, so registering from another file's static initialiser works
// whatever the initialisation order.
std::vector<CRegistration> &registrations()
{
	static std::vector<CRegistration> all;
	return all;
}

} // namespace

int RegisterNotification(NOTIFYPROC proc, void *param, int code)
{
	const CRegistration entry{proc, param, code};
	auto &all = registrations();
	if (!proc || std::find(all.begin(), all.end(), entry) != all.end())
		return 0;
	all.push_back(entry);
	return 1;
}

int UnRegisterNotification(NOTIFYPROC proc, void *param, int code)
{
	auto &all = registrations();
	const auto found = std::find(all.begin(), all.end(), CRegistration{proc, param, code});
	if (found == all.end())
		return 0;
	all.erase(found);
	return 1;
}

void BroadcastNotification(int code, void *callParam)
{
	NotifyInfo info{code, callParam};
	// A procedure may register or unregister others while it runs: the list is copied first.
	const std::vector<CRegistration> current = registrations();
	for (const CRegistration &entry : current)
		if (entry.Code == code)
			entry.Proc(entry.Param, &info);
}
