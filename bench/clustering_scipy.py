#!/usr/bin/python3
# The peer of ClusteringBench: SciPy's centroid linkage on the same rows. Run by the benchmark when
# Debian's python3-scipy is there, or by hand:
#   /usr/bin/python3 bench/clustering_scipy.py ROWS.f64 N DIM
# ROWS.f64 holds N × DIM little-endian float64 unit rows (the benchmark writes them).
# Prints "seconds=<best of 3> peak_mb=<resident peak of the call above the resident size before>".
import sys
import time

import numpy as np
from scipy.cluster.hierarchy import linkage


def status_mb(field):
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(field):
                return int(line.split()[1]) / 1024.0
    return 0.0


def main():
    path, n, dim = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    rows = np.fromfile(path, dtype="<f8").reshape(n, dim)
    best, peak = float("inf"), 0.0
    for _ in range(3):
        with open("/proc/self/clear_refs", "w") as refs:
            refs.write("5")
        before = status_mb("VmRSS:")
        start = time.perf_counter()
        linkage(rows, "centroid")
        best = min(best, time.perf_counter() - start)
        peak = max(peak, status_mb("VmHWM:") - before)
    print("seconds=%.6f peak_mb=%.1f" % (best, peak))


main()
