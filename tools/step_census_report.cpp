// Prints the step census as a Markdown table: reads the counts census-built runners appended to
// their KR_STEP_CENSUS_FILE (a line "steps <n>", then "<form> <entries> <declines>" per form, for
// each run) and sums them per source. Usage: step_census_report LABEL=FILE...
// Each form of the table gets a row, in the table's order, with its family, its entries and
// declines and its share of the steps run, per source; a form no source entered reads "idle".
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "vm/step_census.h"

namespace {

struct Counts {
  uint64_t entries = 0;
  uint64_t declines = 0;
};

struct Source {
  std::string label;
  uint64_t steps = 0;
  uint64_t runs = 0;
  std::map<std::string, Counts> forms;
};

bool ReadSource(const std::string& label, const std::string& path, Source* out) {
  std::ifstream in(path);
  if (!in) {
    std::fprintf(stderr, "step_census_report: cannot read %s\n", path.c_str());
    return false;
  }
  out->label = label;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string name;
    uint64_t a = 0;
    uint64_t b = 0;
    if (!(fields >> name >> a)) continue;
    if (name == "steps") {
      out->steps += a;
      ++out->runs;
      continue;
    }
    fields >> b;
    out->forms[name].entries += a;
    out->forms[name].declines += b;
  }
  return true;
}

// A count with thousands separated, as the tables of docs/ print them.
std::string Grouped(uint64_t n) {
  std::string digits = std::to_string(n);
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(at, ",");
  return digits;
}

std::string Share(uint64_t part, uint64_t whole) {
  if (whole == 0 || part == 0) return "";
  char text[32];
  const double percent = 100.0 * static_cast<double>(part) / static_cast<double>(whole);
  std::snprintf(text, sizeof text, percent < 0.01 ? "<0.01%%" : "%.2f%%", percent);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<Source> sources;
  for (int i = 1; i < argc; ++i) {
    const char* eq = std::strchr(argv[i], '=');
    if (eq == nullptr) {
      std::fprintf(stderr, "usage: step_census_report LABEL=FILE...\n");
      return 2;
    }
    Source s;
    if (!ReadSource(std::string(argv[i], static_cast<size_t>(eq - argv[i])), eq + 1, &s)) return 1;
    sources.push_back(std::move(s));
  }
  std::string head = "| form | family | can decline |";
  std::string rule = "|---|---|---|";
  for (const Source& s : sources) {
    head += " " + s.label + " entries | declines | share |";
    rule += "---:|---:|---:|";
  }
  std::printf("%s\n%s\n", head.c_str(), rule.c_str());
  int idle = 0;
  for (int row = 0; row < VM_StepFormCount(); ++row) {
    const std::string name = VM_StepFormName(row);
    std::string line = "| " + name + " | " + VM_StepFormFamily(row) + " | " +
                       (VM_StepFormDeclines(row) ? "yes" : "no") + " |";
    uint64_t any = 0;
    for (const Source& s : sources) {
      const auto found = s.forms.find(name);
      const Counts c = found != s.forms.end() ? found->second : Counts{};
      any += c.entries;
      line += " " + Grouped(c.entries) + " | " + Grouped(c.declines) + " | " +
              Share(c.entries, s.steps) + " |";
    }
    if (any == 0) {
      line += " idle";
      ++idle;
    }
    std::printf("%s\n", line.c_str());
  }
  std::printf("\n");
  for (const Source& s : sources) {
    std::printf("- %s: %s runs, %s steps\n", s.label.c_str(), Grouped(s.runs).c_str(),
                Grouped(s.steps).c_str());
  }
  std::printf("- forms no source entered: %d of %d\n", idle, VM_StepFormCount());
  return 0;
}
