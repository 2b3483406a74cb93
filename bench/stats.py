"""Medians, ratios and the results table of bench/run.py; no I/O, so it is tested alone."""

from dataclasses import dataclass, field
import statistics

# Product time over baseline time that each workload must stay under.
TARGETS = {"large": 0.60, "many": 0.80, "mixed": 0.60}
GUI_TARGET = 1.15          # whole program over the headless run's own span
LARGE_RSS_LIMIT_MB = 60.0  # peak memory of the run with one large file


@dataclass
class Run:
    """One timed process: wall seconds, CPU seconds (user + system), peak memory in KiB."""
    wall_s: float
    cpu_s: float
    rss_kib: int


@dataclass
class WorkloadResult:
    workload: str          # large, many or mixed
    key: str               # e.g. large-1024M
    product: list = field(default_factory=list)     # Run, wall up to the success page
    baseline: list = field(default_factory=list)    # Run
    after_page_s: list = field(default_factory=list)  # old files' deletion after the page
    disk_floor_s: float = 0.0


@dataclass
class GuiResult:
    whole: list = field(default_factory=list)     # Run, wall without the fixed wait
    headless_s: list = field(default_factory=list)


def median(values):
    values = list(values)
    if not values:
        raise ValueError("median of no values")
    return statistics.median(values)


def ratio(a, b):
    return a / b if b else float("inf")


def summarize(result):
    """The table's numbers for one workload, as a dict (also written to the JSON file)."""
    product_s = median(r.wall_s for r in result.product)
    baseline_s = median(r.wall_s for r in result.baseline)
    product_rss_mb = median(r.rss_kib for r in result.product) / 1024
    r = ratio(product_s, baseline_s)
    target = TARGETS[result.workload]
    verdict = f"<= {target:.2f}: {'yes' if r <= target else 'no'}"
    if result.workload == "large":
        verdict += f"; RSS <= {LARGE_RSS_LIMIT_MB:.0f} MB: " + (
            "yes" if product_rss_mb <= LARGE_RSS_LIMIT_MB else "no")
    return {
        "workload": result.key,
        "product_s": product_s,
        "after_page_s": median(result.after_page_s) if result.after_page_s else None,
        "baseline_s": baseline_s,
        "ratio": r,
        "disk_floor_s": result.disk_floor_s,
        "product_cpu_s": median(r_.cpu_s for r_ in result.product),
        "baseline_cpu_s": median(r_.cpu_s for r_ in result.baseline),
        "product_rss_mb": product_rss_mb,
        "baseline_rss_mb": median(r_.rss_kib for r_ in result.baseline) / 1024,
        "target": verdict,
        "met": r <= target and (result.workload != "large" or product_rss_mb <= LARGE_RSS_LIMIT_MB),
    }


def summarize_gui(gui):
    whole_s = median(r.wall_s for r in gui.whole)
    headless_s = median(gui.headless_s)
    r = ratio(whole_s, headless_s)
    return {
        "workload": "whole program",
        "product_s": whole_s,
        "after_page_s": None,
        "baseline_s": headless_s,
        "ratio": r,
        "disk_floor_s": None,
        "product_cpu_s": median(x.cpu_s for x in gui.whole),
        "baseline_cpu_s": None,
        "product_rss_mb": median(x.rss_kib for x in gui.whole) / 1024,
        "baseline_rss_mb": None,
        "target": f"<= {GUI_TARGET:.2f}: {'yes' if r <= GUI_TARGET else 'no'}",
        "met": r <= GUI_TARGET,
    }


COLUMNS = [  # heading, key, format
    ("workload", "workload", None),
    ("product s", "product_s", "{:.2f}"),
    ("after page s", "after_page_s", "{:.2f}"),
    ("baseline s", "baseline_s", "{:.2f}"),
    ("ratio", "ratio", "{:.3f}"),
    ("disk floor s", "disk_floor_s", "{:.2f}"),
    ("product CPU s", "product_cpu_s", "{:.2f}"),
    ("baseline CPU s", "baseline_cpu_s", "{:.2f}"),
    ("product RSS MB", "product_rss_mb", "{:.1f}"),
    ("baseline RSS MB", "baseline_rss_mb", "{:.1f}"),
    ("target", "target", None),
]


def render_table(rows):
    """A Markdown table of summarized rows, numbers right-aligned, gaps left blank."""
    cells = []
    for row in rows:
        line = []
        for _, key, fmt in COLUMNS:
            value = row.get(key)
            line.append("" if value is None else fmt.format(value) if fmt else str(value))
        cells.append(line)
    widths = [max([len(h)] + [len(c[i]) for c in cells]) for i, (h, _, _) in enumerate(COLUMNS)]
    numeric = [fmt is not None for _, _, fmt in COLUMNS]

    def fmt_line(values):
        return "| " + " | ".join(
            v.rjust(w) if num else v.ljust(w) for v, w, num in zip(values, widths, numeric)) + " |"

    out = [fmt_line([h for h, _, _ in COLUMNS])]
    out.append("|" + "|".join(("-" * (w + 1) + ":") if num else ("-" * (w + 2))
                              for w, num in zip(widths, numeric)) + "|")
    out.extend(fmt_line(c) for c in cells)
    return "\n".join(out)


def connections(log_lines):
    """Distinct client connections and requests among update-server log lines
    ("<time> <ip:port> GET <path> <status> <bytes>")."""
    clients = set()
    requests = 0
    for line in log_lines:
        fields = line.split()
        if len(fields) >= 6 and fields[2] == "GET":
            clients.add(fields[1])
            requests += 1
    return len(clients), requests
