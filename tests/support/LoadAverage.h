#pragma once

#include <cstdio>

// The machine's 1-minute load average, for benchmarks to print beside their figures
// (these machines are shared); 0 when unknown.
inline double loadAverage()
{
    double load = 0;
    if (FILE *file = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(file, "%lf", &load) != 1)
            load = 0;
        std::fclose(file);
    }
    return load;
}
