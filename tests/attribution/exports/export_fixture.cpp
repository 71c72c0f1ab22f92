// A module that exports by name, for naming frames by exports: two functions in code, one datum,
// and a forwarder (export_fixture.def). The exported functions lie in a part of .text after
// everything else compiled, so that fixture_below, which is not exported, lies below every export
// in the same section; its address is exported as data for the test to find.
extern "C" {

__attribute__((noinline)) static int fixture_below_code(int x) { return x * 3 + 1; }

__attribute__((noinline, section(".text$zz_exports"))) int fixture_first(int x) { return fixture_below_code(x) + 2; }

__attribute__((noinline, section(".text$zz_exports"))) int fixture_second(int x) { return fixture_first(x) * 5; }

int fixture_datum = 7;

void* fixture_below = reinterpret_cast<void*>(&fixture_below_code);
}
