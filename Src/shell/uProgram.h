#pragma once

#include <QPointer>

class QMainWindow;
class QWebEngineProfile;

// The browser runtime of the program: the one QtWebEngine profile (off the record) that all
// of its pages use. Qt WebEngine starts its own helper process, so this program never runs
// as a browser sub-process.
class TBrowserRuntime
{
public:
    TBrowserRuntime() = default;
    TBrowserRuntime(const TBrowserRuntime &) = delete;
    TBrowserRuntime &operator=(const TBrowserRuntime &) = delete;
    ~TBrowserRuntime();

    // Created on first use; needs the application object.
    QWebEngineProfile *profile();

private:
    QWebEngineProfile *m_profile = nullptr;
};

extern TBrowserRuntime *GlobalCEFApp;

// Before the application object: the settings QtWebEngine needs, and the runtime object.
void CreateGlobalCEFApp();
// Frees the runtime (and its profile); every page must be gone by then. Safe to repeat.
void DestroyGlobalCEFApp();
// The profile for a new page: the runtime's, or Qt's default one when there is no runtime.
QWebEngineProfile *GlobalWebProfile();

// Once the application object exists: the program's icon for every window, Qt's own Chinese
// translation, the hourglass for every synchronous wait and the way out of a request's wait
// by closing its window. Safe to repeat.
void PrepareApplication();

// Start-up once the application object exists: the login window, modal; after a sign-in the
// application title, the main window and then the data module. The login window is freed in
// every case. True when a main window exists.
bool StartUp();
// Shows the main window and runs the message loop; returns at once when there is none.
int RunMessageLoop();
// Destroys the data module and the main window with its pages, handles what their closing
// posted, then frees the browser runtime. The application object must still exist.
void ShutDown();
// The main window that start-up created, if any.
QMainWindow *ProgramMainWindow();

// The whole program: runtime, application object, start-up, loop, shut-down, and the
// sign-in values cleared at the very end.
int RunProgram(int argc, char **argv);

// The application title after a sign-in.
inline const char ApplicationTitle[] = "Vyn云工具";
