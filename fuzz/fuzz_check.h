#pragma once

#include <cstdio>
#include <cstdlib>

// A property every input must keep: a broken one is named on the way out, for the crash report.
inline void ReportProperty(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "property broken: %s\n", what);
  std::abort();
}

#define CHECK(condition) ReportProperty((condition), #condition)
