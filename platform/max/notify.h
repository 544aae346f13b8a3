/// The host's notifications: plug-ins register a procedure for a code and the host, or a plug-in, broadcasts the
/// code with a parameter to every procedure registered for it, in the order they were registered.
#pragma once

/// A bitmap changed on disk; the parameter is the map's file name.
constexpr int NOTIFY_BITMAP_CHANGED = 0x13;

struct NotifyInfo
{
	int intcode = 0;
	void *callParam = nullptr;
};

using NOTIFYPROC = void (*)(void *param, NotifyInfo *info);

/// 1 when registered; a procedure and parameter already registered for the code are not added twice.
int RegisterNotification(NOTIFYPROC proc, void *param, int code);
/// 1 when it was registered.
int UnRegisterNotification(NOTIFYPROC proc, void *param, int code);
void BroadcastNotification(int code, void *callParam = nullptr);
