/*
 * One function-local generator, built on first use, serves every caller and every re-seed.
 */
#include "apprandom.h"

QRandomGenerator &appRandom()
{
    static QRandomGenerator generator;
    return generator;
}

void seedAppRandom(quint32 seed)
{
    appRandom().seed(seed);
}
