// Start-up and the main window: TForm1 with its components and the wiring of
// its two handlers, Button10Click (begins a run) and Timer1Timer (one site
// per tick); the failure displays; the thin component layer (components/)
// that gives each Qt widget the properties the run keeps its state in.
//
// The window runs on the one UI thread. A tick starts the site's query and
// returns to the event loop; the query's completion carries out the rest of
// the tick, so the window stays usable while a request is out.
#pragma once

#include "app/failure_display.h"
#include "app/main_window.h"
