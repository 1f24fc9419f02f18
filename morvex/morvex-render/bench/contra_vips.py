#!/usr/bin/env python3
"""Ten layers of 4000 x 3000 composed by `componer_bench` and by `vips composite`, in one run.

Usage: contra_vips.py BENCH_BINARY [BENCH_BINARY ...] [--cores 0-5] [--vueltas 5]

Several benchmark programs (two builds, say) take their turns beside the same vips runs.

The layers vips composes are made by vips itself in a private temporary directory, as the
benchmark's document is: an opaque gradient and nine soft discs of 1200 x 900, transparent
elsewhere, each in a mode of its own. vips cannot compose groups, clipping or adjustment layers,
so its stack is flat; the benchmark's document (`BM_Componer/layers:10/threads:6/cold:0`) has a
group, a clipped layer and an adjustment layer besides. Both run pinned to the same cores, vips
with as many worker threads as there are cores, its output kept in memory (`.v` on tmpfs when
/dev/shm is there). Their turns alternate, so a change in the machine's load reaches both; the
medians and their ratio are printed.
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import tempfile
import time

W, H = 4000, 3000
# The benchmark's modes for layers 1.., as vips names the nearest: add, linear light, saturation,
# colour burn, pin light, screen, linear burn (layers 4 and 7 are its group and adjustment).
MODOS = ["add", "hard-light", "soft-light", "over", "colour-burn", "lighten", "multiply", "screen", "difference"]
# VipsBlendMode's values (the command line takes numbers).
VIPS_MODO = {"over": 2, "add": 12, "multiply": 14, "screen": 15, "lighten": 18, "colour-burn": 20, "hard-light": 21,
             "soft-light": 22, "difference": 23}


def vips(*args, env=None):
    subprocess.run(["vips", *map(str, args)], check=True, env=env)


def capas(dir_):
    xy = os.path.join(dir_, "xy.v")
    vips("xyz", xy, W, H)
    # The gradient of the benchmark's background: x · 255 / W, y · 255 / H, (x + y) / 30.
    rg = os.path.join(dir_, "rg.v")
    vips("linear", xy, rg, f"{255 / W} {255 / H}", "0 0")
    media = os.path.join(dir_, "media.v")
    vips("bandmean", xy, media)
    b = os.path.join(dir_, "b.v")
    vips("linear", media, b, f"{2 / 30}", "0")
    fondo = os.path.join(dir_, "c0.v")
    opaco = os.path.join(dir_, "opaco.v")
    vips("linear", xy, opaco, "0", "255")
    vips("extract_band", opaco, opaco + ".1.v", 0)
    juntas = os.path.join(dir_, "fondo_f.v")
    vips("bandjoin", f"{rg} {b} {opaco}.1.v", juntas)
    vips("cast", juntas, juntas + ".u.v", "uchar")
    vips("copy", juntas + ".u.v", fondo, "--interpretation=srgb")
    salida = [fondo]
    for k in range(1, 10):
        cx, cy = 600 + (k * 733) % (W - 1200), 450 + (k * 377) % (H - 900)
        d = os.path.join(dir_, f"d{k}.v")
        vips("linear", xy, d, f"{1 / 600} {1 / 450}", f" {-cx / 600} {-cy / 450}")  # a leading space: not an option
        d2 = os.path.join(dir_, f"d2_{k}.v")
        vips("multiply", d, d, d2)
        m = os.path.join(dir_, f"m{k}.v")
        vips("bandmean", d2, m)
        # alpha = 255 · (1 − r), r = dx² + dy², nil outside the disc once cast.
        a = os.path.join(dir_, f"a{k}.v")
        vips("linear", m, a, " -510", "255")
        color = [(40 + 23 * k) % 256, (200 - 11 * k) % 256, (90 + 57 * k) % 256]
        rgb = os.path.join(dir_, f"rgb{k}.v")
        vips("linear", a, rgb, "0 0 0", " ".join(map(str, color)))
        rgba = os.path.join(dir_, f"rgba{k}.v")
        vips("bandjoin", f"{rgb} {a}", rgba)
        c = os.path.join(dir_, f"c{k}.v")
        vips("cast", rgba, rgba + ".u.v", "uchar")
        vips("copy", rgba + ".u.v", c, "--interpretation=srgb")
        os.remove(rgba + ".u.v")
        for f in (d, d2, m, a, rgb, rgba):
            os.remove(f)
        salida.append(c)
    return salida


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("bench", nargs="+")
    ap.add_argument("--cores", default="0-5")
    ap.add_argument("--vueltas", type=int, default=5)
    args = ap.parse_args()
    base = "/dev/shm" if os.path.isdir("/dev/shm") else None
    dir_ = tempfile.mkdtemp(prefix="contra_vips.", dir=base)
    try:
        lista = capas(dir_)
        nucleos = int(subprocess.run(["taskset", "-c", args.cores, "nproc"], check=True, capture_output=True,
                                     text=True).stdout)
        env = dict(os.environ, VIPS_CONCURRENCY=str(nucleos))
        out = os.path.join(dir_, "out.v")
        t_vips, t_bench = [], {b: [] for b in args.bench}
        filtro = f"--benchmark_filter=^BM_Componer/layers:10/threads:{nucleos}/cold:0/"
        for _ in range(args.vueltas):
            t0 = time.perf_counter()
            subprocess.run(["taskset", "-c", args.cores, "vips", "composite", " ".join(lista), out,
                            " ".join(str(VIPS_MODO[m]) for m in MODOS)], check=True, env=env)
            t_vips.append((time.perf_counter() - t0) * 1000)
            os.remove(out)
            for b in args.bench:
                r = subprocess.run(["taskset", "-c", args.cores, b, filtro, "--benchmark_format=json",
                                    "--benchmark_repetitions=3"], check=True, capture_output=True, text=True)
                filas = [x for x in json.loads(r.stdout)["benchmarks"] if x.get("run_type") == "iteration"]
                if not filas:
                    raise SystemExit(f"{b}: no benchmark BM_Componer/layers:10/threads:{nucleos}/cold:0")
                t_bench[b].append(statistics.median(x["real_time"] for x in filas))
        mv = statistics.median(t_vips)
        print(f"cores {args.cores} ({nucleos}), {args.vueltas} turns each")
        print(f"vips composite: median {mv:.0f} ms ({', '.join(f'{t:.0f}' for t in t_vips)})")
        for b, ts in t_bench.items():
            mm = statistics.median(ts)
            print(f"{b}: median {mm:.1f} ms ({', '.join(f'{t:.1f}' for t in ts)}), ratio {mm / mv:.3f}")
    finally:
        shutil.rmtree(dir_, ignore_errors=True)


if __name__ == "__main__":
    main()
