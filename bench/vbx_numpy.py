#!/usr/bin/python3
# The peers of ClusteringBench's VBx and clustering-step benchmarks: a NumPy transcription on the
# same data. Run by the benchmark when Debian's python3-numpy is there, or by hand:
#   /usr/bin/python3 bench/vbx_numpy.py vbx FOLDER       (rho.f64 T×128, labels.f64, psi.f64; 20 iterations)
#   /usr/bin/python3 bench/vbx_numpy.py step FOLDER      (embeddings.f32 T×256, gamma.f64 T×S, pi.f64,
#                                                         places.f64 T×2 chunk/slot, shape.f64 chunks/slots)
# Prints "seconds=<best of 3> blas=<the BLAS NumPy runs on>".
import os
import sys
import time

import numpy as np

LN_2PI = 1.8378770664093453


def vbx(X, psi, gamma0, S, max_iter, Fa=0.07, Fb=0.8, f=7.0):
    T, D = X.shape
    g = np.exp(f * gamma0 - (f * gamma0).max(1, keepdims=True))
    g /= g.sum(1, keepdims=True)
    g /= g.sum(1, keepdims=True)
    pi = np.full(S, 1 / S)
    phi = np.where(psi > 1e-12, psi, 1e-12)
    rho = X * np.sqrt(phi)
    G = -0.5 * (D * LN_2PI + (X ** 2).sum(1))
    elbos = []
    for _ in range(max_iter):
        N = g.T @ np.ones(T)
        q = (Fa / Fb) * N[:, None] * phi[None, :] + 1
        inv_l = np.where(q <= 1e-12, 1e12, 1 / q)
        alpha = (g.T @ rho) * inv_l * (Fa / Fb)
        m = ((alpha ** 2 + inv_l) * phi).sum(1)
        p = Fa * (rho @ alpha.T + -0.5 * m[None, :] + G[:, None]) + np.log(np.maximum(pi, 1e-8))
        mu = p.max(1)
        p = np.exp(p - mu[:, None])
        z = p.sum(1)
        g = p * (1 / z)[:, None]
        ell = mu + np.log(z)
        pi = g.T @ np.ones(T)
        pi = pi * (1 / pi.sum())
        elbos.append(ell.sum() + (Fb / 2) * (np.log(inv_l).sum() - inv_l.sum() - (alpha ** 2).sum() + S * D))
    return g, pi, elbos


def step(E32, gamma, pi, places, chunks, slots):
    E = E32.astype(np.float64)
    active = np.nonzero(pi > 1e-7)[0]
    w = np.where(gamma[:, active] > 0, gamma[:, active], 0)
    centroids = (w.T @ E) / w.sum(0)[:, None]
    cu = centroids / np.sqrt((centroids ** 2).sum(1))[:, None]
    eu = E / np.sqrt((E ** 2).sum(1))[:, None]
    assignments = np.argmax(eu @ cu.T, axis=1)
    cluster_map = np.full((chunks, slots), -2)
    cluster_map[places[:, 0], places[:, 1]] = assignments
    return centroids, assignments, cluster_map


def blas_name():
    for line in open("/proc/self/maps"):
        if "blas" in line or "openblas" in line or "atlas" in line:
            return os.path.realpath(line.split()[-1])
    return "unknown"


def main():
    kind, folder = sys.argv[1], sys.argv[2]
    load = lambda name, dtype="<f8": np.fromfile(os.path.join(folder, name), dtype=dtype)
    if kind == "vbx":
        X = load("rho.f64").reshape(-1, 128)
        labels = load("labels.f64").astype(int)
        S = labels.max() + 1
        gamma0 = np.zeros((X.shape[0], S))
        gamma0[np.arange(X.shape[0]), labels] = 1
        work = lambda: vbx(X, load("psi.f64"), gamma0, S, 20)
    else:
        E32 = load("embeddings.f32", "<f4").reshape(-1, 256)
        pi = load("pi.f64")
        gamma = load("gamma.f64").reshape(E32.shape[0], pi.size)
        places = load("places.f64").astype(int).reshape(-1, 2)
        chunks, slots = load("shape.f64").astype(int)
        work = lambda: step(E32, gamma, pi, places, chunks, slots)
    best = float("inf")
    for _ in range(3):
        start = time.perf_counter()
        work()
        best = min(best, time.perf_counter() - start)
    print("seconds=%.6f blas=%s" % (best, blas_name()))


main()
