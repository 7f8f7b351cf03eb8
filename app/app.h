// Start-up and the main window: TForm1 with its components and the wiring of
// its two handlers.
#pragma once
