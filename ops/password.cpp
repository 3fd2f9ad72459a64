/*
 * Builds a password one character at a time, each from one secure random draw over the table,
 * excluding its terminating null.
 */
#include "password.h"

#include <QRandomGenerator>

QString generatePassword(int length)
{
    static const char alphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    constexpr int alphabetSize = int(sizeof alphabet - 1);
    QString text;
    for (int i = 0; i < length; ++i)
        text.append(QLatin1Char(alphabet[QRandomGenerator::system()->bounded(alphabetSize)]));
    return text;
}
