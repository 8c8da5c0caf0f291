// Parse + serialize throughput over the web-platform-tests inputs and over a
// set of ordinary http addresses, then the same with Node.js's URL in the
// same run, and the ratio of the two.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "json.h"
#include "url/url.h"

namespace {

struct Case {
  std::string input;
  std::optional<std::string> base;
};

const std::string wpt_file = std::string(WPT_URL_DIR) + "/urltestdata.json";
const std::string addresses_file = std::string(BENCH_DIR) + "/http_addresses.txt";

std::string read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

std::vector<Case> wpt_cases() {
  std::vector<Case> cases;
  const auto document = talvane::json::parse(read_file(wpt_file));
  if (!document || document->array() == nullptr) return cases;
  for (const auto& entry : *document->array()) {
    const auto* input = entry.member("input");
    const auto* base = entry.member("base");
    if (input == nullptr || input->string() == nullptr) continue;
    Case c{*input->string(), std::nullopt};
    if (base != nullptr && base->string() != nullptr) c.base = *base->string();
    cases.push_back(std::move(c));
  }
  return cases;
}

std::vector<Case> http_cases() {
  std::vector<Case> cases;
  std::istringstream lines(read_file(addresses_file));
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) cases.push_back({line, std::nullopt});
  }
  return cases;
}

// As `new URL(input, base)` does: the base is parsed on every call too.
std::size_t parse_and_serialize(const Case& c) {
  if (!c.base) {
    const auto url = talvane::url::parse(c.input);
    return url ? url->href().size() : 1;
  }
  const auto base = talvane::url::parse(*c.base);
  if (!base) return 1;
  const auto url = talvane::url::parse(c.input, &*base);
  return url ? url->href().size() : 1;
}

void run_cases(benchmark::State& state, const std::vector<Case>& cases) {
  for (auto _ : state) {
    std::size_t sink = 0;
    for (const Case& c : cases) sink += parse_and_serialize(c);
    benchmark::DoNotOptimize(sink);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(cases.size()));
}

void BM_WptInputs(benchmark::State& state) {
  static const std::vector<Case> cases = wpt_cases();
  run_cases(state, cases);
}
BENCHMARK(BM_WptInputs);

void BM_HttpAddresses(benchmark::State& state) {
  static const std::vector<Case> cases = http_cases();
  run_cases(state, cases);
}
BENCHMARK(BM_HttpAddresses);

// Keeps the URLs-per-second figure of every benchmark for the comparison.
class RateReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const auto counter = run.counters.find("items_per_second");
      if (counter != run.counters.end()) rates[run.benchmark_name()] = counter->second.value;
    }
  }
  std::map<std::string, double> rates;
};

std::optional<talvane::json::Value> run_node() {
  const std::string command = "node '" + std::string(BENCH_DIR) + "/node_url_bench.js' '" +
                              wpt_file + "' '" + addresses_file + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string output;
  char chunk[512];
  std::size_t read = 0;
  while ((read = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, read);
  if (pclose(pipe) != 0) return std::nullopt;
  while (!output.empty() && output.back() == '\n') output.pop_back();
  return talvane::json::parse(output);
}

void print_comparison(const RateReporter& reporter) {
  const std::optional<talvane::json::Value> node = run_node();
  if (!node) {
    std::cout << "Node.js comparison: node did not run\n";
    return;
  }
  const std::pair<const char*, const char*> pairs[] = {{"BM_WptInputs", "wpt"},
                                                        {"BM_HttpAddresses", "http"}};
  for (const auto& [ours, theirs] : pairs) {
    const auto rate = reporter.rates.find(ours);
    const talvane::json::Value* node_rate = node->member(theirs);
    if (rate == reporter.rates.end() || node_rate == nullptr ||
        std::get_if<double>(&node_rate->data) == nullptr) {
      continue;
    }
    const double node_value = std::get<double>(node_rate->data);
    std::printf("%-18s talvane %12.0f URLs/s   node %12.0f URLs/s   ratio %.2f\n", ours,
                rate->second, node_value, rate->second / node_value);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  print_comparison(reporter);
  return 0;
}
