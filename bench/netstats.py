"""The network table's arithmetic (bench/net.py): the link, its floor, the targets and the
rows; no I/O, so it is tested alone (test_stats.py)."""

import stats

DELAY_MS = 25              # each way
RATE_MBIT = 100            # per direction, all connections together
RATE_BYTES_PER_S = RATE_MBIT * 1e6 / 8
RTT_S = 2 * DELAY_MS / 1000
INFO_PATH = "/update/update.php?fnc=getUpdateInformation&localVersion=0.0.0.0&branding="

PROTOCOLS = {"h1": "HTTP/1.1 (update-server)", "h2": "HTTP/2 (nginx, TLS)"}

# The product's time over the floor that each workload must stay under, per server.
TARGETS = {"h2": {"large": 1.5, "many": 1.5, "mixed": 1.5},
           "h1": {"large": 1.1, "many": 6.0, "mixed": 1.1}}


def unavoidable_round_trips(protocol):
    """Round trips before the last file can arrive that no client saves: the TCP
    handshake, TLS 1.3's one for https, the update information's request (the files are
    known only from its answer) and the first file's request."""
    return 3 + (1 if protocol == "h2" else 0)


def floor_s(protocol, body_bytes):
    """What the link allows: every byte of the answers at its rate plus the round trips
    that cannot be avoided. Headers and TLS records are not counted."""
    return body_bytes / RATE_BYTES_PER_S + unavoidable_round_trips(protocol) * RTT_S


def floor_row(protocol, key, floor, body_bytes):
    return {"server": PROTOCOLS[protocol], "workload": key, "client": "floor", "time_s": floor,
            "ratio": 1.0, "down_mb": body_bytes / 1e6, "up_mb": None, "connections": None,
            "target": None, "met": None}


def client_row(protocol, key, workload, client, times, relays, floor):
    """One client's row: median time, its ratio to the floor, and what the link relayed in
    the run with the median time. Only the product has a target."""
    t = stats.median(times)
    at = min(range(len(times)), key=lambda i: abs(times[i] - t))
    relayed = relays[at]
    r = stats.ratio(t, floor)
    row = {"server": PROTOCOLS[protocol], "workload": key, "client": client, "time_s": t, "ratio": r,
           "down_mb": relayed["down_bytes"] / 1e6, "up_mb": relayed["up_bytes"] / 1e6,
           "connections": relayed["connections"], "target": None, "met": None}
    if client == "product" and workload in TARGETS[protocol]:
        target = TARGETS[protocol][workload]
        row["met"] = r <= target
        row["target"] = f"<= {target:.1f}× floor: {'yes' if row['met'] else 'no'}"
    return row


COLUMNS = [  # heading, key, format
    ("server", "server", None),
    ("workload", "workload", None),
    ("client", "client", None),
    ("time s", "time_s", "{:.2f}"),
    ("× floor", "ratio", "{:.2f}"),
    ("MB down", "down_mb", "{:.1f}"),
    ("MB up", "up_mb", "{:.3f}"),
    ("connections", "connections", "{}"),
    ("target", "target", None),
]


def render_table(rows):
    return stats.render_table(rows, COLUMNS)
