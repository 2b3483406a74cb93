#!/usr/bin/env python3
"""Times the installation run against curl + cp moving the same bytes, on loopback against
update-server, and (optionally) the whole program under Xvfb (bench/gui_run.sh). Prints a
table of medians and writes it, with every run, to $BENCH_DATA; see bench/README.md.
Not part of the test command."""

import argparse
import fcntl
import json
import os
import shutil
import socket
import subprocess
import sys
import time
import urllib.request
from pathlib import Path

import stats
from say import speaker

ROOT = Path(__file__).resolve().parent.parent
BENCH = ROOT / "bench"
BUILD = ROOT / "build-bench"
MANY_FOLDERS = 40
MANY_KIB = 16
MIXED_MIB = 1


note, die = speaker("bench")


def parse_args():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--runs", type=int,
                   help="runs of each side per workload (default 5, 1 with --network; the table "
                        "shows medians)")
    p.add_argument("--only", default="large many mixed",
                   help='workloads out of "large many mixed" (default: all three); with --network also '
                        '"libs", two real library releases with patches')
    p.add_argument("--large-mib", type=int,
                   help="size of the large file in MiB (default 1024; 100 with --network)")
    p.add_argument("--many-files", type=int, default=2000,
                   help=f"files of the many workload ({MANY_KIB} KiB each, in {MANY_FOLDERS} folders)")
    p.add_argument("--mixed-files", type=int, default=200,
                   help=f"files of the mixed workload ({MIXED_MIB} MiB each)")
    p.add_argument("--no-gui", action="store_true", help="skip the whole program under Xvfb")
    p.add_argument("--gui-only", action="store_true",
                   help="only the whole program (with its interleaved headless runs)")
    p.add_argument("--port", type=int, default=48181, help="loopback port of the update server")
    p.add_argument("--no-build", action="store_true", help="use the binaries in the build folder")
    p.add_argument("--build-dir", type=Path, default=BUILD,
                   help=f"the build folder (default {BUILD}; another is used with --no-build)")
    p.add_argument("--wait-quiet", action="store_true",
                   help="wait until the load average is below 1.5 and no compiler runs")
    p.add_argument("--durable-baseline", action="store_true",
                   help="the baseline also makes its copies durable (sync -f after the last cp)")
    p.add_argument("--compare-with", metavar="INSTALL_BENCH", type=Path,
                   help="another install_bench (the product before a change): timed and checked "
                        "like the product, in the same rounds (before, product, baseline in "
                        "turn), and the product's time over its own per workload in the table")
    p.add_argument("--jobs", type=int, default=2, help="parallel compile jobs of the build")
    p.add_argument("--network", action="store_true",
                   help="the network table instead: the workloads over bench/slow_link (25 ms each "
                        "way, 100 Mbit/s) from update-server and from nginx over HTTP/2, beside the "
                        "link's floor and curl (bench/net.py); --runs defaults to 1 there")
    p.add_argument("--net-port", type=int, default=48191,
                   help="--network: first of four loopback ports (links and servers)")
    p.add_argument("--net-product", metavar="INSTALL_BENCH",
                   help="--network: time this install_bench instead of the one built here")
    p.add_argument("--net-clients", default="curl product",
                   help='--network: the clients out of "curl product" (default both)')
    p.add_argument("--net-servers", default="h1 h2",
                   help='--network: the servers out of "h1 h2" (update-server, nginx; default both)')
    args = p.parse_args()
    if not set(args.net_clients.split()) <= {"curl", "product"}:
        p.error("--net-clients: choose from curl, product")
    if not set(args.net_servers.split()) <= {"h1", "h2"}:
        p.error("--net-servers: choose from h1, h2")
    if args.large_mib is None:
        args.large_mib = 100 if args.network else 1024
    if args.network:
        args.no_gui = True
    args.workloads = [] if args.gui_only else args.only.split()
    for w in args.workloads:
        # "libs": two real library releases with patches, over the slow link only.
        if w not in stats.TARGETS and not (args.network and w == "libs"):
            p.error(f"unknown workload {w}")
    args.gui = not args.no_gui
    if args.runs is None:
        args.runs = 1 if args.network else 5
    if args.compare_with:
        args.compare_with = args.compare_with.resolve()
        if not os.access(args.compare_with, os.X_OK):
            p.error(f"--compare-with: {args.compare_with} is no program")
    return args


def compilers_running():
    r = subprocess.run(["pgrep", "-c", "cc1plus"], capture_output=True, text=True)
    return int(r.stdout.strip() or 0)


def quiet_state():
    return f"load {os.getloadavg()[0]:.2f}, compilers running: {compilers_running()}"


class Bench:
    def __init__(self, args):
        self.args = args
        self.data = Path(os.environ.get("BENCH_DATA",
                                        Path(os.environ.get("TMPDIR", "/tmp")) / "vel-bench"))
        self.data.mkdir(parents=True, exist_ok=True)
        self.data = self.data.resolve()
        # Two runs on one data folder would wipe each other's program and work folders.
        self.lock = open(self.data / "run.lock", "w")
        try:
            fcntl.flock(self.lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except OSError:
            die(f"another bench run uses {self.data}; wait for it or set BENCH_DATA")
        self.tmpd = self.data / "tmp"  # TMPDIR of the product, work folder of the baseline
        self.info_url = (f"http://127.0.0.1:{args.port}/update/update.php?fnc=getUpdateInformation"
                         "&localVersion=0.0.0.0&branding=")
        self.server = None
        self.raw = []  # readable notes on every run, printed under the table
        self.runs = {}  # every run's numbers, for the JSON file

    # --- build --------------------------------------------------------------------------
    # The bench build carries its own update server address, so that the real program talks
    # to the bench's server and not to whatever demo runs on the default port.
    def build(self):
        host = f"127.0.0.1:{self.args.port}"
        build = self.args.build_dir
        targets = ["install_bench", "update-publish", "update-server", "slow_link"]
        if self.args.gui:
            targets += ["update", "window_watch"]
        if not self.args.no_build:
            subprocess.run(["cmake", "-S", ROOT, "-B", build, "-G", "Ninja",
                            "-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DVELLUMARK_BUILD_TESTS=OFF",
                            f"-DVELLUMARK_UPDATE_HOST={host}"], check=True, stdout=subprocess.DEVNULL)
            subprocess.run(["nice", "cmake", "--build", build, "--target", *targets,
                            f"-j{self.args.jobs}"],
                           check=True, stdout=subprocess.DEVNULL)
        cache = (build / "CMakeCache.txt").read_text()
        built = next((l.split("=", 1)[1] for l in cache.splitlines()
                      if l.startswith("VELLUMARK_UPDATE_HOST:STRING=")), "")
        if self.args.gui and built != host:
            die(f"{build} was built for update host {built}, not {host}; drop --no-build")
        self.install_bench = build / "bench/install_bench"
        self.publish = build / "tools/update-publish"
        self.server_bin = build / "tools/update-server"
        self.update = build / "app/update"
        self.watch = build / "bench/window_watch"
        self.slow_link = build / "bench/slow_link"
        needed = [self.install_bench, self.publish, self.server_bin]
        if self.args.network:
            needed.append(self.slow_link)
        for f in needed:
            if not os.access(f, os.X_OK):
                die(f"missing {f}")
        if self.args.compare_with and self.args.compare_with == self.install_bench.resolve():
            die(f"--compare-with names the product's own {self.install_bench}")

    # --- test data ----------------------------------------------------------------------
    # Random bytes (nothing compresses or deduplicates them), made once and reused.
    @staticmethod
    def fill(folder, files, folders, size, name_of_folder):
        shutil.rmtree(folder, ignore_errors=True)
        per = -(-files // folders)
        for i in range(files):
            sub = folder / name_of_folder(i // per + 1)
            sub.mkdir(parents=True, exist_ok=True)
            (sub / f"f{i:05d}").write_bytes(os.urandom(size))

    def make_tree(self, workload, folder):
        a = self.args
        if workload == "libs":
            # libcrypto and libcurl of two Debian releases each (bench/delta.py fetches
            # them): the old ones installed, the new ones the release.
            import delta
            shutil.rmtree(folder, ignore_errors=True)
            (folder / "lib").mkdir(parents=True)
            which = 1 if folder.name == "release" else 0
            for _, *files in delta.fetch_debian(self.data / "delta"):
                shutil.copyfile(files[which], folder / "lib" / files[which].name)
        elif workload == "large":
            shutil.rmtree(folder, ignore_errors=True)
            folder.mkdir(parents=True)
            with open(folder / "vellumark.dat", "wb") as out:
                for _ in range(a.large_mib):
                    out.write(os.urandom(1 << 20))
        elif workload == "many":
            self.fill(folder, a.many_files, MANY_FOLDERS, MANY_KIB << 10, lambda k: f"data/d{k:02d}")
        else:
            self.fill(folder, a.mixed_files, 1, MIXED_MIB << 20, lambda k: "lib")

    def key(self, workload):
        a = self.args
        if workload == "libs":
            return "libs-debian"
        return {"large": f"large-{a.large_mib}M", "many": f"many-{a.many_files}x{MANY_KIB}K",
                "mixed": f"mixed-{a.mixed_files}x{MIXED_MIB}M"}[workload]

    def release_bytes(self, workload):
        a = self.args
        if workload == "libs":
            release = self.data / self.key(workload) / "release"
            return sum(f.stat().st_size for f in release.rglob("*") if f.is_file())
        return {"large": a.large_mib << 20, "many": a.many_files * (MANY_KIB << 10),
                "mixed": a.mixed_files * (MIXED_MIB << 20)}[workload]

    def prepare(self, workload):
        """Old and new version of the workload, published for the bench's port."""
        folder = self.data / self.key(workload)
        folder.mkdir(parents=True, exist_ok=True)
        if not (folder / "made").exists():
            note(f"making test data for {self.key(workload)}")
            (folder / "published-for").unlink(missing_ok=True)
            self.make_tree(workload, folder / "old")
            self.make_tree(workload, folder / "release")
            (folder / "made").touch()
        published = folder / "published-for"
        if not published.exists() or published.read_text().strip() != str(self.args.port):
            shutil.rmtree(folder / "pub", ignore_errors=True)
            subprocess.run([self.publish, "--version", "2.0.0.0", "--base-url",
                            f"http://127.0.0.1:{self.args.port}/files", folder / "release",
                            folder / "pub"], check=True, stdout=subprocess.DEVNULL)
            published.write_text(f"{self.args.port}\n")
        return folder

    # --- server -------------------------------------------------------------------------
    def start_server(self, folder):
        with socket.socket() as s:
            if s.connect_ex(("127.0.0.1", self.args.port)) == 0:
                die(f"port {self.args.port} is in use; choose another with --port")
        self.server_log = folder / "server.log"
        log = open(self.server_log, "w")
        self.server = subprocess.Popen([self.server_bin, "--listen", f"127.0.0.1:{self.args.port}",
                                        folder / "pub"], stdout=log, stderr=subprocess.STDOUT)
        for _ in range(100):
            try:
                with urllib.request.urlopen(self.info_url, timeout=2) as answer:
                    if b"[UpdateFiles]" in answer.read():  # our server, not another one
                        return
            except OSError:
                pass
            time.sleep(0.05)
        die(f"update-server did not answer on port {self.args.port} (see {self.server_log})")

    def stop_server(self):
        if self.server:
            self.server.terminate()
            self.server.wait()
            self.server = None

    def log_lines(self):
        return self.server_log.read_text().splitlines()

    def curl_config(self, folder, work):
        """The baseline's curl config: the information request, then every listed file into
        <work>/new/<path below the program folder>."""
        lines = [f'url = "{self.info_url}"', f'output = "{work}/info"']
        in_files = False
        for line in (folder / "pub/update/update.php").read_text(errors="replace").splitlines():
            if line.startswith("["):
                in_files = line.startswith("[UpdateFiles]")
            elif in_files and "=" in line:
                piece = line.split("=", 1)[1].split(";")
                target = piece[1].removeprefix("%VELLUMARK_PATH%").replace("\\", "/")
                lines += [f'url = "{piece[0]}"', f'output = "{work}/new/{target}"']
        path = self.data / "curl.cfg"
        path.write_text("\n".join(lines) + "\n")
        return path

    # --- one run ------------------------------------------------------------------------
    def fresh_program(self, folder):
        """Every target in its old version, plus a program file without version information
        (so every announced version is newer); then the page cache is written back so that
        no run pays for the one before."""
        shutil.rmtree(folder / "prog", ignore_errors=True)
        shutil.rmtree(self.tmpd, ignore_errors=True)
        self.tmpd.mkdir(parents=True)
        subprocess.run(["cp", "-r", folder / "old", folder / "prog"], check=True)
        (folder / "prog/vellumark").write_text("stand-in for the Vellumark program file\n")
        os.sync()

    def check_installed(self, folder, who):
        """The program folder holds the release exactly; the temp folder holds nothing but
        the update information the engine read."""
        if subprocess.run(["diff", "-rq", "--exclude=vellumark", folder / "release",
                           folder / "prog"], stdout=sys.stderr).returncode != 0:
            die(f"{who}: the program folder does not match the release")
        left = list(self.tmpd.iterdir())
        if len(left) > 1:
            die(f"{who}: {len(left)} entries left in {self.tmpd}")

    def measure(self, command, env=None):
        """Runs a command under /usr/bin/time (a small C program: a fork of this Python
        process would count its own memory as the child's peak); its wall time, CPU time
        and peak memory (of the largest process it waited for), and its standard output."""
        usage_file = self.data / "time.out"
        start = time.monotonic()
        r = subprocess.run(["/usr/bin/time", "-f", "%U %S %M", "-o", usage_file, *command],
                           env=env, capture_output=True)
        wall = time.monotonic() - start
        if r.returncode != 0:
            sys.stderr.write(r.stderr.decode(errors="replace"))
            die(f"failed: {' '.join(map(str, command))}")
        user, system, rss = usage_file.read_text().split()[-3:]
        return stats.Run(wall, float(user) + float(system), int(rss)), r.stdout.decode()

    def run_product(self, folder, files, binary=None, who="product"):
        """One run of the product, or with binary of the product before a change
        (--compare-with), checked alike."""
        self.fresh_program(folder)
        before = len(self.log_lines())
        run, out = self.measure(
            [binary or self.install_bench, "--server", f"127.0.0.1:{self.args.port}",
             "--program-file", folder / "prog/vellumark", "--expect-files", str(files)],
            env={**os.environ, "TMPDIR": str(self.tmpd)})
        self.check_installed(folder, who)
        result = json.loads(out)
        if result["files"] != files:
            die(f"{who}: installed {result['files']} files, expected {files}")
        if who == "product":
            self.last_product_connections = stats.connections(self.log_lines()[before:])
            self.last_product = result
        # The user has the success page before the old files' deletion: that is the time
        # compared, and what follows it is noted beside.
        run.wall_s -= result["after_page_s"]
        return run, result

    def run_baseline(self, folder):
        self.fresh_program(folder)
        before = len(self.log_lines())
        work = self.tmpd / "baseline"
        config = self.curl_config(folder, work)
        entries = sorted(os.listdir(folder / "release"))
        env = dict(os.environ)
        if self.args.durable_baseline:
            env["BENCH_BASELINE_SYNC"] = "1"
        run, _ = self.measure(["bash", BENCH / "baseline.sh", config, work, folder / "prog",
                               *entries], env=env)
        self.check_installed(folder, "baseline")
        self.last_baseline_connections = stats.connections(self.log_lines()[before:])
        return run

    def disk_floor(self, size):
        """One durable write of the release's bytes (dd, fdatasync), median of three."""
        times = []
        for _ in range(3):
            start = time.monotonic()
            subprocess.run(["dd", "if=/dev/zero", f"of={self.tmpd}/floor", "bs=64K",
                            f"count={max(size >> 16, 1)}", "conv=fdatasync", "status=none"],
                           check=True)
            times.append(time.monotonic() - start)
            (self.tmpd / "floor").unlink()
        return stats.median(times)

    def loopback_floor(self, folder):
        """One curl fetching the information and every file of the release to /dev/null
        over one loopback connection, median of three: what the network part costs at
        the least on this machine."""
        urls = [self.info_url] + [line.split('"')[1] for line in
                                  self.curl_config(folder, self.tmpd).read_text().splitlines()
                                  if line.startswith("url = ")][1:]
        config = self.data / "floor.cfg"
        config.write_text("".join(f'url = "{u}"\noutput = "/dev/null"\n' for u in urls))
        times = []
        for _ in range(3):
            start = time.monotonic()
            subprocess.run(["curl", "--no-progress-meter", "--fail", "--fail-early", "--config", config],
                           check=True)
            times.append(time.monotonic() - start)
        return stats.median(times)

    def bench_workload(self, workload):
        key = self.key(workload)
        folder = self.prepare(workload)
        files = sum(len(f) for _, _, f in os.walk(folder / "release"))
        self.start_server(folder)
        result = stats.WorkloadResult(workload, key)
        compare = self.args.compare_with
        sides = (["before"] if compare else []) + ["product", "baseline"]
        note(f"{key}: {self.args.runs} runs each, interleaved ({quiet_state()})")
        for i in range(1, self.args.runs + 1):
            # The order turns every round, so no side always runs right after another's
            # clean-up; the product before a change runs in the same rounds as the product.
            order = stats.run_order(sides, i)
            for side in order:
                if side == "product":
                    p, detail = self.run_product(folder, files)
                elif side == "before":
                    o, old = self.run_product(folder, files, compare, "before")
                else:
                    b = self.run_baseline(folder)
            result.product.append(p)
            result.baseline.append(b)
            result.after_page_s.append(detail["after_page_s"])
            line = (f"{key} run {i}: product {p.wall_s:.3f} s, {p.cpu_s:.2f} s CPU, "
                    f"{p.rss_kib} KiB | baseline {b.wall_s:.3f} s, {b.cpu_s:.2f} s CPU, "
                    f"{b.rss_kib} KiB; old files deleted after the page in "
                    f"{detail['after_page_s']:.3f} s")
            if compare:
                result.before.append(o)
                result.before_after_page_s.append(old["after_page_s"])
                line += (f" | before {o.wall_s:.3f} s, {o.cpu_s:.2f} s CPU, {o.rss_kib} KiB, "
                         f"after the page {old['after_page_s']:.3f} s; after/before "
                         f"{stats.ratio(p.wall_s, o.wall_s):.3f}; order {', '.join(order)}")
            self.raw.append(line)
            note(self.raw[-1])
        result.loopback_floor_s = self.loopback_floor(folder)
        self.stop_server()
        result.disk_floor_s = self.disk_floor(self.release_bytes(workload))
        pc, pr = self.last_product_connections
        bc, br = self.last_baseline_connections
        d = self.last_product
        self.raw.append(f"{key} last runs: product {pc} connection(s) for {pr} requests (the "
                        f"information request has its own client), progress "
                        f"{d['progress_begins']} begins, {d['progress_events']} events; "
                        f"baseline {bc} connection(s) for {br} requests")
        self.runs[key] = {"product": [vars(r) for r in result.product],
                          "baseline": [vars(r) for r in result.baseline],
                          "after_page_s": result.after_page_s,
                          "disk_floor_s": result.disk_floor_s,
                          "loopback_floor_s": result.loopback_floor_s}
        if compare:
            self.runs[key]["before"] = [vars(r) for r in result.before]
            self.runs[key]["before_after_page_s"] = result.before_after_page_s
        return stats.summarize(result)

    # --- the whole program under Xvfb ---------------------------------------------------
    def bench_gui(self):
        for tool in ("Xvfb", "xdotool"):
            if not shutil.which(tool):
                die("Xvfb and xdotool are needed (bash tools/setup.sh)")
        for f in (self.update, self.watch):
            if not os.access(f, os.X_OK):
                die(f"missing {f}")
        key = self.key("large")
        folder = self.prepare("large")
        files = sum(len(f) for _, _, f in os.walk(folder / "release"))
        self.start_server(folder)
        gui = stats.GuiResult()
        note(f"whole program, {key}: {self.args.runs} runs, interleaved with headless runs "
             f"({quiet_state()})")
        for i in range(1, self.args.runs + 1):
            _, detail = self.run_product(folder, files)
            gui.headless_s.append(detail["run_s"])
            self.fresh_program(folder)
            r = subprocess.run(["bash", BENCH / "gui_run.sh", self.update, self.watch,
                                folder / "prog/vellumark", self.tmpd, self.server_log],
                               capture_output=True, text=True)
            if r.returncode != 0:
                sys.stderr.write(r.stderr)
                die("the whole-program run failed")
            v = dict(line.split("=", 1) for line in r.stdout.split())
            self.check_installed(folder, "whole program")
            wall = (int(v["page_ns"]) - int(v["click_ns"])) / 1e9 - 2.0
            run = stats.Run(wall, float(v["user_s"]) + float(v["system_s"]), int(v["rss_kib"]))
            gui.whole.append(run)
            step2 = (int(v["step2_ns"]) - int(v["click_ns"])) / 1e9
            self.raw.append(f"whole program run {i}: {wall:.3f} s without the wait, "
                            f"{run.cpu_s:.2f} s CPU, {run.rss_kib} KiB; step2 on the screen after "
                            f"{step2:.3f} s; X server CPU {v['xvfb_ms']} ms; "
                            f"headless run {detail['run_s']:.3f} s")
            note(self.raw[-1])
        self.stop_server()
        self.runs["whole program"] = {"whole": [vars(r) for r in gui.whole],
                                      "headless_s": gui.headless_s}
        return stats.summarize_gui(gui)


def machine_line(data):
    cpu = next((l.split(":", 1)[1].strip() for l in open("/proc/cpuinfo")
                if l.startswith("model name")), "unknown CPU")
    mem = next(int(l.split()[1]) // 1024 for l in open("/proc/meminfo") if l.startswith("MemTotal"))
    fs = subprocess.run(["df", "-T", data], capture_output=True, text=True).stdout.splitlines()[1].split()[1]
    return (f"Machine: {os.cpu_count()} cores ({cpu}), {mem} MiB RAM, {fs}, Linux "
            f"{os.uname().release}; {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}")


def main():
    args = parse_args()
    bench = Bench(args)
    bench.build()
    if args.wait_quiet:
        while os.getloadavg()[0] >= 1.5 or compilers_running():
            note(f"waiting for a quiet machine ({quiet_state()})")
            time.sleep(30)
    if args.network:
        import net
        return net.run(bench, args, machine_line, quiet_state)
    start_state = quiet_state()
    rows = []
    try:
        rows = [bench.bench_workload(w) for w in args.workloads]
        if args.gui:
            rows.append(bench.bench_gui())
    finally:
        bench.stop_server()
    end_state = quiet_state()

    lines = ["", machine_line(bench.data)]
    if args.durable_baseline:
        lines.append("Baseline with sync -f after the last cp (--durable-baseline).")
    if args.compare_with:
        lines.append(f"Product: {bench.install_bench}; before: {args.compare_with} (same rounds; "
                     f"after/before = median of the per-round ratios, with their range; "
                     f"limit {stats.SLOWER_LIMIT:.2f}).")
    trial = "" if args.runs >= 5 else " (fewer than 5: a trial, not a measurement)"
    lines += [f"Medians of {args.runs} runs each{trial}. At start: {start_state}; "
              f"at end: {end_state}.", "", stats.render_table(rows)]
    if args.gui:
        lines += ["", "whole program: product s = click on Next on step1 to the success page "
                  "minus 2000 ms;", "baseline s = the headless installation run's own span "
                  "(InstallUpdate, no 2000 ms wait)."]
    lines += [""] + [f"  {r}" for r in bench.raw]
    text = "\n".join(lines) + "\n"
    sys.stdout.write(text)
    (bench.data / "last-table.txt").write_text(text)
    (bench.data / "last-run.json").write_text(json.dumps(
        {"machine": machine_line(bench.data), "runs_each": args.runs, "start": start_state,
         "compare_with": str(args.compare_with) if args.compare_with else None,
         "end": end_state, "rows": rows, "runs": bench.runs}, indent=2) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
