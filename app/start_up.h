#pragma once

#include <functional>
#include <memory>

class TForm1;

// What must be settled before the application object is made (the logging
// rules, the web engine's sandbox and renderer); main() and every program that
// shows the window call it first, so that they all run the window the way
// users get it.
void PrepareApplicationStart();

// Qt WebEngine will not start its sandbox as root; call before the
// application object is made.
void DisableWebEngineSandboxWhenRoot();

using WindowFactory = std::function<std::unique_ptr<TForm1>()>;

// The program's run, once the application object exists: makes sure Qt
// WebEngine can start (RequireWebEngineHelper), creates Form1 with
// createWindow, shows it and processes events until it is closed; then the
// window goes with all its components (a request still out is abandoned) and
// the result is the loop's exit code, 0. An exception escaping that check,
// the window's creation or its first showing goes to the last-resort
// display, and the result is 1.
int RunMainWindow(const WindowFactory& createWindow);

// The same run with the window as the program makes it.
int RunMainWindow();
