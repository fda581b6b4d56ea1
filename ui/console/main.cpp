#include <cstdio>

int main() {
  std::printf("Brannholm  Tikla  version %s\n", TIKLA_VERSION);
  return 0;
}
