// The report's bytes as the tests expect them, spelled out once here and
// never built by the program's own row builder, so that every layer that
// shows or writes a row checks it against the same independent text.
#pragma once

#include <QByteArray>

// The head line, without its line break.
QByteArray ExpectedHeadLine();

// One row, without its line break: the cell's text, the colour ("", "yellow"
// or "FF8264"), the link to searchUrl for linkSite with linkAttributes after
// its address, and the link's text after its one space. The cell and the
// link's site are given as they stand in the file (escaped).
QByteArray ExpectedRowBytes(const QByteArray& searchUrl, const QByteArray& cell,
                            const QByteArray& colour, const QByteArray& linkSite,
                            const QByteArray& linkText, const QByteArray& linkAttributes = {});
