"""Medians, ratios and the results table of bench/run.py; no I/O, so it is tested alone."""

from dataclasses import dataclass, field
import statistics

# Product time over baseline time that each workload must stay under.
TARGETS = {"large": 0.60, "many": 0.80, "mixed": 0.60}
GUI_TARGET = 1.15          # whole program over the headless run's own span
# Product time over the machine's floor for the workload: the slower of one durable write
# of its bytes and one curl fetching them to /dev/null over loopback (the two overlap).
FLOOR_TARGET = 1.5
LARGE_RSS_LIMIT_MB = 60.0  # peak memory of the run with one large file
# A change of the product may cost at most this much: its time over the time of the
# product before it (--compare-with), per workload.
SLOWER_LIMIT = 1.05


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
    loopback_floor_s: float = None  # curl -o /dev/null of every file, one connection
    # The product before a change (--compare-with), run in the same rounds as the product:
    # before[i] and product[i] are round i, so each pair met the same machine.
    before: list = field(default_factory=list)      # Run, wall up to the success page
    before_after_page_s: list = field(default_factory=list)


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


def run_order(sides, round_no):
    """The order of the sides in round round_no (1, 2, ...): the list turned by one place
    each round, so that over len(sides) rounds each side runs once in every place and none
    always follows the same other's clean-up."""
    k = (round_no - 1) % len(sides)
    return list(sides[k:]) + list(sides[:k])


def compare_with_before(after, before, limit=SLOWER_LIMIT):
    """The product after a change against the product before it, both lists of Run from the
    same rounds. The ratio is taken per round (after / before of that round, so that a
    slow minute of the machine slows both), and the table shows the median of those ratios
    with their range; the change passes when the median is at most limit."""
    if len(after) != len(before):
        raise ValueError(f"{len(after)} runs after, {len(before)} before: not the same rounds")
    per_round = [ratio(a.wall_s, b.wall_s) for a, b in zip(after, before)]
    r = median(per_round)
    low, high = min(per_round), max(per_round)
    return {
        "before_s": median(b.wall_s for b in before),
        "before_cpu_s": median(b.cpu_s for b in before),
        "before_rss_mb": median(b.rss_kib for b in before) / 1024,
        "after_before": r,
        "after_before_per_round": per_round,
        "after_before_of_medians": ratio(median(a.wall_s for a in after),
                                         median(b.wall_s for b in before)),
        "after_before_range": f"{low:.3f}–{high:.3f}",
        "vs_before": f"<= {limit:.2f}: {'yes' if r <= limit else 'no'}",
        "not_slower": r <= limit,
    }


def against_floor(product_s, disk_floor_s, loopback_floor_s, limit=FLOOR_TARGET):
    """The product against what the machine allows: writing the bytes durably and fetching
    them over loopback can overlap, so the floor is the slower of the two."""
    floor = max(disk_floor_s, loopback_floor_s)
    r = ratio(product_s, floor)
    return {"loopback_floor_s": loopback_floor_s, "floor_s": floor, "floor_ratio": r,
            "floor_met": r <= limit, "vs_floor": f"<= {limit:.2f}: {'yes' if r <= limit else 'no'}"}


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
    row = {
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
    if result.loopback_floor_s is not None:
        row.update(against_floor(product_s, result.disk_floor_s, result.loopback_floor_s))
    if result.before:
        row.update(compare_with_before(result.product, result.before))
        row["before_after_page_s"] = (median(result.before_after_page_s)
                                      if result.before_after_page_s else None)
    return row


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
    ("loopback floor s", "loopback_floor_s", "{:.2f}"),
    ("floor s", "floor_s", "{:.2f}"),
    ("× floor", "floor_ratio", "{:.2f}"),
    ("vs floor", "vs_floor", None),
    ("product CPU s", "product_cpu_s", "{:.2f}"),
    ("baseline CPU s", "baseline_cpu_s", "{:.2f}"),
    ("product RSS MB", "product_rss_mb", "{:.1f}"),
    ("baseline RSS MB", "baseline_rss_mb", "{:.1f}"),
    ("target", "target", None),
]

# With a product before the change (--compare-with), after "ratio".
BEFORE_COLUMNS = [
    ("before s", "before_s", "{:.2f}"),
    ("before CPU s", "before_cpu_s", "{:.2f}"),
    ("after/before", "after_before", "{:.3f}"),
    ("per-round range", "after_before_range", "{}"),
    ("vs before", "vs_before", None),
]


def table_columns(rows):
    """The columns of the table: the before-columns only when some row has them."""
    if not any(row.get("before_s") is not None for row in rows):
        return COLUMNS
    at = [key for _, key, _ in COLUMNS].index("ratio") + 1
    return COLUMNS[:at] + BEFORE_COLUMNS + COLUMNS[at:]


def render_table(rows, columns=None):
    """A Markdown table of summarized rows, numbers right-aligned, gaps left blank; columns
    as in COLUMNS (heading, key, format), by default the loopback table's."""
    columns = columns or table_columns(rows)
    cells = []
    for row in rows:
        line = []
        for _, key, fmt in columns:
            value = row.get(key)
            line.append("" if value is None else fmt.format(value) if fmt else str(value))
        cells.append(line)
    widths = [max([len(h)] + [len(c[i]) for c in cells]) for i, (h, _, _) in enumerate(columns)]
    numeric = [fmt is not None for _, _, fmt in columns]

    def fmt_line(values):
        return "| " + " | ".join(
            v.rjust(w) if num else v.ljust(w) for v, w, num in zip(values, widths, numeric)) + " |"

    out = [fmt_line([h for h, _, _ in columns])]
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
