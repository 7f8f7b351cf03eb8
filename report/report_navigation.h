#pragma once

#include <QUrl>
#include <QWebEnginePage>

// What the report view does when its page asks to go to an address. The view
// shows one local file, which another user may have had the chance to rewrite
// (a shared temporary folder), so the page goes nowhere by itself: it loads
// only the report file, and only when the program asks for it; a link the user
// follows is handed to the user's web browser instead; anything else (a
// script, a refresh, a redirect, a form, a frame) is refused.
enum class NavigationAnswer {
    Load,
    ToBrowser,
    Refuse,
};

// target: where the page would go; report: the file the view was told to show.
NavigationAnswer DecideNavigation(const QUrl& target, QWebEnginePage::NavigationType type,
                                  bool isMainFrame, const QUrl& report);

// The address of the local file at path (absolute, bytes as the file system
// names it). A name that reads as UTF-8 gets the address QUrl::fromLocalFile
// gives it; any other byte is percent-encoded, so that the engine opens the
// very file whatever the locale's encoding.
QUrl FileAddress(const QByteArray& path);

// The bytes of the local file that address names ("//host/path" for a file on
// another host), as the engine opens it; empty for an address that is no
// local file.
QByteArray FileOfAddress(const QUrl& address);
