// URLs parsed per second on the web platform URL data: this parser against libcurl's URL API
// on the same inputs, each producing the serialised URL. Prints the ratio at the end.

#include <curl/curl.h>

#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "core/url.h"
#include "support/url_test_data.h"

namespace {

// One input from the URL test data, with the base it is resolved against.
struct Case {
  std::string input;
  std::string base;  // empty when there is none
};

// Built once on first use and shared by both benchmarks and by main, which prints its size.
const std::vector<Case>& cases() {
  static const std::vector<Case> all = [] {
    std::vector<Case> out;
    const auto data = ordavo::testing::load_url_test_data(std::string(ORDAVO_TEST_DATA_DIR) + "/url/urltestdata.json");
    for (const auto& c : data) {
      if (!c.is_object()) continue;  // comments
      // A null base becomes an empty string, which the benchmarks treat as no base.
      out.push_back({c["input"], c["base"].is_null() ? "" : c["base"].get<std::string>()});
    }
    return out;
  }();
  return all;
}

// Each iteration parses every case; with a base, the base is parsed first and the input resolved
// against it, and a case whose base fails is skipped.
void BM_OrdavoUrl(benchmark::State& state) {
  const auto& all = cases();
  std::size_t parsed = 0;
  for (auto _ : state) {
    for (const Case& c : all) {
      if (c.base.empty()) {
        auto url = ordavo::Url::parse(c.input);
        // Using the serialised href keeps the parse and serialisation from being optimised away.
        if (url) benchmark::DoNotOptimize(url->href().data());
        parsed += url.ok();
      } else if (auto base = ordavo::Url::parse(c.base)) {
        auto url = ordavo::Url::parse(c.input, *base);
        if (url) benchmark::DoNotOptimize(url->href().data());
        parsed += url.ok();
      }
    }
  }
  // Counts every case, skipped or rejected ones too, as the curl benchmark does, so both rates are
  // inputs attempted per second.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * all.size()));
  // Inputs accepted per pass, for comparing how many each parser takes.
  state.counters["accepted"] = static_cast<double>(parsed) / static_cast<double>(state.iterations());
}

void BM_CurlUrl(benchmark::State& state) {
  const auto& all = cases();
  std::size_t parsed = 0;
  // Lets curl accept schemes it has no protocol for, which the test data contains.
  constexpr unsigned kFlags = CURLU_NON_SUPPORT_SCHEME;
  for (auto _ : state) {
    for (const Case& c : all) {
      // A fresh handle per case keeps one case's URL from being the base of the next; the smart
      // pointer frees it on every continue.
      std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), curl_url_cleanup);
      if (!c.base.empty() && curl_url_set(handle.get(), CURLUPART_URL, c.base.c_str(), kFlags) != CURLUE_OK) continue;
      // Setting a URL on a handle that already holds the base resolves a relative input against
      // it.
      if (curl_url_set(handle.get(), CURLUPART_URL, c.input.c_str(), kFlags) != CURLUE_OK) continue;
      char* href = nullptr;
      if (curl_url_get(handle.get(), CURLUPART_URL, &href, 0) == CURLUE_OK) {
        benchmark::DoNotOptimize(href);
        ++parsed;
      }
      curl_free(href);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * all.size()));
  state.counters["accepted"] = static_cast<double>(parsed) / static_cast<double>(state.iterations());
}

BENCHMARK(BM_OrdavoUrl);
BENCHMARK(BM_CurlUrl);

// Keeps each benchmark's rate so that main can print the ratio.
class RateReporter : public benchmark::ConsoleReporter {
 public:
  // Records items_per_second under each run's name, including aggregate names such as _median,
  // before printing as usual.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      auto it = run.counters.find("items_per_second");
      if (it != run.counters.end()) rates[run.benchmark_name()] = it->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> rates;
};

}  // namespace

int main(int argc, char** argv) {
  // Set up before any benchmark calls the curl URL API.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  benchmark::Initialize(&argc, argv);
  RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // With --benchmark_repetitions the medians speak for the runs.
  auto rate = [&reporter](const std::string& name) {
    auto median = reporter.rates.find(name + "_median");
    // Without repetitions there is no _median entry; operator[] yields 0 for a benchmark that did
    // not run.
    return median != reporter.rates.end() ? median->second : reporter.rates[name];
  };
  const double ours = rate("BM_OrdavoUrl");
  const double curl = rate("BM_CurlUrl");
  std::cout << "URLs per second: ordavo " << static_cast<long long>(ours) << ", curl_url "
            << static_cast<long long>(curl) << " (" << cases().size() << " inputs)\n";
  // Skips the ratio when the curl rate is 0, as when a filter left that benchmark out.
  if (curl > 0) std::cout << "ratio ordavo / curl_url: " << ours / curl << "\n";
  curl_global_cleanup();
  return 0;
}
