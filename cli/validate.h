#ifndef KORVANA_CLI_VALIDATE_H
#define KORVANA_CLI_VALIDATE_H

#include "exitcodes.h"

#include <QStringList>

class Output;

// Loads each format description as the window would (format and tree,
// macros and expressions) and reports "file:line:column: error|warning:
// message" for what it refuses, and warnings where a value is silently read
// as 0, clamped or ignored. Needs a QApplication (the tree is a widget).
Outcome validateFiles(const QStringList &files, Output &out);

#endif
