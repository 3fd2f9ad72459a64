/*
 * Times a body repeatedly with QElapsedTimer and returns the middle of the sorted samples, so a
 * few slow outliers do not move the figure.
 */
#ifndef KORVANA_BENCHUTIL_H
#define KORVANA_BENCHUTIL_H

#include <QElapsedTimer>

#include <algorithm>
#include <functional>
#include <vector>

// Median of runs, in microseconds; `between` runs untimed before each run.
inline double median(int runs, const std::function<void()> &body, const std::function<void()> &between = {})
{
    std::vector<double> t;
    t.reserve(size_t(runs));
    for (int i = 0; i < runs; ++i) {
        if (between)
            between();
        QElapsedTimer timer;
        timer.start();
        body();
        t.push_back(double(timer.nsecsElapsed()) / 1000.0);
    }
    std::sort(t.begin(), t.end());
    // With an even count this takes the upper middle: 4 samples give index 2.
    return t[t.size() / 2];
}

#endif
