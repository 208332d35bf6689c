#pragma once

// The windows' side of the synchronous waits that can be left (requests): while one runs, no
// click or key reaches a window but the close box and Esc, and when the modal window whose
// action waits closes by them, the wait is abandoned, so that the window closes at once as it
// would otherwise. A wait that cannot be left (TUnleavableWaits) keeps its window open
// instead: the window manager's close and Esc are ignored while it runs. Safe to repeat; needs
// the application object.
void InstallWaitWindowWatcher();
