// Stands in for tiklasvc.exe in setups that must report its failure: it writes nothing and
// exits with TIKLASVC_EXIT_CODE (0 is the helper that claims success but recorded nothing).
int main() {
  return TIKLASVC_EXIT_CODE;
}
