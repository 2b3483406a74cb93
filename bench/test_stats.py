"""The bench's arithmetic and table: medians, ratios, verdicts against the targets."""

import unittest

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


class TableTest(unittest.TestCase):
    def test_columns_line_up_and_gaps_stay_blank(self):
        rows = [stats.summarize(workload("mixed", [0.5], [1.0])),
                stats.summarize_gui(GuiResult([Run(1.0, 0.3, 1024)], [1.0]))]
        lines = stats.render_table(rows).splitlines()
        self.assertEqual(len({len(line) for line in lines}), 1, "\n".join(lines))
        self.assertIn("| mixed-test ", lines[2])
        self.assertIn("0.500", lines[2])
        self.assertRegex(lines[3], r"^\| whole program .*\|\s+\|")  # no after-page time


class ConnectionsTest(unittest.TestCase):
    def test_counts_distinct_clients_of_logged_requests(self):
        log = ["update-server: serving /x at http://127.0.0.1:1/",
               "2026-12-15T11:44:50.663Z 127.0.0.1:48442 GET /update/update.php 200 143",
               "2026-12-15T11:44:51.000Z 127.0.0.1:48450 GET /files/a 200 10",
               "2026-12-15T11:44:51.100Z 127.0.0.1:48450 GET /files/b 200 10"]
        self.assertEqual(stats.connections(log), (2, 3))


if __name__ == "__main__":
    unittest.main()
