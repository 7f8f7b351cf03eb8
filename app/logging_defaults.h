#pragma once

// The program prints nothing on the terminal in normal use. Qt WebEngine logs
// its context (renderer, surface, command line) at info level in the
// qt.webenginecontext category on every start; these rules turn that off.
inline constexpr char kQuietLoggingRules[] = "qt.webenginecontext.info=false";

// Applies kQuietLoggingRules unless the user has chosen rules of their own
// (QT_LOGGING_RULES is set), which then apply exactly as given. Called before
// the application object and the web engine exist, so that the rules cover
// every message from the first.
void ApplyDefaultLoggingRules();
