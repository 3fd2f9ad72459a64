#ifndef KORVANA_PASSWORD_H
#define KORVANA_PASSWORD_H

#include <QString>

// A device password has exactly this many characters.
constexpr int DevicePasswordLength = 16;

// A password of `length` digits and ASCII letters (none for a length below
// 1), each drawn from the system's secure random source: nothing about the
// program's start or state predicts it.
QString generatePassword(int length);

#endif
