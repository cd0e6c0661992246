// Linked into every test program: listings and dates are checked in UTC and
// the C locale, whether the program runs under ctest or by hand.
#include <clocale>
#include <cstdlib>
#include <ctime>

namespace {

const bool kEnvironmentSet = [] {
  ::setenv("TZ", "UTC", 1);
  ::setenv("LC_ALL", "C", 1);
  ::tzset();
  std::setlocale(LC_ALL, "C");
  return true;
}();

}  // namespace
