// Libraries loaded when first needed: a missing library or function must
// come back as a reason naming it, never as a crash on a null function.
#include <gtest/gtest.h>

#include <cmath>
#include <expected>
#include <string>

#include "shared_library.h"

namespace {

// Resolves C math functions at run time, first one pointer at a time through SharedLibrary, then
// as a whole table through BoundApi. A binder callback fills this table by chaining Bind calls,
// and Get hands back either a pointer to the table or the error text. The system's libm.so.6 has
// to be loadable for the successful cases.
struct MathApi {
  double (*cos)(double) = nullptr;
  double (*sin)(double) = nullptr;
};

TEST(SharedLibrary, LoadsWhatIsThereAndNamesWhatIsNot) {
  media::SharedLibrary missing;
  const auto notOpened = missing.Open("libquavette-no-such-library.so.7");
  ASSERT_FALSE(notOpened);
  EXPECT_NE(notOpened.error().find("libquavette-no-such-library.so.7"), std::string::npos) << notOpened.error();
  double (*fn)(double) = nullptr;
  // Binding after a failed Open must report failure and leave the caller's pointer null.
  EXPECT_FALSE(missing.Bind("cos", fn));
  EXPECT_EQ(fn, nullptr);

  media::SharedLibrary math;
  const auto opened = math.Open("libm.so.6");
  ASSERT_TRUE(opened) << opened.error();
  const auto notBound = math.Bind("quavette_no_such_function", fn);
  ASSERT_FALSE(notBound);
  EXPECT_EQ(notBound.error(), "libm.so.6 lacks quavette_no_such_function");
  ASSERT_TRUE(math.Bind("cos", fn));
  EXPECT_EQ(fn(0.0), 1.0);
}

TEST(SharedLibrary, AnApiIsWholeOrAbsentWithItsReason) {
  const auto bindAll = [](const char* second) {
    // Captures only the pointer, so the name must outlive the returned binder; string literals do.
    return [second](const media::SharedLibrary& lib, MathApi& api) -> std::expected<void, std::string> {
      if (auto found = lib.Bind("cos", api.cos); !found) return found;
      return lib.Bind(second, api.sin);
    };
  };
  const media::BoundApi<MathApi> whole("libm.so.6", bindAll("sin"));
  const auto api = whole.Get();
  ASSERT_TRUE(api);
  EXPECT_EQ((*api)->sin(0.0), 0.0);

  // Here cos binds and the second lookup fails, so Get must withhold the half-filled table.
  const media::BoundApi<MathApi> partial("libm.so.6", bindAll("quavette_sine"));
  const auto notWhole = partial.Get();
  ASSERT_FALSE(notWhole);
  EXPECT_EQ(notWhole.error(), "libm.so.6 lacks quavette_sine");

  const media::BoundApi<MathApi> absent("libquavette-no-such-library.so.7", bindAll("sin"));
  const auto none = absent.Get();
  ASSERT_FALSE(none);
  EXPECT_NE(none.error().find("libquavette-no-such-library.so.7"), std::string::npos) << none.error();
}

}  // namespace
