#pragma once

#include <QString>
#include <QtGlobal>

// The program prints nothing on the terminal in normal use. Qt WebEngine logs
// its context (renderer, surface, command line) at info level in the
// qt.webenginecontext category on every start; these rules turn that off.
inline constexpr char kQuietLoggingRules[] = "qt.webenginecontext.info=false";

// Whether a message is one of the notes Qt WebEngine and Qt's screenless
// platform give on every normal start, which tell the user of nothing wrong:
// that the sandbox is off (as it must be for the superuser), that no GPU
// surface was found (the view draws in software anyway), that a screenless
// window takes no size hints, that a screenless platform makes no OpenGL
// context (the view draws in software).
bool IsStartUpNote(QtMsgType type, const char* category, const QString& message);

// Whether the user has chosen logging rules of their own (QT_LOGGING_RULES is
// set), under which every message goes out as they say.
bool UserChoseLoggingRules();

// Unless the user has chosen rules of their own (QT_LOGGING_RULES is set),
// applies kQuietLoggingRules and keeps the start-up notes off the terminal;
// with rules of the user's, every message goes out exactly as they say.
// Called before the application object and the web engine exist, so that the
// rules cover every message from the first.
void ApplyDefaultLoggingRules();
