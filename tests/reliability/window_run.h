// Running the real window over a site list, for the reliability tests.
#pragma once

#include "app/main_window.h"
#include "common/search_address.h"

#include <QByteArray>
#include <QList>
#include <QString>

inline const QByteArray kOnePagePhrase =
    "\xD0\xBD\xD0\xB0\xD1\x88\xD0\xBB\xD0\xB0\xD1\x81\xD1\x8C\x20\x31\x20"
    "\xD1\x81\xD1\x82\xD1\x80\xD0\xB0\xD0\xBD\xD0\xB8\xD1\x86\xD0\xB0";
inline const QByteArray kNothingFoundPhrase =
    "\xD0\xBD\xD0\xB8\xD1\x87\xD0\xB5\xD0\xB3\xD0\xBE\x20\xD0\xBD\xD0\xB5\x20"
    "\xD0\xBD\xD0\xB0\xD0\xB9\xD0\xB4\xD0\xB5\xD0\xBD\xD0\xBE";

// A search page of eight lines whose last line is resultLine.
QByteArray SearchPage(const QByteArray& resultLine);

// The report row a site gets: colour is "", "yellow" or "FF8264".
QByteArray ExpectedRow(const SearchAddress& address, const QByteArray& site,
                       const QByteArray& colour, const QByteArray& resultLine);

// Types the sites (one per line) and a delay of one second, presses the
// start button and waits until the run has finished or timeoutMs has passed.
// Returns whether it finished.
bool RunOver(TForm1& form, const QByteArray& sites, int timeoutMs);

// Presses the start button with a delay so long that the timer never ticks
// by itself; the test then delivers the ticks with RunTick.
bool StartRunByHand(TForm1& form, const QByteArray& sites);
// Delivers one tick and waits until it and any message it shows have ended.
bool RunTick(TForm1& form, int timeoutMs = 60000);

// Whether no run and no tick is in progress.
bool RunFinished(const TForm1& form);

// The report file's lines, without their CR LF.
QList<QByteArray> ReportLines(const QByteArray& report);
