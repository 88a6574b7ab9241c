#!/usr/bin/python3
# The peer of OfflineDiarizationBench on the same data, run by the benchmark when Debian's
# python3-numpy and python3-scipy are there, or by hand:
#   /usr/bin/python3 bench/offline_diarization_numpy.py decode LOGITS.f32 WINDOWS FRAMES CLASSES
#       segmentation decoding: x - logsumexp(x) (SciPy), exp, the 3 × 8 membership product, clamp
#   /usr/bin/python3 bench/offline_diarization_numpy.py masks WEIGHTS.f32 WINDOWS FRAMES TARGET
#       speaker masks with overlaps excluded: transpose, overlap flags, sums, fallback, np.interp to TARGET
# The files hold little-endian float32 arrays [WINDOWS, FRAMES, CLASSES or 3]. Prints "seconds=<best of 3>
# first=<the first round, on memory not yet used>".
import sys
import time

import numpy as np
from scipy.special import logsumexp

POWERSET = [[], [0], [1], [2], [0, 1], [0, 2], [1, 2], [0, 1, 2]]


def decode(logits):
    membership = np.zeros((3, 8), dtype=np.float32)
    for c, speakers in enumerate(POWERSET):
        for s in speakers:
            membership[s, c] = 1
    log_probs = logits - logsumexp(logits, axis=-1, keepdims=True)
    probabilities = np.exp(log_probs)
    classes = probabilities.shape[-1]
    activities = np.clip(probabilities @ membership[:, :classes].T, 0, 1)
    return log_probs, activities


def masks(weights, target, minimum=60.0):
    out = []
    for window in weights:
        n = window.shape[0]
        flags = (window > np.float32(0.001)).sum(axis=1) >= 2
        columns = window.T.copy()
        positions = (np.arange(target, dtype=np.float32) + 0.5) * np.float32(n / target) - 0.5
        for full in columns:
            if full.sum() <= 0:
                continue
            clean = np.where(flags, np.float32(0), full)
            chosen = clean if clean.sum() >= minimum else full
            out.append(np.interp(positions, np.arange(n), chosen) if target != n else chosen)
    return out


def main():
    mode, path, windows, frames, last = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
    width = last if mode == "decode" else 3
    data = np.fromfile(path, dtype="<f4").reshape(windows, frames, width)
    rounds = []
    for _ in range(3):
        start = time.perf_counter()
        if mode == "decode":
            decode(data)
        else:
            masks(data, last)
        rounds.append(time.perf_counter() - start)
    print(f"seconds={min(rounds):.6f} first={rounds[0]:.6f}")


main()
