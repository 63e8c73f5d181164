// @NAME@ through the kit's test host: the library as a host loads it.
//   @NAME@_test LIBRARY      exit 0: passed
#include <cstdio>
#include <string>

#include <plugkit/test_host.h>

namespace {
// Counts failed expectations; main exits 1 if any failed, 0 otherwise.
int failures = 0;
void expect(bool ok, const char* what) {
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
    if (!ok) ++failures;
}
}  // namespace

int main(int argc, char** argv) {
    // A wrong argument count exits 2, apart from the 1 for a failed check.
    if (argc != 2) return 2;
    plugkit_test::Library lib(argv[1]);
    if (!lib.ok()) {
        std::printf("FAILED: %s\n", lib.error().c_str());
        return 1;
    }
    expect(lib.init() == "@UPPER@", "Init names the plug-in");
    expect(lib.block_size() == 256 && lib.field_count() == 2, "256-byte blocks, two fields");
    // The calls share one running total, so their order matters: 40 here and 2 next make the 42
    // the function answers below.
    expect(lib.command({"ADD", "40"}) == 0, "ADD 40");
    expect(lib.command({"add", " 2 "}) == 0, "add 2, in lower case with spaces");
    expect(lib.function({""}) == "42", "the function answers 42");
    expect(lib.command({"ADD", "forty"}) == 25 && lib.status() == 25, "ADD forty: not a number");
    expect(lib.command({"ADD", ""}) == 2, "ADD with a blank field");
    // The total is still 42 because the failed ADDs changed nothing, so 42 + 2147483647 passes the
    // limit and gives 33.
    expect(lib.command({"ADD", "2147483647"}) == 33, "a total too large");
    expect(lib.command({"CLEAR"}) == 0 && lib.function({""}) == "0", "CLEAR");
    expect(lib.command({"JUMP"}) == 14, "an unknown command");
    return failures == 0 ? 0 : 1;
}
