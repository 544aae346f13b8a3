/// The host's message loop, one turn at a time, for the windows on screen.
#pragma once

namespace KVGUI
{

/// Dispatches the messages posted so far (and the scripted user's actions that are due), then paints each window
/// that needs it once: a window that never validates itself must not keep the loop turning. A quit request is
/// left in the queue.
void dispatchWaiting();

} // namespace KVGUI
