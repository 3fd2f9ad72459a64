#pragma once

#include <QRandomGenerator>

// The process-wide pseudo-random generator. The process entry seeds it once at
// start-up; the password dialog draws its passwords from it.
QRandomGenerator &appRandom();

// Re-seeds the process-wide generator.
void seedAppRandom(quint32 seed);
