"""The bench's arithmetic and table: medians, ratios, verdicts against the targets."""

import unittest

import netstats
import stats
from stats import Run, WorkloadResult, GuiResult


def workload(name, product, baseline, rss_kib=10 * 1024):
    result = WorkloadResult(name, f"{name}-test")
    result.product = [Run(s, 0.5, rss_kib) for s in product]
    result.baseline = [Run(s, 1.0, 9 * 1024) for s in baseline]
    result.after_page_s = [0.1] * len(product)
    result.disk_floor_s = 0.25
    return result


class MedianTest(unittest.TestCase):
    def test_odd_and_even_counts(self):
        for values, expected in [([3.0], 3.0), ([5.0, 1.0, 3.0], 3.0), ([4.0, 1.0, 3.0, 2.0], 2.5)]:
            with self.subTest(values=values):
                self.assertEqual(stats.median(values), expected)

    def test_no_values_is_an_error_not_a_zero(self):
        with self.assertRaises(ValueError):
            stats.median([])


class SummarizeTest(unittest.TestCase):
    def test_ratio_of_medians_and_verdict_per_target(self):
        cases = [  # workload, product, baseline, ratio, met
            ("mixed", [0.5, 9.0, 0.6], [1.0, 1.0, 1.2], 0.6, True),
            ("mixed", [0.7, 0.7, 0.7], [1.0, 1.0, 1.0], 0.7, False),
            ("many", [0.7, 0.7, 0.7], [1.0, 1.0, 1.0], 0.7, True),
        ]
        for name, product, baseline, ratio, met in cases:
            with self.subTest(name=name, product=product):
                row = stats.summarize(workload(name, product, baseline))
                self.assertAlmostEqual(row["ratio"], ratio)
                self.assertEqual(row["met"], met)
                self.assertTrue(row["target"].endswith("yes" if met else "no"))

    def test_large_workload_also_checks_peak_memory(self):
        row = stats.summarize(workload("large", [0.4], [1.0], rss_kib=80 * 1024))
        self.assertFalse(row["met"])
        self.assertEqual(row["target"], "<= 0.60: yes; RSS <= 60 MB: no")

    def test_whole_program_against_headless_span(self):
        gui = GuiResult([Run(1.1, 0.3, 50 * 1024), Run(1.3, 0.3, 50 * 1024)], [1.0, 1.2])
        row = stats.summarize_gui(gui)
        self.assertAlmostEqual(row["ratio"], 1.2 / 1.1)
        self.assertTrue(row["met"])


def with_before(result, before):
    result.before = [Run(s, 0.4, 11 * 1024) for s in before]
    result.before_after_page_s = [0.2] * len(before)
    return result


class RunOrderTest(unittest.TestCase):
    def test_each_side_takes_each_place_once_per_cycle(self):
        sides = ["before", "product", "baseline"]
        orders = [stats.run_order(sides, i) for i in range(1, 4)]
        self.assertEqual(orders[0], sides)  # the first round in the order given
        for place in range(3):
            self.assertEqual(sorted(o[place] for o in orders), sorted(sides))
        self.assertEqual(stats.run_order(sides, 4), sides)

    def test_two_sides_alternate(self):
        self.assertEqual([stats.run_order(["p", "b"], i)[0] for i in range(1, 5)],
                         ["p", "b", "p", "b"])


class CompareWithBeforeTest(unittest.TestCase):
    def test_median_of_per_round_ratios_with_their_range(self):
        # Round 2 is slow for both sides: its ratio is still 1.0, and the median of the
        # per-round ratios (1.0, 1.0, 1.1) differs from the ratio of the medians (2/1.6).
        row = stats.summarize(with_before(workload("mixed", [1.0, 4.0, 2.2], [2.0] * 3),
                                          [1.0, 4.0, 2.0]))
        self.assertAlmostEqual(row["after_before"], 1.0)
        self.assertEqual(len(row["after_before_per_round"]), 3)
        self.assertAlmostEqual(row["after_before_per_round"][2], 1.1)
        self.assertAlmostEqual(row["after_before_of_medians"], 2.2 / 2.0)
        self.assertEqual(row["after_before_range"], "1.000–1.100")
        self.assertAlmostEqual(row["before_s"], 2.0)
        self.assertAlmostEqual(row["before_cpu_s"], 0.4)
        self.assertAlmostEqual(row["before_rss_mb"], 11.0)
        self.assertAlmostEqual(row["before_after_page_s"], 0.2)
        self.assertTrue(row["not_slower"])

    def test_verdict_at_the_limit(self):
        cases = [([1.05], [1.0], True), ([1.06], [1.0], False), ([0.5], [1.0], True)]
        for after, before, passes in cases:
            with self.subTest(after=after):
                row = stats.summarize(with_before(workload("many", after, [1.0]), before))
                self.assertEqual(row["not_slower"], passes)
                self.assertEqual(row["vs_before"], "<= 1.05: " + ("yes" if passes else "no"))

    def test_before_does_not_change_the_baseline_verdict(self):
        plain = stats.summarize(workload("mixed", [0.5], [1.0]))
        compared = stats.summarize(with_before(workload("mixed", [0.5], [1.0]), [0.1]))
        self.assertFalse(compared["not_slower"])
        for key in plain:
            self.assertEqual(plain[key], compared[key], key)

    def test_runs_from_different_rounds_are_refused(self):
        with self.assertRaises(ValueError):
            stats.compare_with_before([Run(1.0, 0, 0)] * 2, [Run(1.0, 0, 0)] * 3)

    def test_a_before_of_no_time_is_no_division_error(self):
        row = stats.compare_with_before([Run(1.0, 0, 0)], [Run(0.0, 0, 0)])
        self.assertEqual(row["after_before"], float("inf"))
        self.assertFalse(row["not_slower"])


class TableTest(unittest.TestCase):
    def test_columns_line_up_and_gaps_stay_blank(self):
        rows = [stats.summarize(workload("mixed", [0.5], [1.0])),
                stats.summarize_gui(GuiResult([Run(1.0, 0.3, 1024)], [1.0]))]
        lines = stats.render_table(rows).splitlines()
        self.assertEqual(len({len(line) for line in lines}), 1, "\n".join(lines))
        self.assertIn("| mixed-test ", lines[2])
        self.assertIn("0.500", lines[2])
        self.assertRegex(lines[3], r"^\| whole program .*\|\s+\|")  # no after-page time
        self.assertNotIn("after/before", lines[0])  # nothing compared, no such columns

    def test_before_columns_follow_the_ratio_and_stay_blank_where_not_measured(self):
        rows = [stats.summarize(with_before(workload("mixed", [0.5, 0.6], [1.0, 1.0]),
                                            [0.5, 0.5])),
                stats.summarize_gui(GuiResult([Run(1.0, 0.3, 1024)], [1.0]))]
        lines = stats.render_table(rows).splitlines()
        self.assertEqual(len({len(line) for line in lines}), 1, "\n".join(lines))
        headings = [h.strip() for h in lines[0].strip("|").split("|")]
        at = headings.index("ratio")
        self.assertEqual(headings[at + 1:at + 6], ["before s", "before CPU s", "after/before",
                                                   "per-round range", "vs before"])
        cells = [c.strip() for c in lines[2].strip("|").split("|")]
        self.assertEqual(cells[at + 1:at + 6], ["0.50", "0.40", "1.100", "1.000–1.200",
                                                "<= 1.05: no"])
        gui_cells = [c.strip() for c in lines[3].strip("|").split("|")]
        self.assertEqual(gui_cells[at + 1:at + 6], [""] * 5)


class FloorTest(unittest.TestCase):
    def test_the_floor_is_the_slower_of_disk_and_loopback(self):
        cases = [  # disk floor, loopback floor, product, floor, × floor, verdict
            (0.30, 0.10, 0.45, 0.30, 1.5, "<= 1.50: yes"),
            (0.05, 0.40, 0.61, 0.40, 1.525, "<= 1.50: no"),
            (0.20, 0.20, 0.10, 0.20, 0.5, "<= 1.50: yes"),
        ]
        for disk, loopback, product, floor, times, verdict in cases:
            with self.subTest(disk=disk, loopback=loopback):
                result = workload("mixed", [product], [1.0])
                result.disk_floor_s, result.loopback_floor_s = disk, loopback
                row = stats.summarize(result)
                self.assertAlmostEqual(row["floor_s"], floor)
                self.assertAlmostEqual(row["floor_ratio"], times)
                self.assertEqual(row["vs_floor"], verdict)
                self.assertEqual(row["floor_met"], verdict.endswith("yes"))

    def test_the_floor_does_not_change_the_baseline_verdict(self):
        plain = stats.summarize(workload("mixed", [0.7], [1.0]))
        result = workload("mixed", [0.7], [1.0])
        result.loopback_floor_s = 0.6
        floored = stats.summarize(result)
        self.assertTrue(floored["floor_met"])
        for key in plain:
            self.assertEqual(plain[key], floored[key], key)

    def test_floor_columns_stay_blank_where_not_measured(self):
        result = workload("mixed", [0.5], [1.0])
        result.loopback_floor_s = 0.4
        rows = [stats.summarize(result), stats.summarize(workload("many", [0.5], [1.0])),
                stats.summarize_gui(GuiResult([Run(1.0, 0.3, 1024)], [1.0]))]
        lines = stats.render_table(rows).splitlines()
        self.assertEqual(len({len(line) for line in lines}), 1, "\n".join(lines))
        headings = [h.strip() for h in lines[0].strip("|").split("|")]
        at = headings.index("loopback floor s")
        self.assertEqual(headings[at:at + 4], ["loopback floor s", "floor s", "× floor", "vs floor"])
        cells = [[c.strip() for c in line.strip("|").split("|")] for line in lines[2:]]
        self.assertEqual(cells[0][at:at + 4], ["0.40", "0.40", "1.25", "<= 1.50: yes"])
        self.assertEqual(cells[1][at:at + 4], [""] * 4)
        self.assertEqual(cells[2][at:at + 4], [""] * 4)


def relayed(down, up=1000, connections=1):
    return {"down_bytes": down, "up_bytes": up, "connections": connections}


class NetworkTableTest(unittest.TestCase):
    def test_floor_is_bytes_at_the_rate_plus_unavoidable_round_trips(self):
        cases = [  # protocol, bytes, seconds: 100 Mbit/s is 12.5 MB/s; 50 ms a round trip
            ("h1", 12_500_000, 1.0 + 3 * 0.05),
            ("h2", 12_500_000, 1.0 + 4 * 0.05),  # TLS 1.3 adds one
            ("h1", 0, 0.15),
        ]
        for protocol, size, seconds in cases:
            with self.subTest(protocol=protocol, size=size):
                self.assertAlmostEqual(netstats.floor_s(protocol, size), seconds)

    def test_product_verdict_per_server_and_workload(self):
        cases = [  # protocol, workload, time over a floor of 2 s, met
            ("h1", "many", 11.9, True), ("h1", "many", 12.1, False),
            ("h1", "large", 2.2, True), ("h1", "mixed", 2.3, False),
            ("h2", "many", 3.0, True), ("h2", "many", 3.1, False), ("h2", "large", 2.9, True),
        ]
        for protocol, name, seconds, met in cases:
            with self.subTest(protocol=protocol, workload=name, seconds=seconds):
                row = netstats.client_row(protocol, "k", name, "product", [seconds],
                                          [relayed(10)], 2.0)
                self.assertEqual(row["met"], met)
                self.assertTrue(row["target"].endswith("yes" if met else "no"))

    def test_median_time_with_the_relay_numbers_of_that_run(self):
        runs = [3.0, 1.0, 2.0]
        relays = [relayed(3_000_000, connections=3), relayed(1_000_000, connections=1),
                  relayed(2_000_000, connections=2)]
        row = netstats.client_row("h2", "k", "mixed", "curl sequential", runs, relays, 1.0)
        self.assertAlmostEqual(row["time_s"], 2.0)
        self.assertAlmostEqual(row["ratio"], 2.0)
        self.assertAlmostEqual(row["down_mb"], 2.0)
        self.assertEqual(row["connections"], 2)
        self.assertIsNone(row["target"])  # only the product has a target
        self.assertIsNone(row["met"])

    def test_table_lines_up_with_the_floor_row_blank_where_nothing_was_relayed(self):
        rows = [netstats.floor_row("h1", "many-test", 2.8, 33_000_000),
                netstats.client_row("h1", "many-test", "many", "product", [5.6],
                                    [relayed(33_500_000, 420_000, 6)], 2.8)]
        lines = netstats.render_table(rows).splitlines()
        self.assertEqual(len({len(line) for line in lines}), 1, "\n".join(lines))
        floor = [c.strip() for c in lines[2].strip("|").split("|")]
        product = [c.strip() for c in lines[3].strip("|").split("|")]
        self.assertEqual(floor[2:], ["floor", "2.80", "1.00", "33.0", "", "", ""])
        self.assertEqual(product[2:], ["product", "5.60", "2.00", "33.5", "0.420", "6",
                                       "<= 6.0× floor: yes"])


class ConnectionsTest(unittest.TestCase):
    def test_counts_distinct_clients_of_logged_requests(self):
        log = ["update-server: serving /x at http://127.0.0.1:1/",
               "2026-12-15T11:44:50.663Z 127.0.0.1:48442 GET /update/update.php 200 143",
               "2026-12-15T11:44:51.000Z 127.0.0.1:48450 GET /files/a 200 10",
               "2026-12-15T11:44:51.100Z 127.0.0.1:48450 GET /files/b 200 10"]
        self.assertEqual(stats.connections(log), (2, 3))


if __name__ == "__main__":
    unittest.main()
