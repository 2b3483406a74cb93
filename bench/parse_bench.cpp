// parse_bench: how the reading of update information grows with its file list.
//
//   parse_bench [--runs N] [--entries "1000 10000 100000"]
//
// For each size, makes an answer with that many [UpdateFiles] entries (URL, target,
// hash and size, as the publisher writes them) and times, in memory:
//   parse    IniFile::Parse of the whole text
//   section  ReadSection("UpdateFiles"), as far as the key list reaches
//   strings  ReadString for every key of the file, by name (not only those in the list)
//   records  vel::ReadUpdateFileEntries (its own ReadSection and ReadString calls)
// Prints one key=value line per size with the medians in microseconds and the total's
// nanoseconds per entry, then a table.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "engine/IniFile.h"
#include "engine/UpdateInformation.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string Answer(std::size_t entries) {
  std::string text = "[General]\r\nCurrentVersion=2.0.0.0\r\nInfo=Neu#NL#- schneller\r\nUpdateWebsite=\r\n";
  text += "[UpdateFiles]\r\n";
  const std::string hash(64, 'a');
  for (std::size_t i = 1; i <= entries; ++i) {
    const std::string name = "dir" + std::to_string(i % 100) + "\\file" + std::to_string(i) + ".bin";
    text += std::to_string(i) + "=http://updates.example.com/files/" + name + ";%VELLUMARK_PATH%" + name + ";" + hash +
            ";" + std::to_string(16384 + i) + "\r\n";
  }
  return text;
}

double Micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Sample {
  double parse, section, strings, records;
  std::size_t listed, read;
};

Sample Once(const std::string& text, std::size_t entries) {
  Sample s{};
  auto t0 = Clock::now();
  vel::IniFile ini = vel::IniFile::Parse(text);
  auto t1 = Clock::now();
  std::vector<std::string> keys = ini.ReadSection("UpdateFiles");
  auto t2 = Clock::now();
  std::size_t bytes = 0;
  for (std::size_t i = 1; i <= entries; ++i) bytes += ini.ReadString("UpdateFiles", std::to_string(i)).size();
  auto t3 = Clock::now();
  vel::TUpdateFiles files = vel::ReadUpdateFileEntries(ini).files;
  auto t4 = Clock::now();
  if (bytes == 0 && entries > 0) std::abort();  // keeps the reads
  s.parse = Micros(t1 - t0);
  s.section = Micros(t2 - t1);
  s.strings = Micros(t3 - t2);
  s.records = Micros(t4 - t3);
  s.listed = keys.size();
  s.read = files.size();
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  std::vector<std::size_t> sizes = {1000, 10000, 100000};
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--entries" && i + 1 < argc) {
      sizes.clear();
      std::istringstream in(argv[++i]);
      for (std::size_t n; in >> n;) sizes.push_back(n);
    } else {
      std::fprintf(stderr, "usage: parse_bench [--runs N] [--entries \"1000 10000 100000\"]\n");
      return 2;
    }
  }

  struct Row {
    std::size_t entries, bytes, listed, read;
    double parse, section, strings, records, total;
  };
  std::vector<Row> rows;
  for (std::size_t n : sizes) {
    const std::string text = Answer(n);
    std::vector<double> parse, section, strings, records, total;
    Sample s{};
    for (int r = 0; r < runs; ++r) {
      s = Once(text, n);
      parse.push_back(s.parse);
      section.push_back(s.section);
      strings.push_back(s.strings);
      records.push_back(s.records);
      total.push_back(s.parse + s.section + s.strings + s.records);
    }
    Row row{n, text.size(), s.listed, s.read, Median(parse), Median(section), Median(strings), Median(records),
            Median(total)};
    rows.push_back(row);
    std::printf("entries=%zu bytes=%zu listed=%zu records=%zu parse_us=%.0f section_us=%.0f strings_us=%.0f "
                "records_us=%.0f total_us=%.0f ns_per_entry=%.0f\n",
                row.entries, row.bytes, row.listed, row.read, row.parse, row.section, row.strings, row.records,
                row.total, row.total * 1000.0 / static_cast<double>(std::max<std::size_t>(n, 1)));
  }

  std::printf("\n| entries | answer | parse | ReadString, every key | ReadUpdateFileEntries (records) | total | per entry |\n");
  std::printf("|---:|---:|---:|---:|---:|---:|---:|\n");
  for (const Row& r : rows)
    std::printf("| %zu | %.1f MiB | %.1f ms | %.1f ms | %.2f ms (%zu) | %.1f ms | %.0f ns |\n", r.entries,
                static_cast<double>(r.bytes) / (1024 * 1024), r.parse / 1000, r.strings / 1000, r.records / 1000,
                r.read, r.total / 1000, r.total * 1000.0 / static_cast<double>(std::max<std::size_t>(r.entries, 1)));
  return 0;
}
